// Snapshot control hosts (rows of SMControlHost): lookup, create, update,
// remove, insert-or-update of one host or a list, and the list of all hosts,
// each in the one operation frame. Passwords pass in clear text in the record
// and are stored strongly encrypted; an empty one is stored as "3". Texts
// placed in quoted literals are quoted.
#include "server/SnapInterfaceDB.h"

#include "foundation/RecordTextFit.h"
#include "db/layer/DBcodes.h"
#include "foundation/OperationFrame.h"
#include "foundation/PasswordForStorage.h"
#include "foundation/PasswordWrapper.h"
#include "foundation/ResultCodes.h"
#include "foundation/SqlSafe.h"
#include "foundation/StringConstants.h"
#include "foundation/StringTransform.h"
#include "foundation/TableWrapper.h"

#include "Db/Tbl/SMControlHost.h"

#include <cstring>

namespace {

using Hosts = TableWrapper<SMControlHost, SMControlHost_t>;

const char* const kRecordEntry = "called with parameters controlId [%lu], snapId[%lu], hostName[%s], userName [%s]";
const char* const kWriteEntry =
    "called with parameters controlId [%lu], snapId[%lu], hostName[%s], userName[%s], arraId[%s], options[%lu]";
const char* const kUpsertEntry =
    "called with parameters controlId [%lu], snapId[%lu], hostName[%s], userName [%s], arraId[%s], options[%lu]";

// The stored form of an empty password.
const char* const kEmptyPasswordForm = "3";
const unsigned int kEncryptFailure = DB_NO_DATA;
const unsigned int kHostExists = DB_DUPLICATE_KEY;

unsigned long ul(unsigned long long v) { return static_cast<unsigned long>(v); }

// A 64-bit field written into a 32-bit column keeps its low 32 bits.
int low32(unsigned long long v) { return static_cast<int>(static_cast<unsigned int>(v)); }
int low32(long long v) { return low32(static_cast<unsigned long long>(v)); }

// The password as it is stored, or false with err and the failure line set.
bool storedPassword(OperationFrame& f, const std::string& clear, std::string& stored) {
    if (clear.empty()) {
        stored = kEmptyPasswordForm;
        return true;
    }
    return encryptForStorage(f, clear, &PasswordWrapper::strongEncrypt, stored);
}

// The clear text of a stored password, or false when it cannot be decrypted.
// The stored "3" is what an empty password is written as.
bool clearPassword(const char* stored, std::string& clear) {
    if (std::strcmp(stored, kEmptyPasswordForm) == 0) {
        clear.clear();
        return true;
    }
    PasswordWrapper pw(stored);
    const char* text = pw.decrypt();
    if (text == nullptr) return false;
    clear = text;
    return true;
}

// Every text a write puts into a column buffer, checked before anything is
// written; the stored password form with them.
bool hostTextsFit(OperationFrame& f, const _AppSnapInfo& i, const std::string& password) {
    return recordTextsFit(f, {{"snapEngineName", &i.snapEngineName, 4097},
                              {"arrayId", &i.arrayId, 4097},
                              {"hostIP", &i.hostIP, 4097},
                              {"hostName", &i.hostName, 4097},
                              {"userName", &i.userName, 4097},
                              {"password", &password, 8193},
                              {"description", &i.description, 4097},
                              {"deviceGroupName", &i.deviceGroupName, 4097}});
}

// The columns a lookup or the list reads (all but the password); 32-bit
// columns are extended with their sign.
void fromRow(const SMControlHost_t& r, _AppSnapInfo& i) {
    i.controlId = static_cast<unsigned long long>(static_cast<long long>(r.ControlHostId));
    i.snapId = static_cast<unsigned long long>(static_cast<long long>(r.SnapShotEngineId));
    i.snapEngineName = r.SnapShotEngineName;
    i.arrayId = r.SMArrayId;
    i.hostIP = r.SMHostIP;
    i.hostName = r.SMHostName;
    i.portNumber = r.SMHostPortNumber;
    i.userName = r.SMHostUserName;
    i.flags = r.SMHostFlags;
    i.status = r.SMHostStatus;
    i.description = r.SMHostDescription;
    i.deviceGroupName = r.DeviceGroupName;
    i.options = static_cast<unsigned long long>(static_cast<long long>(r.SMHostOption));
}

// The columns every write of a host sets (the list write sets no more).
void toRowCommon(SMControlHost_t& r, const _AppSnapInfo& i) {
    copyToField(r.SnapShotEngineName, i.snapEngineName);
    copyToField(r.SMArrayId, i.arrayId);
    copyToField(r.SMHostIP, i.hostIP);
    copyToField(r.SMHostName, i.hostName);
    r.SMHostPortNumber = low32(i.portNumber);
    copyToField(r.SMHostUserName, i.userName);
    copyToField(r.SMHostDescription, i.description);
    copyToField(r.DeviceGroupName, i.deviceGroupName);
    r.SMHostOption = low32(i.options);
}

// What the list write sets.
void toRowListed(SMControlHost_t& r, const _AppSnapInfo& i) {
    toRowCommon(r, i);
    r.SMHostFlags = low32(i.flags);
    r.SMHostStatus = low32(i.status);
}

// What setSnapInfo sets; the password only when asked to.
void toRowUpsert(SMControlHost_t& r, const _AppSnapInfo& i, const std::string* password) {
    toRowListed(r, i);
    r.SnapShotEngineId = low32(i.snapId);
    r.ClientId = 1;
    if (password) copyToField(r.SMHostPassword, *password);
}

// The stored host a record names when it is written: by its identity, else
// by its array id when it has one, else by its host name.
void selectStored(Hosts& t, const _AppSnapInfo& i) {
    if (i.controlId != 0)
        t.setWhere("ControlHostId = %d", low32(i.controlId));
    else if (i.arrayId.empty())
        t.setWhere("SMHostName = '%s'", krdb::sqlText(i.hostName).c_str());
    else
        t.setWhere("SMArrayId = '%s'", krdb::sqlText(i.arrayId).c_str());
}

// After an insert refused as a duplicate (101/102): the record's own stored
// row, found as selectStored finds it, is rewritten from the record instead,
// its other columns kept. No such row: the insert's code. err takes the
// failure text of the read or the update.
template <class Fill>
int updateInsteadOfInsert(OperationFrame& f, const _AppSnapInfo& i, int insertRc, Fill fill) {
    Hosts u(f.name(), f.tran());
    selectStored(u, i);
    int rc = f.fetchOnce(u, [](const SMControlHost_t&) {});
    if (rc == DB_NO_DATA) return insertRc;
    if (rc != 0) return rc;
    fill(*u.getDataPtr());
    rc = u.getTable()->rowUpdate();
    if (rc != 0) f.err() = u.getTable()->getErrorStr(rc);
    return rc;
}

}  // namespace

