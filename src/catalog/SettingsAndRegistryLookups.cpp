// Orvane settings and side lookups of the main facade: a time zone by its
// standard name, the GUID registry, the console's web start address, the
// SQL Server authentication of an instance, the data archive group of a
// client's file-system default subclient, advanced settings as text, flag
// or number, the central server's log-file directory and a subclient's
// synchronised web folders. Caller texts placed inside quoted literals go
// through krdb::sqlText; the GUID registry's contains match keeps its own
// wildcard characters.
#include "catalog/AdaptersInterfaceDB.h"
#include "catalog/FacadeReads.h"
#include "foundation/RecordTextFit.h"
#include "entities/clients/GlobalParamInterfaceDB.h"
#include "event/EvDebug.h"
#include "foundation/OperationFrame.h"
#include "foundation/SprocWrapper.h"
#include "foundation/SqlSafe.h"
#include "foundation/TableWrapper.h"

#include "foundation/AppConstants.h"
#include "applib/KRClient.h"
#include "applib/KRPI_Veverozr.h"

#include "Db/Proc/AppGetFileSystemDefaultSCArchGrp.h"
#include "Db/Proc/AppGetSqlAuth.h"
#include "Db/Proc/AppGetSyncWebFoldersForAppId.h"
#include "Db/Tbl/APP_AdvanceSettings.h"
#include "Db/Tbl/APP_GUID.h"
#include "Db/Tbl/SchedTimeZone.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

long widen(int column) { return static_cast<long>(column); }

// The text as a base-10 int the way the standard stoi reads it: leading
// white space skipped, an optional sign, digits up to the first other
// character. 0 with `out` set; EINVAL when no number leads the text; ERANGE
// when it is out of the int range.
int leadingInt(const std::string& text, int& out) {
    const char* p = text.c_str();
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    const char* digits = (*p == '+' || *p == '-') ? p + 1 : p;
    if (!std::isdigit(static_cast<unsigned char>(*digits))) return EINVAL;
    errno = 0;
    long long n = std::strtoll(p, nullptr, 10);
    if (errno == ERANGE || n < INT_MIN || n > INT_MAX) return ERANGE;
    out = static_cast<int>(n);
    return 0;
}

}  // namespace

unsigned int AdaptersInterfaceDB::getTimeZone(TimeZoneInfo& tz, std::string& err, void* /*tran*/) {
    // A read without waiting for writers, on no transaction; nothing is committed.
    OperationFrame f("AdaptersInterfaceDB::getTimeZone", nullptr, err,
                     FrameOptions().noGuard().success(kCompletedNoPeriod));
    f.enter("called with TimeZoneStdName [%s]", tz.TimeZoneStdName.c_str());
    SchedTimeZone t(nullptr);
    t.setIsolationType(4);
    t.setWhere("TimeZoneStdName = '%s'", krdb::sqlText(tz.TimeZoneStdName).c_str());
    int rc = f.fetchOnce(t, [&](const SchedTimeZone_t& r) {
        tz.TimeZoneID = widen(r.TimeZoneID);
        tz.DSTFlag = widen(r.DSTFlag);
        tz.Bias = widen(r.Bias);
        tz.STDBias = widen(r.STDBias);
        tz.STDMonth = widen(r.STDMonth);
        tz.STDDayOfWeek = widen(r.STDDayOfWeek);
        tz.STDDay = widen(r.STDDay);
        tz.STDSeconds = widen(r.STDSeconds);
        tz.DSTBias = widen(r.DSTBias);
        tz.DSTMonth = widen(r.DSTMonth);
        tz.DSTDayOfWeek = widen(r.DSTDayOfWeek);
        tz.DSTDay = widen(r.DSTDay);
        tz.DSTSeconds = widen(r.DSTSeconds);
        tz.TimeZoneName = r.TimeZoneName;
        tz.TimeZoneStdName = r.TimeZoneStdName;
    });
    if (rc == DB_NO_DATA) err = t.getErrorStr(rc);
    return f.end(rc);
}

unsigned int AdaptersInterfaceDB::getGUIDList(std::string namePart, std::list<GUIDNameInfo>& entries,
                                              std::string& err, void* tran) {
    OperationFrame f("AdaptersInterfaceDB::getGUIDList", tran, err, FrameOptions().success(kCompletedNoPeriod));
    f.enter("called with name [%s]", namePart.c_str());
    if (int rc = f.begin()) return rc;
    TableWrapper<APP_GUID, APP_GUID_t> t(f.name(), f.tran());
    const std::string pattern = "%" + namePart + "%";
    t.setWhere("name like N'%s'", krdb::sqlText(pattern).c_str());
    int rc = f.fetchAll(t, [&](const APP_GUID_t& r) { entries.emplace_back(widen(r.status), r.GUID, r.name); });
    return f.end(rc);
}

