// Subclient property writes and removals. Short lists go row by row through
// AppInsertSubClientProp (or a row update/delete); 1000 properties or more
// (not for agent type 81) are staged in APP_SubClientPropTemp inside the
// operation's transaction and applied by one procedure call, with the backup
// set's dirty mark as the time when it is set. A staging row holds at most
// 2048 bytes of name and value: a longer property goes through the one-row
// procedure in the same transaction with the same time, never cut.
#include "entities/SCInterfaceDB.h"

#include "app/ApplProperty.h"
#include "event/EvDebug.h"
#include "foundation/BasicConversion.h"
#include "foundation/OperationFrame.h"
#include "foundation/SprocWrapper.h"
#include "foundation/SqlSafe.h"
#include "foundation/StringConstants.h"
#include "foundation/TableWrapper.h"
#include "entities/SubclientReads.h"

#include "Db/Proc/AppAddProps.h"
#include "Db/Proc/AppInsertSubClientProp.h"
#include "Db/Proc/DelSubclientProp.h"
#include "Db/Tbl/APP_Application.h"
#include "Db/Tbl/APP_BackupSetProp.h"
#include "Db/Tbl/APP_SubClientProp.h"
#include "Db/Tbl/APP_SubClientPropTemp.h"
#include "xmlmsg/CNMessageBase.h"

#include <cstring>
#include <ctime>
#include <string>

namespace {

const size_t kStagingThreshold = 1000;
const unsigned long kAlwaysRowByRowAgent = 81;
const size_t kStagedTextMax = 2048;
const int kChanged = 0x6000;

// The subclient's agent type (0 without a row); a failure's code otherwise.
int agentTypeOf(OperationFrame& f, unsigned long subclientId, unsigned long& appTypeId) {
    appTypeId = 0;
    TableWrapper<APP_Application, APP_Application_t> t(f.name(), f.tran());
    t.setWhere("id = %lu ", subclientId);
    int rc = f.fetchOnce(t, [&](const APP_Application_t& r) { appTypeId = static_cast<unsigned long>(r.appTypeId); });
    if (rc == DB_NO_DATA) return 0;
    if (rc != 0) f.error("DB_Error: [%s]", f.err().c_str());
    return rc;
}

// One property through the one-row procedure: 0, the read's code or the
// procedure's errCode (errString in err).
int insertOne(OperationFrame& f, unsigned long subclientId, bool preservePIT, long long when, const std::string& name,
              int type, const std::string& value, int* changeFlags) {
    SprocWrapper<AppInsertSubClientProp, AppInsertSubClientProp_t> p(f.name(), f.tran());
    p.getCursor()->setValues(static_cast<int>(subclientId), preservePIT ? 1 : 0, static_cast<int>(when),
                             name.c_str(), type, value.c_str());
    int rc = f.getOneRow(p, [](const AppInsertSubClientProp_t&) {});
    if (rc != 0) return rc;
    const AppInsertSubClientProp_t& r = *p.getDataPtr();
    if (r.hasChanged != 0 && changeFlags) *changeFlags = kChanged;
    if (r.errCode != 0) f.err() = r.errString;
    if (r.errString[0] != '\0')
        EvDebug::Debug(f.name(), "%s: %s", r.errCode != 0 ? "Error" : "Info", r.errString);
    return r.errCode;
}

bool fitsStaging(const std::string& name, const std::string& value) {
    return name.size() <= kStagedTextMax && value.size() <= kStagedTextMax;
}

// Fills and inserts one staging row; the value column may stay empty.
int stage(OperationFrame& f, TableWrapper<APP_SubClientPropTemp, APP_SubClientPropTemp_t>& temp,
          const std::string& name, int type, const std::string& value) {
    APP_SubClientPropTemp_t* row = temp.getDataPtr();
    row->id = 0;
    row->attrType = type;
    std::memset(row->attrName, 0, sizeof row->attrName);
    std::memset(row->attrVal, 0, sizeof row->attrVal);
    std::memcpy(row->attrName, name.data(), name.size());
    std::memcpy(row->attrVal, value.data(), value.size());
    return temp.rowInsert(true, &f.err());
}

// Applies the staged rows through AppAddProps or DelSubclientProp: 0, or -1
// with err as it was.
template <class P, class P_t>
int applyStaged(OperationFrame& f, unsigned long subclientId, bool preservePIT, long long when, int* changeFlags) {
    SprocWrapper<P, P_t> p(f.name(), f.tran());
    p.getCursor()->setValues(static_cast<int>(subclientId), preservePIT ? 1 : 0, static_cast<int>(when));
    std::string answer;
    int rc = p.getXMLFromCursor(answer, nullptr, false, true);
    if (rc != 0) return -1;
    if (changeFlags) *changeFlags = kChanged;
    return 0;
}

// Removes the current row of one name: a row update with history, a delete
// without. No such row is not an error.
int removeOne(OperationFrame& f, TableWrapper<APP_SubClientProp, APP_SubClientProp_t>& t, unsigned long subclientId,
              const std::string& name, bool preservePIT, long long when) {
    const std::string n = krdb::sqlText(name);
    t.setWhere("componentNameId = %lu AND attrName = N'%s' AND modified = 0 AND cs_attrName = checksum(N'%s')",
               subclientId, n.c_str(), n.c_str());
    int rc;
    if (preservePIT) {
        rc = t.rowUpdate("modified = %d", static_cast<int>(when));
        f.traceAt(9, "Logically deleted property [%s] at time [%d]", name.c_str(), static_cast<int>(when));
    } else {
        rc = t.rowDelete(nullptr);
        f.traceAt(9, "Deleted property [%s] at time [%d]", name.c_str(), static_cast<int>(when));
    }
    if (rc == DB_NO_DATA) return 0;
    if (rc != 0) f.err() = t.getErrorString();
    return rc;
}

}  // namespace