SnapInterfaceDB::SnapInterfaceDB() {}

SnapInterfaceDB::~SnapInterfaceDB() {}

unsigned int SnapInterfaceDB::lookup(_AppSnapInfo& info, std::string& err, void* tran) {
    OperationFrame f("SnapInterfaceDB::lookup", tran, err, FrameOptions().level(7).success(nullptr));
    if (int rc = f.begin()) return rc;
    f.enter(kRecordEntry, ul(info.controlId), ul(info.snapId), info.hostName.c_str(), info.userName.c_str());
    Hosts t(f.name(), f.tran());
    if (info.controlId != 0)
        t.setWhere("ControlHostId = %lu", ul(info.controlId));
    else if (info.snapId != 0)
        t.setWhere("SnapShotEngineId = %lu", ul(info.snapId));
    else if (!info.hostName.empty())
        t.setWhere("SMHostName = '%s'", krdb::sqlText(info.hostName).c_str());
    else
        t.setWhere("SMHostUserName = '%s'", krdb::sqlText(info.userName).c_str());
    int rc = f.fetchOnce(t, [&](const SMControlHost_t& r) {
        fromRow(r, info);
        if (clearPassword(r.SMHostPassword, info.password)) return 0;
        err = "Error decrypting password";
        f.error("ErrorString %s", err.c_str());
        return static_cast<int>(kPasswordError);
    });
    if (rc == DB_NO_DATA) err = t.getErrorString();
    if (rc != 0) return rc;
    rc = f.commit();
    f.trace("Completed successfully. controlId [%lu], snapId[%lu], hostName[%s], userName [%s]", ul(info.controlId),
            ul(info.snapId), info.hostName.c_str(), info.userName.c_str());
    return rc;
}

