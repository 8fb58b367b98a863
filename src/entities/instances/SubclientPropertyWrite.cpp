// Subclient property writes and removals. Short lists go row by row through
// AppInsertSubClientProp (or a row update/delete); 1000 properties or more
// (not for agent type 81) are staged in APP_SubClientPropTemp inside the
// operation's transaction and applied by one procedure call, with the backup
// set's dirty mark as the time when it is set. A staging row holds at most
// 2048 bytes of name and value: a longer property goes through the one-row
// procedure in the same transaction with the same time, never cut. On the
// row-by-row path, mailbox (type 111) and document (type 101) properties
// also write some of their entries as component properties of the new row.
#include "entities/instances/SCInterfaceDB.h"
#include "entities/VersionedProperties.h"

#include "foundation/AppConstants.h"
#include "applib/ApplProperty.h"
#include "catalog/AdaptersInterfaceDB.h"
#include "event/EvDebug.h"
#include "foundation/BasicConversion.h"
#include "foundation/OperationFrame.h"
#include "foundation/ResultCodes.h"
#include "foundation/SprocWrapper.h"
#include "foundation/SqlSafe.h"
#include "foundation/StringConstants.h"
#include "foundation/StringParser.h"
#include "foundation/StringTransform.h"
#include "foundation/TableWrapper.h"
#include "entities/instances/SubclientReads.h"

#include "Db/Proc/AppAddProps.h"
#include "Db/Proc/AppInsertSubClientProp.h"
#include "Db/Proc/DelSubclientProp.h"
#include "Db/Tbl/APP_Application.h"
#include "Db/Tbl/APP_BackupSetProp.h"
#include "Db/Tbl/APP_SubClientProp.h"
#include "Db/Tbl/APP_SubClientPropTemp.h"
#include "xmlmsg/CNMessageBase.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace {

const size_t kStagingThreshold = 1000;
const unsigned long kAlwaysRowByRowAgent = 81;
const size_t kStagedTextMax = 2048;
const int kChanged = 0x6000;

// The subclient's agent type (0 without a row); a failure's code otherwise.
// along: a read the operation makes next, sent with this one.
int agentTypeOf(OperationFrame& f, unsigned long subclientId, unsigned long& appTypeId, DBtable* along) {
    appTypeId = 0;
    TableWrapper<APP_Application, APP_Application_t> t(f.name(), f.tran());
    t.setWhere("id = %lu ", subclientId);
    if (along) t.getCursor()->readAlong({along});
    int rc = f.fetchOnce(t, [&](const APP_Application_t& r) { appTypeId = static_cast<unsigned long>(r.appTypeId); });
    if (rc == DB_NO_DATA) return 0;
    if (rc != 0) f.error("DB_Error: [%s]", f.err().c_str());
    return rc;
}

// Which entries of a list-valued property become which component properties.
struct ComponentMapping {
    int propertyType;
    int entries;  // how many entries the value is read as (missing ones are empty)
    ComponentTypeEnum componentType;
    struct {
        unsigned long propertyNumber;
        int entry;
    } parts[4];
    int partCount;
};
static_assert(KR_MAX_EXCH_MBOX_PROP_COMPONENTS > 6, "a mailbox property's entry 6 is mapped");
static_assert(KR_MAX_LNDOC_PROP_COMPONENTS > 7, "a document property's entry 7 is mapped");
const ComponentMapping kComponentMappings[] = {
    {111, KR_MAX_EXCH_MBOX_PROP_COMPONENTS, COMPONENT_MAILBOX_PROPERTY, {{1102, 3}, {1101, 2}, {1103, 6}, {1100, 0}}, 4},
    {101, KR_MAX_LNDOC_PROP_COMPONENTS, COMPONENT_DOCUMENT_PROPERTY, {{1402, 7}, {1401, 6}, {1400, 2}}, 3},
};

// The component properties of a mailbox or document property whose row is
// propId, written on the caller's transaction as given (none: each write in
// a transaction of its own, which joins this thread's open one). The first
// failure ends the writes with its code; err says which part failed when
// the write left no text of its own.
// Whether writeComponents writes anything for a property of p's type.
bool writesComponents(const ApplProperty& p) {
    for (const ComponentMapping& m : kComponentMappings)
        if (m.propertyType == p.getType()) return true;
    return false;
}