unsigned int SCInterfaceDB::setProperties(unsigned long subclientId, const std::list<const ApplProperty*>& props,
                                          bool preservePIT, std::string& err, void* tran, int* changeFlags) {
    OperationFrame f("SCInterfaceDB::setProperties", tran, err, FrameOptions().level(4).success(nullptr));
    f.enter("called with subclientId [%d] and [%d] properties", static_cast<int>(subclientId),
            static_cast<int>(props.size()));
    long long when = static_cast<long long>(time(nullptr));
    if (int rc = f.begin()) return rc;
    if (changeFlags) *changeFlags = 0;
    unsigned long appTypeId = 0;
    // A subclient without a row counts as agent type 0; the read's 100 stays
    // the result of an empty list.
    int rc = 0;
    {
        TableWrapper<APP_Application, APP_Application_t> t(f.name(), f.tran());
        t.setWhere("id = %lu ", subclientId);
        rc = f.getOneRow(t, [&](const APP_Application_t& r) { appTypeId = static_cast<unsigned long>(r.appTypeId); });
        if (rc != 0 && rc != DB_NO_DATA) {
            f.error("DB_Error: [%s]", err.c_str());
            return rc;
        }
    }

    if (props.size() < kStagingThreshold || appTypeId == kAlwaysRowByRowAgent) {
        for (const ApplProperty* p : props) {
            rc = insertOne(f, subclientId, preservePIT, when, p->getName(), p->getType(), p->getValue(), changeFlags);
            if (rc != 0) return rc;
        }
        return f.end(rc);
    }

    EvDebug::Debug(f.name(), "Add properties started [%d] [%d] ", static_cast<int>(subclientId),
                   static_cast<int>(props.size()));
    f.guard()->setHint(6);
    unsigned long mark = 0;
    if (int r = subclient::dirtyMark(f, subclientId, mark)) return r;
    if (mark != 0) when = static_cast<long long>(mark);
    f.guard()->setHint(0);
    {
        TableWrapper<APP_SubClientPropTemp, APP_SubClientPropTemp_t> temp(f.name(), f.tran());
        for (const ApplProperty* p : props) {
            if (!fitsStaging(p->getName(), p->getValue())) continue;
            if (int r = stage(f, temp, p->getName(), p->getType(), p->getValue())) return r;
        }
    }
    EvDebug::Debug(f.name(), "Add properties SP started [%d] [%d] ", static_cast<int>(subclientId),
                   static_cast<int>(props.size()));
    rc = applyStaged<AppAddProps, AppAddProps_t>(f, subclientId, preservePIT, when, changeFlags);
    EvDebug::Debug(f.name(), "Add properties ended [%d] [%d] ", static_cast<int>(subclientId),
                   static_cast<int>(props.size()));
    if (rc != 0) return static_cast<unsigned int>(rc);
    // What a staging row cannot hold, whole, after the staged ones.
    for (const ApplProperty* p : props) {
        if (fitsStaging(p->getName(), p->getValue())) continue;
        rc = insertOne(f, subclientId, preservePIT, when, p->getName(), p->getType(), p->getValue(), changeFlags);
        if (rc != 0) return rc;
    }
    return f.end(0);
}