unsigned int SnapInterfaceDB::create(_AppSnapInfo& info, std::string& err, void* tran) {
    return OperationFrame::run("SnapInterfaceDB::create", tran, err, FrameOptions().writes().level(2).success(nullptr),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter(kWriteEntry, ul(info.controlId), ul(info.snapId), info.hostName.c_str(), info.userName.c_str(),
                info.arrayId.c_str(), ul(info.options));
        if (int rc = f.begin()) return rc;
        std::string password;
        if (!storedPassword(f, info.password, password)) return kEncryptFailure;
        if (!hostTextsFit(f, info, password)) return kRecordTextTooLong;
        Hosts t(f.name(), f.tran());
        SMControlHost_t* r = t.getDataPtr();
        r->ControlHostId = 0;
        toRowCommon(*r, info);
        r->SnapShotEngineId = low32(info.snapId);
        copyToField(r->SMHostPassword, password);
        int rc = t.rowInsert(true, &err);
        if (rc != 0) return rc;
        info.controlId = static_cast<unsigned long long>(static_cast<long long>(r->ControlHostId));
        rc = f.commit();
        f.trace("Completed successfully. SnapId [%lu]", ul(info.snapId));
        return rc;
    });
}

unsigned int SnapInterfaceDB::update(_AppSnapInfo& info, std::string& err, void* tran) {
    return OperationFrame::run("SnapInterfaceDB::update", tran, err,
                               FrameOptions().writes().level(2).success(kCompletedNoPeriod),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter(kRecordEntry, ul(info.controlId), ul(info.snapId), info.hostName.c_str(), info.userName.c_str());
        if (int rc = f.begin()) return rc;
        std::string password;
        if (!storedPassword(f, info.password, password)) return kEncryptFailure;
        if (!hostTextsFit(f, info, password)) return kRecordTextTooLong;
        Hosts t(f.name(), f.tran());
        t.setWhere("ControlHostId = %lu ", ul(info.controlId));
        int rc = t.rowUpdate(
            "SMHostIP='%s', SMHostPortNumber='%d', SMHostName='%s', SMHostUserName='%s', SMHostPassword='%s', "
            "SMHostDescription='%s', SnapShotEngineId='%d', SnapShotEngineName='%s', DeviceGroupName='%s', "
            "SMHostOption='%d', SMArrayId='%s'",
            krdb::sqlText(info.hostIP).c_str(), low32(info.portNumber), krdb::sqlText(info.hostName).c_str(),
            krdb::sqlText(info.userName).c_str(), krdb::sqlText(password).c_str(),
            krdb::sqlText(info.description).c_str(), low32(info.snapId), krdb::sqlText(info.snapEngineName).c_str(),
            krdb::sqlText(info.deviceGroupName).c_str(), low32(info.options), krdb::sqlText(info.arrayId).c_str());
        if (rc != 0) {
            err = t.getErrorString();
            return rc;
        }
        return f.end(0);
    });
}

unsigned int SnapInterfaceDB::remove(unsigned long controlId, std::string& err, void* tran) {
    return OperationFrame::run("SnapInterfaceDB::remove", tran, err,
                               FrameOptions().writes().level(2).success("Snap info deleted"),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with snapId [%lu]", controlId);
        if (controlId == 0) return DB_NO_DATA;
        if (int rc = f.begin()) return rc;
        Hosts t(f.name(), f.tran());
        t.setWhere("ControlHostId = %lu", controlId);
        int rc = t.rowDelete(&err);
        if (rc != 0) return rc;
        return f.end(0);
    });
}