int writeComponents(OperationFrame& f, void* callerTran, int propId, const ApplProperty& p, bool preservePIT) {
    for (const ComponentMapping& m : kComponentMappings) {
        if (m.propertyType != p.getType()) continue;
        StringParser parser(p.getValue(), prop_delimiter);
        std::vector<std::string> entries = parser.getComponents(m.entries);
        for (std::string& e : entries) {
            transform_string_decode(e, prop_no_char, prop_yes_char);
            if (e == no_value_prop) e.clear();
        }
        AdaptersInterfaceDB facade;
        const unsigned long componentId = static_cast<unsigned long>(propId);
        for (int i = 0; i < m.partCount; ++i) {
            unsigned long outId = 0;
            const std::string& text = entries[static_cast<size_t>(m.parts[i].entry)];
            std::string partErr;
            unsigned int rc = facade.setComponentProp(outId, m.parts[i].propertyNumber, m.componentType, componentId,
                                                      PROPERTY_STRING, preservePIT, 0, 0, text, partErr, false,
                                                      callerTran);
            if (rc == 0) continue;
            f.err() = partErr.empty() ? "Failed to write component property [" +
                                            std::to_string(m.parts[i].propertyNumber) + "] of property [" +
                                            p.getName() + "]"
                                      : partErr;
            f.error("Error writing component property [%lu] of property [%s]. Error [%u]",
                    m.parts[i].propertyNumber, p.getName().c_str(), rc);
            return static_cast<int>(rc);
        }
    }
    return 0;
}

bool fitsStaging(const std::string& name, const std::string& value) {
    return name.size() <= kStagedTextMax && value.size() <= kStagedTextMax;
}

// Fills and keeps one staging row (sent with the others by insertStaged);
// the value column may stay empty. A
// text column is read up to its first NUL, so each text is copied with its
// terminator rather than clearing the whole 2049-byte buffer for every row.
int stage(OperationFrame& f, TableWrapper<APP_SubClientPropTemp, APP_SubClientPropTemp_t>& temp,
          const std::string& name, int type, const std::string& value) {
    static_assert(sizeof(APP_SubClientPropTemp_t::attrName) > kStagedTextMax &&
                      sizeof(APP_SubClientPropTemp_t::attrVal) > kStagedTextMax,
                  "a staged text and its terminator fit the row");
    APP_SubClientPropTemp_t* row = temp.getDataPtr();
    // A NUL in either refuses the staged write (krdb::noteCallersText).
    krdb::noteCallersText(name);
    krdb::noteCallersText(value);
    row->id = 0;
    row->attrType = type;
    std::memcpy(row->attrName, name.data(), name.size());
    row->attrName[name.size()] = '\0';
    std::memcpy(row->attrVal, value.data(), value.size());
    row->attrVal[value.size()] = '\0';
    return temp.stageRow(&f.err());
}

// Applies the staged rows through AppAddProps or DelSubclientProp: 0, or -1
// with the failure's text in err; a conflict lost to another writer (the
// server refuses the procedure's insert as a serialisation failure) or a
// lost connection answers its own code, so that the frame runs the
// operation again.
template <class P, class P_t>
int applyStaged(OperationFrame& f, unsigned long subclientId, bool preservePIT, long long when, int* changeFlags) {
    SprocWrapper<P, P_t> p(f.name(), f.tran());
    p.getCursor()->setValues(static_cast<int>(subclientId), preservePIT ? 1 : 0, static_cast<int>(when));
    // Opening runs the procedure; its answer is not read.
    if (int rc = f.runNoRows(p)) {
        f.error("Applying the staged properties of subclient [%lu] failed: [%s]", subclientId, f.err().c_str());
        return OperationFrame::retryable(rc) ? rc : -1;
    }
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
    return OperationFrame::run("SCInterfaceDB::setProperties", tran, err, FrameOptions().writes().level(4).success(nullptr),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with subclientId [%d] and [%d] properties", static_cast<int>(subclientId),
                static_cast<int>(props.size()));
        long long when = static_cast<long long>(time(nullptr));
        if (int rc = f.begin()) return rc;
        if (changeFlags) *changeFlags = 0;
        unsigned long appTypeId = 0;
        // On the staging path the backup set's dirty mark is read too: it
        // needs nothing of the subclient's row, so it goes with that read.
        std::optional<subclient::DirtyMarkRead> markRead;
        if (props.size() >= kStagingThreshold) markRead.emplace(f, subclientId);
        // A subclient without a row counts as agent type 0; the read's 100 stays
        // the result of an empty list.
        int rc = 0;
        {
            TableWrapper<APP_Application, APP_Application_t> t(f.name(), f.tran());
            t.setWhere("id = %lu ", subclientId);
            if (markRead) t.getCursor()->readAlong({markRead->binding()});
            rc = f.getOneRow(t, [&](const APP_Application_t& r) { appTypeId = static_cast<unsigned long>(r.appTypeId); });
            if (rc != 0 && rc != DB_NO_DATA) {
                f.error("DB_Error: [%s]", err.c_str());
                return rc;
            }
        }

        if (props.size() < kStagingThreshold || appTypeId == kAlwaysRowByRowAgent) {
            // An empty list keeps the row read's result (100 for no subclient).
            if (!props.empty())
                rc = versioned::insertEach<AppInsertSubClientProp, AppInsertSubClientProp_t>(
                    f, static_cast<int>(subclientId), props, preservePIT, static_cast<int>(when), changeFlags, kChanged,
                    nullptr,
                    [&](const ApplProperty& p, int propId) {
                        return writeComponents(f, tran, propId, p, preservePIT);
                    },
                    props.back() && !writesComponents(*props.back()));
            if (rc != 0) return rc;
            return f.end(rc);
        }

        EvDebug::Debug(f.name(), "Add properties started [%d] [%d] ", static_cast<int>(subclientId),
                       static_cast<int>(props.size()));
        f.guard()->setHint(6);
        unsigned long mark = 0;
        if (int r = markRead->take(f, mark)) return r;
        if (mark != 0) when = static_cast<long long>(mark);
        f.guard()->setHint(0);
        {
            TableWrapper<APP_SubClientPropTemp, APP_SubClientPropTemp_t> temp(f.name(), f.tran());
            for (const ApplProperty* p : props) {
                if (!fitsStaging(p->getName(), p->getValue())) continue;
                if (int r = stage(f, temp, p->getName(), p->getType(), p->getValue())) return r;
            }
            if (int r = temp.insertStaged(&f.err())) return r;
        }
        EvDebug::Debug(f.name(), "Add properties SP started [%d] [%d] ", static_cast<int>(subclientId),
                       static_cast<int>(props.size()));
        // With no property too long to stage, the call ends the work: its
        // COMMIT may go with it.
        if (std::all_of(props.begin(), props.end(),
                        [](const ApplProperty* p) { return fitsStaging(p->getName(), p->getValue()); }))
            f.lastCallDecides(nullptr);
        rc = applyStaged<AppAddProps, AppAddProps_t>(f, subclientId, preservePIT, when, changeFlags);
        EvDebug::Debug(f.name(), "Add properties ended [%d] [%d] ", static_cast<int>(subclientId),
                       static_cast<int>(props.size()));
        if (rc != 0) return static_cast<unsigned int>(rc);
        // What a staging row cannot hold, whole, after the staged ones.
        std::list<const ApplProperty*> tooLong;
        for (const ApplProperty* p : props)
            if (!fitsStaging(p->getName(), p->getValue())) tooLong.push_back(p);
        rc = versioned::insertEach<AppInsertSubClientProp, AppInsertSubClientProp_t>(
            f, static_cast<int>(subclientId), tooLong, preservePIT, static_cast<int>(when), changeFlags, kChanged);
        if (rc != 0) return rc;
        return f.end(0);
    });
}