unsigned int SCInterfaceDB::removeProperties(unsigned long subclientId, const std::list<const ApplProperty*>& props,
                                             bool preservePIT, std::string& err, void* tran, int* changeFlags) {
    OperationFrame f("Subclient::removeProperties", tran, err, FrameOptions().level(4).success(nullptr));
    f.enter("called with subclientId [%d] and [%d] properties", static_cast<int>(subclientId),
            static_cast<int>(props.size()));
    if (int rc = f.begin()) return rc;
    long long when = static_cast<long long>(time(nullptr));
    if (changeFlags) *changeFlags = 0;
    unsigned long appTypeId = 0;
    if (int rc = agentTypeOf(f, subclientId, appTypeId)) return rc;

    if (props.size() < kStagingThreshold || appTypeId == kAlwaysRowByRowAgent) {
        TableWrapper<APP_SubClientProp, APP_SubClientProp_t> t(f.name(), f.tran());
        int count = 0;
        for (const ApplProperty* p : props) {
            if (int rc = removeOne(f, t, subclientId, p->getName(), preservePIT, when)) return rc;
            if (changeFlags) {
                ++count;
                *changeFlags = kChanged;
            }
        }
        int rc = f.end(0);
        if (rc == 0 && count > 0)
            EvDebug::Debug(f.name(), "[%d] properties removed at time [%d] for subclient [%d]", count,
                           static_cast<int>(when), static_cast<int>(subclientId));
        return rc;
    }

    f.guard()->setHint(6);
    unsigned long mark = 0;
    if (int rc = subclient::dirtyMark(f, subclientId, mark)) return rc;
    if (mark != 0) when = static_cast<long long>(mark);
    f.guard()->setHint(0);
    EvDebug::Debug(f.name(), "Remove property started [%d] [%d]", static_cast<int>(subclientId),
                   static_cast<int>(props.size()));
    if (CNMessageBase::Initialize() != 0) {
        err = "XML Message initilization failed";
        return 0xB0001;
    }
    {
        TableWrapper<APP_SubClientPropTemp, APP_SubClientPropTemp_t> temp(f.name(), f.tran());
        for (const ApplProperty* p : props) {
            if (!fitsStaging(p->getName(), std::string())) continue;
            if (int rc = stage(f, temp, p->getName(), p->getType(), std::string())) return rc;
        }
    }
    EvDebug::Debug(f.name(), "Remove property SP started [%d] [%d]", static_cast<int>(subclientId),
                   static_cast<int>(props.size()));
    int rc = applyStaged<DelSubclientProp, DelSubclientProp_t>(f, subclientId, preservePIT, when, changeFlags);
    EvDebug::Debug(f.name(), "Remove property ended [%d] [%d]", static_cast<int>(subclientId),
                   static_cast<int>(props.size()));
    if (rc != 0) return static_cast<unsigned int>(rc);
    // A name no staging row can hold is removed by its own row change.
    TableWrapper<APP_SubClientProp, APP_SubClientProp_t> t(f.name(), f.tran());
    for (const ApplProperty* p : props) {
        if (fitsStaging(p->getName(), std::string())) continue;
        if (int r = removeOne(f, t, subclientId, p->getName(), preservePIT, when)) return r;
    }
    return f.end(0);
}

unsigned int SCInterfaceDB::removeProperties(unsigned long subclientId, const std::list<std::string>& names,
                                             bool preservePIT, std::string& err, void* tran, int* changeFlags) {
    OperationFrame f("Subclient::removeProperties()", tran, err,
                     FrameOptions().level(4).success("Properties removed successfully"));
    f.enter("called with subclientId [%d] and [%d] properties as a string list.", static_cast<int>(subclientId),
            static_cast<int>(names.size()));
    if (int rc = f.begin()) return rc;
    TableWrapper<APP_SubClientProp, APP_SubClientProp_t> t(f.name(), f.tran());
    if (changeFlags) *changeFlags = 0;
    const long long when = static_cast<long long>(time(nullptr));
    for (const std::string& name : names) {
        if (int rc = removeOne(f, t, subclientId, name, preservePIT, when)) return rc;
        if (changeFlags) *changeFlags = kChanged;
    }
    return f.end(0);
}