unsigned int AdaptersInterfaceDB::setGUIDList(std::list<GUIDNameInfo>& entries, std::string& err, void* tran) {
    return OperationFrame::run("AdaptersInterfaceDB::setGUIDList", tran, err, FrameOptions().writes().level(4).success(kCompletedNoPeriod),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with [%d] GUIDs", static_cast<int>(entries.size()));
        // A text longer than its column would be cut in the row buffer and stored
        // under another key: such a list is refused before anything is written.
        int position = 0;
        for (const GUIDNameInfo& e : entries) {
            const std::string entry = " of entry [" + std::to_string(++position) + "]";
            const std::string guid = "GUID" + entry, name = "name" + entry;
            if (!recordTextsFit(f, {{guid.c_str(), &e.GUID, sizeof(APP_GUID_t::GUID)},
                                    {name.c_str(), &e.name, sizeof(APP_GUID_t::name)}}))
                return kRecordTextTooLong;
        }
        if (int rc = f.begin()) return rc;
        TableWrapper<APP_GUID, APP_GUID_t> t(f.name(), f.tran());
        for (const GUIDNameInfo& e : entries) {
            t.setWhere("name = N'%s' AND GUID = N'%s'", krdb::sqlText(e.name).c_str(), krdb::sqlText(e.GUID).c_str());
            int rc = t.getCursor()->rowUpdate("status=%d", static_cast<int>(e.status));
            if (rc == DB_NO_DATA) {
                APP_GUID_t* row = t.getDataPtr();
                row->status = static_cast<int>(e.status);
                copyText(row->name, e.name);
                copyText(row->GUID, e.GUID);
                rc = t.rowInsert(true, &err);
            } else if (rc != 0) {
                err = t.getCursor()->getErrorStr(rc);
            }
            if (rc != 0) return f.end(rc);
        }
        return f.end(0);
    });
}

unsigned int AdaptersInterfaceDB::getFileSystemDefaultSCArchGrpId(unsigned long clientId,
                                                                  unsigned long& dataArchGrpId, std::string& err,
                                                                  void* tran) {
    OperationFrame f("AdaptersInterfaceDB::getFileSystemDefaultSCArchGrpId", tran, err,
                     FrameOptions().level(7).success(kCompletedNoPeriod));
    f.enter("called with clientId [%d]", static_cast<int>(clientId));
    if (int rc = f.begin()) return rc;
    SprocWrapper<AppGetFileSystemDefaultSCArchGrp, AppGetFileSystemDefaultSCArchGrp_t> p(f.name(), f.tran());
    p.getCursor()->setValues(static_cast<int>(clientId));
    int rc = readOne(f, p, Missing::Is100, [&](const AppGetFileSystemDefaultSCArchGrp_t& r) {
        dataArchGrpId = static_cast<unsigned long>(widen(r.dataArchGrpId));
    });
    return f.end(rc);
}

unsigned int AdaptersInterfaceDB::getJavaGUIWebURL(std::string& address, std::string& err, void* tran) {
    // No guard: the caller's transaction goes to the platform and global-parameter reads.
    OperationFrame f("AdaptersInterfaceDB::getJavaGUIWebURL", tran, err,
                     FrameOptions().noGuard().trace(FrameTrace::EvDebugLvl).success(nullptr));
    f.enter("call started");
    address.clear();
    std::string hostName;
    KRClient server(2);
    server.getNetworkHostname(hostName, tran);
    if (hostName.empty()) {
        err = "No Orvane Name defined";
        f.error("%s", err.c_str());
        return kNotFound;
    }
    GlobalParamInterfaceDB params;
    std::string enabled;
    if (params.getProperty(ENABLE_IIS_SERVER_ALTERNATE_URL, enabled, err, 0, tran) != 0 || enabled != "1") {
        err = "No WeServername defined and No alternate url";
        f.error("No entry in globalParam table for [%s]", IIS_SERVER_NAME.c_str());
        return kNotFound;
    }
    std::string alternate;
    if (unsigned int rc = params.getProperty(IIS_SERVER_ALTERNATE_URL, alternate, err, 0, tran)) {
        f.error("Error returned from IIS ServerName fetch from globalParam%s]", err.c_str());
        return rc;
    }
    if (alternate.empty()) {
        err = "No IIS Servername defined";
        f.error("No entry in globalParam table for [%s]", IIS_SERVER_ALTERNATE_URL.c_str());
        return kNotFound;
    }
    // Built whole, however long the parameter's value is.
    address = alternate + "/Default.asp?jnlp=addin.jnlp&hbName=" + hostName;
    f.trace("completed successfully. return url: [%s]", address.c_str());
    return 0;
}