unsigned int SnapInterfaceDB::setSnapInfo(_AppSnapInfo info, std::string& err, void* tran) {
    return OperationFrame::run("SnapInterfaceDB::setSnapInfo", tran, err,
                               FrameOptions().writes().level(5).success(kCompletedNoPeriod),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter(kUpsertEntry, ul(info.controlId), ul(info.snapId), info.hostName.c_str(), info.userName.c_str(),
                info.arrayId.c_str(), ul(info.options));
        if (int rc = f.begin()) return rc;
        Hosts t(f.name(), f.tran());
        selectStored(t, info);
        bool found = false;
        int rc = f.fetchOnce(t, [&](const SMControlHost_t&) { found = true; });
        if (rc != 0 && rc != DB_NO_DATA) return rc;
        SMControlHost_t* r = t.getDataPtr();
        if (!found) r->ControlHostId = 0;
        if (found && info.controlId == 0) {
            err = "Error, host name already exists";
            f.error("ErrorString - %s", err.c_str());
            return kHostExists;
        }
        std::string password;
        if (!storedPassword(f, info.password, password)) return kEncryptFailure;
        if (!hostTextsFit(f, info, password)) return kRecordTextTooLong;
        const bool writePassword = !found || info.updatePassword != 0;
        toRowUpsert(*r, info, writePassword ? &password : nullptr);
        if (found) {
            rc = t.getTable()->rowUpdate();
        } else {
            rc = t.rowInsert(true, nullptr);
            if (rc == DB_DUPLICATE_KEY || rc == DB_DUPLICATE_UNIQUE) {
                std::string kept = err;
                rc = updateInsteadOfInsert(f, info, rc,
                                           [&](SMControlHost_t& row) { toRowUpsert(row, info, &password); });
                err = kept;
            }
        }
        if (rc != 0) return rc;
        return f.end(0);
    });
}

unsigned int SnapInterfaceDB::getSnapInfoList(std::list<_AppSnapInfo>& list, std::string& err, void* tran) {
    OperationFrame f("SnapInterfaceDB::getSnapInfoList", tran, err,
                     FrameOptions().level(5).success(kCompletedNoPeriod));
    f.enter("call started");
    if (int rc = f.begin()) return rc;
    Hosts t(f.name(), f.tran());
    t.setWhere("ControlHostId > 0");
    _AppSnapInfo staging;
    int rc = f.fetchAll(t, [&](const SMControlHost_t& r) {
        fromRow(r, staging);
        list.push_back(staging);
    });
    return f.end(rc);
}

unsigned int SnapInterfaceDB::setSnapInfoList(std::list<_AppSnapInfo> list, std::string& err, void* tran) {
    return OperationFrame::run("SnapInterfaceDB::setSnapInfoList", tran, err,
                               FrameOptions().writes().level(5).success(kCompletedNoPeriod),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("call started");
        if (int rc = f.begin()) return rc;
        // The password is not written here, so only the record's own texts count.
        for (const _AppSnapInfo& info : list)
            if (!hostTextsFit(f, info, std::string())) return kRecordTextTooLong;
        for (const _AppSnapInfo& info : list) {
            // A binding of its own per host: a new host starts from the row
            // defaults, never from what an earlier element left in a buffer.
            Hosts t(f.name(), f.tran());
            bool found = false;
            if (info.controlId != 0) {
                t.setWhere("ControlHostId = %d", low32(info.controlId));
                int rc = f.fetchOnce(t, [&](const SMControlHost_t&) { found = true; });
                if (rc != 0 && rc != DB_NO_DATA) return rc;
            }
            SMControlHost_t* r = t.getDataPtr();
            if (!found) r->ControlHostId = 0;
            toRowListed(*r, info);
            int rc;
            if (found) {
                rc = t.getTable()->rowUpdate();
                if (rc != 0) err = t.getTable()->getErrorStr(rc);
            } else {
                rc = t.rowInsert(true, &err);
                if (rc == DB_DUPLICATE_KEY || rc == DB_DUPLICATE_UNIQUE)
                    rc = updateInsteadOfInsert(f, info, rc, [&](SMControlHost_t& row) { toRowListed(row, info); });
            }
            if (rc != 0) return rc;
        }
        return f.end(0);
    });
}
