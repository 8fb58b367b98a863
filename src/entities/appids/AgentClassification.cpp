// Classifications by agent type number: default backup set and subclient,
// file-system, Unix file-system and indexed agents, the file-system list for
// queries, and the client's file-system agent type read from its
// application ids.
#include "entities/appids/AppTypeInterfaceDB.h"

#include "foundation/AppConstants.h"
#include "foundation/OperationFrame.h"
#include "foundation/TableWrapper.h"

#include "Db/Tbl/APP_Application.h"

#include <algorithm>
#include <initializer_list>

namespace {

// This is a plain scan in list order, and an empty list gives false. The lists are small and
// written at the call, so a new type number is added right where the question is asked.
bool among(unsigned long appType, std::initializer_list<unsigned long> types) {
    return std::find(types.begin(), types.end(), appType) != types.end();
}

// File-system agent types as the query list names them, in this order. It
// differs from the isFileSystemWLA set (38 and 93 here; 91, 130 and 131 there).
constexpr unsigned long kFSQueryTypes[] = {1, 12, 86, 11, 17, 18, 19, 20, 21, 29, 33, 34, 36, 38, 42, 43, 64, 74, 93, 63};

}  // namespace

// The list names the exceptions, so a number the code has not met counts as having a default
// backup set: 4 gives false, 33 gives true, and so does 9999.
bool AppTypeInterface::hasDefaultBackupSet(unsigned long appType) { return !among(appType, {4, 16, 70, 1030, 1090}); }

bool AppTypeInterface::hasDefaultSubclient(unsigned long appType) { return !among(appType, {24, 28, 48, 72}); }

// The delimiter is added before each number except the first, so the text neither starts nor ends
// with one. getFSAppTypeNumber places the result inside an SQL IN list, so the delimiter has to be
// valid there.
void AppTypeInterface::buildFSAppTypesString(std::string& out) {
    out.clear();
    for (unsigned long t : kFSQueryTypes) {
        if (!out.empty()) out += KR_FS_APPTYPE_STRING_DELIM;
        out += std::to_string(t);
    }
}

// A negative number becomes a very large unsigned value, matches nothing and gives false. The
// result is written on every call and the return code is 0 in every case.
int AppTypeInterfaceDB::isUnixFileSystem(long appType, bool& result) {
    result = among(static_cast<unsigned long>(appType), {17, 18, 19, 20, 21, 29, 36, 63, 64, 74});
    return 0;
}

// The Unix types are not repeated in this list but reached through the last call: 1 is answered
// here, 17 falls through and gives true, 6 falls through and gives false.
int AppTypeInterfaceDB::isFileSystemWLA(long appType, bool& result) {
    if (among(static_cast<unsigned long>(appType), {1, 11, 12, 33, 34, 42, 43, 86, 91, 130, 131})) {
        result = true;
        return 0;
    }
    return isUnixFileSystem(appType, result);
}

// Every file-system type also counts as indexed. For 17 the list does not match, so
// isFileSystemWLA is asked, which asks isUnixFileSystem, and the answer is true. The error text
// and transaction parameters are unnamed because the answer needs no database.
unsigned int AppTypeInterfaceDB::isIndexingAppType(unsigned long appType, bool& result, std::string&, void*) {
    if (among(appType, {6,  7,  8,  10, 13, 14, 25, 26, 30, 35, 39, 40, 41, 44, 45, 46,
                        47, 48, 50, 51, 52, 54, 55, 56, 57, 58, 59, 60, 65, 66, 67, 68,
                        73, 75, 76, 77, 78, 82, 83, 87, 89, 90, 91, 93, 106, 124})) {
        result = true;
        return 0;
    }
    isFileSystemWLA(static_cast<long>(appType), result);
    return 0;
}

// The caller's appType is assigned only when a row is delivered. After a failure it still holds
// what the caller put there, so the return code must be checked before the number is used.
unsigned int AppTypeInterfaceDB::getFSAppTypeNumber(unsigned long clientId, unsigned long& appType, std::string& err,
                                                    void* tran) {
    OperationFrame f("AppTypeInterfaceDB::getFSAppTypeNumber", tran, err,
                     FrameOptions().level(7).hint6().success(nullptr));
    f.enter("called with clientId [%d]", static_cast<int>(clientId));
    if (int rc = f.begin()) return rc;
    std::string types;
    buildFSAppTypesString(types);
    TableWrapper<APP_Application, APP_Application_t> t(f.name(), f.tran());
    t.setWhere("clientId = %lu AND appTypeId IN (%s)", clientId, types.c_str());
    int rc = f.fetchOnce(
        t, [&](const APP_Application_t& r) { appType = static_cast<unsigned long>(static_cast<long>(r.appTypeId)); });
    if (rc != 0) return rc;
    return f.end(0);
}