unsigned int AdaptersInterfaceDB::getMSSQLAuthentication(unsigned long instanceId, unsigned long& authType,
                                                         std::string& userName, std::string& userPassword,
                                                         std::string& err, bool flag, int* level, void* tran) {
    // Neither a commit nor a success line: an own transaction ends by the guard's rollback.
    OperationFrame f("AdaptersInterfaceDB::getMSSQLAuthentication", tran, err,
                     FrameOptions().success(nullptr).end(FrameEnd::NoCommit));
    f.enter("called for instanceId [%d]", static_cast<int>(instanceId));
    if (int rc = f.begin()) return rc;
    SprocWrapper<AppGetSqlAuth, AppGetSqlAuth_t> p(f.name(), f.tran());
    p.getCursor()->setValues(static_cast<int>(instanceId), flag ? 1 : 0, 0, 0);
    int rc = f.fetchOnce(p, [&](const AppGetSqlAuth_t& r) {
        authType = static_cast<unsigned long>(widen(r.authType));
        if (level) *level = r.level;
        userName = r.userName;
        userPassword = r.userPassword;  // as stored: neither decrypted nor converted
    });
    if (rc != 0 && rc != DB_NO_DATA) return rc;
    err = p.getErrorString();
    return f.end(0);
}

unsigned int AdaptersInterfaceDB::getClientAdvancedSetting(int entityId, int entityType, std::string keyName,
                                                           std::string relativePath, std::string& value, void* tran) {
    // On the caller's transaction as passed; nothing is committed; no entry or success line.
    std::string err;
    OperationFrame f("AdaptersInterfaceDB::getClientAdvancedSetting", tran, err,
                     FrameOptions().noGuard().success(nullptr).end(FrameEnd::NoCommit));
    APP_AdvanceSettings t(f.tran());
    t.setWhere("entityType = %d AND entityId= %d AND keyName = '%s' AND relativePath = '%s' AND deleted = 0",
               entityType, entityId, krdb::sqlText(keyName).c_str(), krdb::sqlText(relativePath).c_str());
    int rc = f.getOneRow(t, [&](const APP_AdvanceSettings_t& r) {
        if (r.enabled == 1) value = r.value ? r.value : "";
    });
    if (rc == DB_NO_DATA) {
        value.clear();
        rc = 0;
    } else if (rc != 0) {
        f.error("Error : Failed to get one row from table APP_AdvanceSettings for key [%s] with path [%s] for entity "
                "type [%d] and id [%d].Error[%d - %s].",
                keyName.c_str(), relativePath.c_str(), entityType, entityId, rc, t.getErrorStr(rc));
    }
    return f.end(rc);
}

unsigned int AdaptersInterfaceDB::getClientAdvancedSetting(int entityId, int entityType, std::string keyName,
                                                           std::string relativePath, bool& value, void* tran) {
    std::string text;
    unsigned int rc = getClientAdvancedSetting(entityId, entityType, keyName, relativePath, text, tran);
    if (rc == 0) value = strcasecmp(text.c_str(), "true") == 0;
    return rc;
}

unsigned int AdaptersInterfaceDB::getClientAdvancedSetting(int entityId, int entityType, std::string keyName,
                                                           std::string relativePath, int& value, void* tran) {
    std::string text;
    unsigned int rc = getClientAdvancedSetting(entityId, entityType, keyName, relativePath, text, tran);
    if (rc != 0) return rc;
    if (text.empty()) {
        value = 0;
        return 0;
    }
    // A text that holds no number, or one out of range, is no failure for the caller.
    if (int why = leadingInt(text, value))
        EvDebug::Error("AdaptersInterfaceDB::getClientAdvancedSetting",
                       "Exception [%d] occurred when casting string value [%s] to int.", why, text.c_str());
    return 0;
}

unsigned int AdaptersInterfaceDB::getOrvaneLogFilesDirectory(std::string& directory, std::string& err,
                                                             void* /*tran*/) {
    OperationFrame f("AdaptersInterfaceDB::getOrvaneLogFilesDirectory", nullptr, err,
                     FrameOptions().noGuard().success(nullptr));
    KRPI_Veverozr server;
    if (const char* d = server.getLogFilesDirectory()) directory = d;
    return f.end(0);
}

unsigned int AdaptersInterfaceDB::getSyncContent(unsigned long subclientId, std::vector<unsigned long>& folderIds,
                                                 std::vector<std::string>& contents) {
    // A transaction object of its own, handed to the guard as a caller's: the
    // guard never starts, commits or rolls it back.
    DBtran own(false);
    std::string err;
    OperationFrame f("getSyncContent", &own, err,
                     FrameOptions().hint6().level(3).success(nullptr).end(FrameEnd::NoCommit));
    if (int rc = f.begin()) return rc;
    AppGetSyncWebFoldersForAppId p(f.tran());
    f.trace("Called with input subclientId [%ld].", static_cast<long>(subclientId));
    p.setValues(static_cast<int>(subclientId));
    int rowCount = 0;
    int rc = f.getNextRows(p, rowCount, [&](const AppGetSyncWebFoldersForAppId_t& r) {
        folderIds.push_back(static_cast<unsigned long>(widen(r.o_syncWebFolderId)));
        contents.push_back(r.o_syncContent ? r.o_syncContent : "");
    });
    if (rc != 0) {
        f.error("getSyncContent failed with errorCode [%d].", rc);
        return rc;
    }
    f.trace("Completed successfully for subclientId [%ld].", static_cast<long>(subclientId));
    return f.end(0);
}
