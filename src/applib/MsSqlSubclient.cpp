// Settings of the SQL Server subclient stand-in.
#include "applib/MsSqlSubclient.h"

#include <string>

namespace {
// Gives the decimal text that writeSetting is passed for each setting here; a negative value keeps
// its sign, so -1 becomes "-1".
std::string number(int n) { return std::to_string(n); }
}  // namespace

// The setters differ only in the property name, which decides the stored setting; a changed name
// would no longer match values stored earlier.
int MsSqlSubclient::setLogBkpStream(int streams, void* tran) {
    return writeSetting(kLogStreams, kNumberType, number(streams), tran);
}
int MsSqlSubclient::setDataBkpStream(int streams, void* tran) {
    return writeSetting(kDataStreams, kNumberType, number(streams), tran);
}
// The type is stored as given, without a check against known kinds.
int MsSqlSubclient::setSQLSubclientType(int type, void* tran) {
    return writeSetting(kSubclientType, kNumberType, number(type), tran);
}
int MsSqlSubclient::setBkpCOnversion(int conversion, void* tran) {
    return writeSetting(kBackupConversion, kNumberType, number(conversion), tran);
}
int MsSqlSubclient::SetTunable_BufferCount(int count, void* tran) {
    return writeSetting(kBufferCount, kNumberType, number(count), tran);
}
// The size is passed on in bytes with no rounding or limit: 65536 is stored as "65536".
int MsSqlSubclient::SetTunable_MaxTransferSize(int bytes, void* tran) {
    return writeSetting(kMaxTransferSize, kNumberType, number(bytes), tran);
}
