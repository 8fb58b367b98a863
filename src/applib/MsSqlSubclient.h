// Stand-in for the application library's SQL Server subclient: a subclient
// configuration whose block-level settings the subclient stand-in keeps and
// whose SQL Server settings are current subclient properties
// (APP_SubClientProp), each stored at once by its setter.
#pragma once
#include "applib/SubclientConf.h"

class MsSqlSubclient : public SubclientConf {
public:
    // Names of the subclient properties the SQL Server setters write.
    static constexpr const char* kLogStreams = "SQL Log Backup Streams";
    static constexpr const char* kDataStreams = "SQL Data Backup Streams";
    static constexpr const char* kSubclientType = "SQL Subclient Type";
    static constexpr const char* kBackupConversion = "SQL Backup Conversion";
    static constexpr const char* kBufferCount = "SQL Buffer Count";
    static constexpr const char* kMaxTransferSize = "SQL Max Transfer Size";

    explicit MsSqlSubclient(unsigned long subclientId) : SubclientConf(subclientId) {}
    ~MsSqlSubclient() override = default;

    // Each stores its setting on `tran` (a DBtran* or null): 0 or the
    // database layer's code.
    int setLogBkpStream(int streams, void* tran);
    int setDataBkpStream(int streams, void* tran);
    int setSQLSubclientType(int type, void* tran);
    int setBkpCOnversion(int conversion, void* tran);
    int SetTunable_BufferCount(int count, void* tran);
    int SetTunable_MaxTransferSize(int bytes, void* tran);
};