unsigned int SCInterfaceDB::removeProperties(unsigned long subclientId, const std::list<const ApplProperty*>& props,
                                             bool preservePIT, std::string& err, void* tran, int* changeFlags) {
    return OperationFrame::run("Subclient::removeProperties", tran, err, FrameOptions().writes().level(4).success(nullptr),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with subclientId [%d] and [%d] properties", static_cast<int>(subclientId),
                static_cast<int>(props.size()));
        if (int rc = f.begin()) return rc;
        long long when = static_cast<long long>(time(nullptr));
        if (changeFlags) *changeFlags = 0;
        unsigned long appTypeId = 0;
        // On the staging path the dirty mark goes with the agent type's read.
        std::optional<subclient::DirtyMarkRead> markRead;
        if (props.size() >= kStagingThreshold) markRead.emplace(f, subclientId);
        if (int rc = agentTypeOf(f, subclientId, appTypeId, markRead ? markRead->binding() : nullptr)) return rc;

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
        if (int rc = markRead->take(f, mark)) return rc;
        if (mark != 0) when = static_cast<long long>(mark);
        f.guard()->setHint(0);
        EvDebug::Debug(f.name(), "Remove property started [%d] [%d]", static_cast<int>(subclientId),
                       static_cast<int>(props.size()));
        if (CNMessageBase::Initialize() != 0) {
            err = kXmlInitFailedText;
            return kXmlInitFailed;
        }
        {
            TableWrapper<APP_SubClientPropTemp, APP_SubClientPropTemp_t> temp(f.name(), f.tran());
            for (const ApplProperty* p : props) {
                if (!fitsStaging(p->getName(), std::string())) continue;
                if (int rc = stage(f, temp, p->getName(), p->getType(), std::string())) return rc;
            }
            if (int rc = temp.insertStaged(&f.err())) return rc;
        }
        EvDebug::Debug(f.name(), "Remove property SP started [%d] [%d]", static_cast<int>(subclientId),
                       static_cast<int>(props.size()));
        if (std::all_of(props.begin(), props.end(),
                        [](const ApplProperty* p) { return fitsStaging(p->getName(), std::string()); }))
            f.lastCallDecides(nullptr);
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
    });
}

unsigned int SCInterfaceDB::removeProperties(unsigned long subclientId, const std::list<std::string>& names,
                                             bool preservePIT, std::string& err, void* tran, int* changeFlags) {
    return OperationFrame::run("Subclient::removeProperties()", tran, err, FrameOptions().writes().level(4).success("Properties removed successfully"),
                               [&](OperationFrame& f) -> unsigned int {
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
    });
}
