// Operation windows of the main facade: the rule writes, the rule listings
// (parallel lists from APP_OpWindowRule, records with entity names from the
// procedure AppGetOpWindowRulesList), the run-now decision (the procedure
// CheckIfOperationAllowed, or the walk up the entity tree here), the run-past
// property of a client's groups and a client's local time. Every filter is
// built from numbers only.
#include "applib/BackupSet.h"
#include "applib/ClientProperties.h"
#include "applib/Instance.h"
#include "applib/KRApplicationType.h"
#include "applib/KRPlatformInfo.h"
#include "util/SettingsCatalog.h"
#include "applib/Subclient.h"
#include "catalog/AdaptersInterfaceDB.h"
#include "foundation/RecordTextFit.h"
#include "db/layer/KRDBDataTypeBase.h"
#include "foundation/OperationFrame.h"
#include "foundation/SprocWrapper.h"
#include "foundation/TableWrapper.h"

#include "Db/Cursor/AppGetUTCToClientLocal.h"
#include "Db/Proc/AppGetOpWindowRulesList.h"
#include "Db/Proc/CheckIfOperationAllowed.h"
#include "Db/Tbl/APP_ClientGroupAssoc.h"
#include "Db/Tbl/APP_ComponentProp.h"
#include "Db/Tbl/APP_OpWindowRule.h"

#include <ctime>
#include <list>
#include <string>

namespace {

using RuleTable = TableWrapper<APP_OpWindowRule, APP_OpWindowRule_t>;

// The writes keep a window that ends at 23:59 open to the end of the day.
int storedEndTime(unsigned long endTime) {
    // 86340 is 23:59:00 (23 * 3600 + 59 * 60). The match condition needs endTime >= the time of
    // day, so a rule stored with 86340 would stop matching at 23:59:01. Stored as 86400 it still
    // matches at 86399, the last second of the day. Other values pass unchanged, and the listings
    // hand back the stored 86400, not 86340.
    return endTime == 86340 ? 86400 : static_cast<int>(endTime);
}

// Goes through long so that the sign is extended first: a column holding -1 becomes the largest
// unsigned long, the same value a caller gets by converting -1 itself. The writers undo this with
// a cast back to int.
unsigned long widened(int v) { return static_cast<unsigned long>(static_cast<long>(v)); }

// A rule row as both writers store it: whose rule it is, then the window.
struct RuleFields {
    // An owner id of 0 means the rule is not tied to that level. The queries depend on this: a
    // backup set's own rules are found by subclientId = 0, an agent's by zero instance, backup set
    // and subclient, so an owner that does not apply must stay 0 and not hold a leftover id.
    unsigned long id = 0, clientId = 0, appTypeId = 0, instanceId = 0, backupsetId = 0, subclientId = 0,
                  schedulePolicyId = 0, clientGroupId = 0;
    // opType and daysOfWeek are bit masks. startTime and endTime are seconds after midnight, both
    // ends included. startDate and endDate are seconds since 1970, where 0 leaves that side
    // unbounded.
    unsigned long opType = 0, daysOfWeek = 0, startDate = 0, endDate = 0, startTime = 0, endTime = 0,
                  utilization = 0, weekOfTheMonth = 0;
    // doNotSubmitJob is only stored and listed here, while enable takes part in matching: a rule
    // with enable 0 stays in the table and in the listings but never forbids an operation.
    bool doNotSubmitJob = false, enable = false;
    // Borrowed, not owned: it points at the caller's text, which has to outlive the insert.
    // insertRule dereferences it without a test, so it must be set before the first call.
    const std::string* description = nullptr;
};

// Shared by both writers, so that the end-of-day conversion and the narrowing to the column types
// are done in one place. The row is the table object's own buffer, reused from one insert to the
// next; resetting it first keeps values of the previous row out of this one.
int insertRule(RuleTable& t, const RuleFields& r, std::string& err) {
    APP_OpWindowRule_t* row = t.getDataPtr();
    *row = APP_OpWindowRule_t();
    row->id = static_cast<int>(r.id);
    row->schedulePolicyId = static_cast<int>(r.schedulePolicyId);
    row->clientId = static_cast<int>(r.clientId);
    row->appTypeId = static_cast<int>(r.appTypeId);
    row->instanceId = static_cast<int>(r.instanceId);
    row->backupsetId = static_cast<int>(r.backupsetId);
    row->subclientId = static_cast<int>(r.subclientId);
    row->clientGroupId = static_cast<int>(r.clientGroupId);
    row->opType = static_cast<int>(r.opType);
    row->daysOfWeek = static_cast<int>(r.daysOfWeek);
    row->startDate = static_cast<int>(r.startDate);
    row->endDate = static_cast<int>(r.endDate);
    row->startTime = static_cast<int>(r.startTime);
    row->endTime = storedEndTime(r.endTime);
    row->utilization = static_cast<int>(r.utilization);
    row->weekOfTheMonth = static_cast<int>(r.weekOfTheMonth);
    row->doNotSubmitJob = r.doNotSubmitJob ? 1 : 0;
    row->enable = r.enable ? 1 : 0;
    copyText(row->description, *r.description);
    return t.rowInsert(true, &err);
}

// The walk's match condition (the caller's operation types, day, time of
// day and current time against the rule), between a level's head and tail.
constexpr const char* kMatch =
    "((opType & %lu ) = %lu ) AND ((daysOfWeek & %lu ) = %lu ) AND (startTime <= %lu) AND (endTime >= %lu) AND "
    "(((startDate = 0) OR (startDate <= %lu)) AND ((endDate = 0) OR (endDate + 86400 > %lu))) AND enable = 1";

// What the caller wants to know, in the units of the rule columns: masks for operation and day,
// seconds after midnight, and seconds since 1970 for the first and last days.
struct Asked {
    unsigned long opType, daysOfWeek, timeOfDay, currentTime;
};

// Each value goes in twice because kMatch tests it twice, so the argument order must follow the
// placeholders. A mask matches only when the rule has all the bits asked for: asking 4 against a
// rule with 6 gives 6 & 4 = 4 and matches, asking 5 against 4 gives 4 and does not. The 86400
// added to endDate keeps a rule valid through its last day when endDate is that day's midnight.
std::string matchText(const Asked& a) {
    return platform::format(kMatch, a.opType, a.opType, a.daysOfWeek, a.daysOfWeek, a.timeOfDay, a.timeOfDay,
                            a.currentTime, a.currentTime);
}

}  // namespace

// Replaces a whole set of rules: the old rows of the schedule policy, or of the client and agent
// type, are deleted and one row is inserted for each position of the parallel lists, within one
// frame. Passing empty lists therefore clears the set.
unsigned int AdaptersInterfaceDB::setOpRules(unsigned long clientId, unsigned long appTypeId,
                                             unsigned long instanceId, unsigned long backupsetId,
                                             unsigned long subclientId, std::list<unsigned long> opType,
                                             std::list<unsigned long> daysOfWeek, std::list<unsigned long> startDate,
                                             std::list<unsigned long> endDate, std::list<unsigned long> startTime,
                                             std::list<unsigned long> endTime, std::list<unsigned long> utilization,
                                             std::list<std::string>& description, std::list<bool> enable,
                                             void* tran, unsigned long schedulePolicyId) {
    std::string err;
    // The body can be run again after a conflict, so everything it advances or changes, the list
    // iterators and the row fields among them, is created inside the lambda and starts afresh on
    // each run.
    return OperationFrame::run("AdaptersInterfaceDB::setOpRules", tran, err,
                     FrameOptions().writes().level(4).success(kCompletedNoPeriod),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with parameters schedulepolicyId [%d] clientId [%d], appTypeId [%d], instanceId [%d], "
                "backupssetId [%d], subclientId [%d]",
                static_cast<int>(schedulePolicyId), static_cast<int>(clientId), static_cast<int>(appTypeId),
                static_cast<int>(instanceId), static_cast<int>(backupsetId), static_cast<int>(subclientId));
        if (int rc = f.begin()) return rc;

        RuleTable t(f.name(), f.tran());
        // A schedule policy takes precedence over the client. In the other case instance, backup
        // set and subclient do not narrow the delete: rules below the client and agent type pair
        // go too, whatever ids were passed for the new rows.
        if (schedulePolicyId != 0)
            t.setWhere("schedulePolicyId = %lu ", schedulePolicyId);
        else
            t.setWhere("clientId = %lu AND appTypeId = %lu", clientId, appTypeId);
        int rc = t.rowDelete(&err);
        // DB_NO_DATA only says there were no old rules, which is normal for a first write. It
        // stays in rc until an insert overwrites it, and the test after the loop relies on that.
        if (rc != DB_SUCCESS && rc != DB_NO_DATA) return rc;

        // One row per opType entry while every other list still has one: a
        // shorter list ends the rows there instead of being read past its end.
        auto day = daysOfWeek.begin(), first = startDate.begin(), last = endDate.begin(), from = startTime.begin(),
             to = endTime.begin(), util = utilization.begin();
        auto text = description.begin();
        auto on = enable.begin();
        // The owner fields are the same for each row and are set once; the loop changes only the
        // window. clientGroupId is not set and stays 0, since this call writes no client group
        // rules.
        RuleFields r;
        r.clientId = clientId;
        r.appTypeId = appTypeId;
        r.instanceId = instanceId;
        r.backupsetId = backupsetId;
        r.subclientId = subclientId;
        r.schedulePolicyId = schedulePolicyId;
        for (auto op = opType.begin(); op != opType.end() && day != daysOfWeek.end() && first != startDate.end() &&
                                       last != endDate.end() && from != startTime.end() && to != endTime.end() &&
                                       util != utilization.end() && text != description.end() && on != enable.end();
             ++op, ++day, ++first, ++last, ++from, ++to, ++util, ++text, ++on) {
            r.opType = *op;
            r.daysOfWeek = *day;
            r.startDate = *first;
            r.endDate = *last;
            r.startTime = *from;
            r.endTime = *to;
            r.utilization = *util;
            r.enable = *on;
            // Points into the caller's list, which is taken by reference and not changed during
            // the loop, so the text stays valid for the insert that follows.
            r.description = &*text;
            rc = insertRule(t, r, err);
            // Leaves before f.end(0), so a set that is only partly inserted is not reported as
            // complete.
            if (rc != DB_SUCCESS) return rc;
        }
        // Nothing deleted and nothing written: there is nothing to commit.
        if (rc == DB_NO_DATA) return 0;
        // Also reached when old rows were deleted and the loop wrote none, because rc is then
        // DB_SUCCESS from the delete; that deletion has to be completed like any other write.
        return f.end(0);
    });
}

// This overload touches neither the database nor its reference parameters and just answers
// kApiNotImplemented. The overload below does the work; the two differ in which arguments are
// lists, so a change of argument types at a call can silently select this one.
unsigned int AdaptersInterfaceDB::setOpRule(unsigned long, unsigned long, unsigned long, unsigned long,
                                            unsigned long, unsigned long, unsigned long, unsigned long,
                                            unsigned long, unsigned long, std::list<unsigned long>,
                                            std::list<unsigned long>, std::list<unsigned long>, std::string&,
                                            unsigned long&, bool, void*, unsigned long) {
    return kApiNotImplemented;
}

// Writes one rule as one or more rows that share an id, one row for each position of the day,
// time, utilization and week lists. A nonzero id replaces the rule of that number, an id of 0
// creates a rule and returns its new number through the same parameter.
unsigned int AdaptersInterfaceDB::setOpRule(unsigned long clientId, unsigned long appTypeId,
                                            unsigned long instanceId, unsigned long backupsetId,
                                            unsigned long subclientId, unsigned long clientGroupId,
                                            unsigned long opType, std::list<unsigned long> daysOfWeek,
                                            unsigned long startDate, unsigned long endDate,
                                            std::list<unsigned long> startTime, std::list<unsigned long> endTime,
                                            std::list<unsigned long> utilization,
                                            std::list<unsigned long> weekOfTheMonth, bool doNotSubmitJob,
                                            std::string& description, unsigned long& id, bool enable, void* tran,
                                            unsigned long schedulePolicyId) {
    std::string err;
    // Asked for before the first run: a run again after a conflict numbers anew.
    const unsigned long givenId = id;
    return OperationFrame::run("AdaptersInterfaceDB::setOpRule", tran, err,
                     FrameOptions().writes().level(4).success(kCompletedNoPeriod),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with parameters schedulePolicyId [%d],clientId [%d], appTypeId [%d], instanceId [%d], "
                "backupsetId [%d], \t\tsubclientId [%d], clientGroupId [%d], opType [%d], startDate [%d], endDate [%d], "
                "doNotSubmitJob[%d], description [%s], enable [%d]",
                static_cast<int>(schedulePolicyId), static_cast<int>(clientId), static_cast<int>(appTypeId),
                static_cast<int>(instanceId), static_cast<int>(backupsetId), static_cast<int>(subclientId),
                static_cast<int>(clientGroupId), static_cast<int>(opType), static_cast<int>(startDate),
                static_cast<int>(endDate), doNotSubmitJob ? 1 : 0, description.c_str(), enable ? 1 : 0);
        // The largest-id read and the inserts run in the guard's one write
        // transaction, so two new rules written at once never share an id.
        if (int rc = f.begin()) return rc;

        RuleTable t(f.name(), f.tran());
        int rc = DB_SUCCESS;
        unsigned long ruleId = givenId;
        // A given number needs no lock, since nothing has to be worked out from the table. If no
        // row has that id the delete finds nothing, and the rule is inserted under the given
        // number all the same.
        if (givenId != 0) {
            t.setWhere("id = %lu ", givenId);
            rc = t.rowDelete(&err);
            if (rc != DB_SUCCESS && rc != DB_NO_DATA) return rc;
        } else {
            // One writer of the table at a time from here to the commit: the
            // largest id read next stays the largest until this rule is in.
            rc = f.tran()->lockWriters("APP_OpWindowRule");
            // lockWriters takes no error text argument, unlike the table calls, so the message is
            // fetched from the transaction by hand before returning.
            if (rc != DB_SUCCESS) {
                err = f.tran()->getErrorStr(rc);
                return rc;
            }
            RuleTable largest(f.name(), f.tran());
            // Rows of one rule share an id, so several rows can satisfy this; one is enough. With
            // a largest id of 41 the new rule gets 42. In an empty table MAX gives NULL, the
            // comparison matches no row, and DB_NO_DATA leads to number 1.
            largest.setWhere("(id = (Select MAX(id) from APP_OpWindowRule))");
            rc = f.fetchOnce(largest, [&](const APP_OpWindowRule_t& r) { ruleId = widened(r.id) + 1; });
            if (rc == DB_NO_DATA) ruleId = 1;
            else if (rc != DB_SUCCESS) return rc;
        }
        // This overwrites the caller's variable inside a body that may run again. The branch above
        // must therefore test givenId: testing id would take a new rule for a replacement on the
        // second run.
        id = ruleId;

        auto day = daysOfWeek.begin();
        auto from = startTime.begin(), to = endTime.begin(), util = utilization.begin(), week = weekOfTheMonth.begin();
        RuleFields r;
        r.id = ruleId;
        r.schedulePolicyId = schedulePolicyId;
        r.clientId = clientId;
        r.appTypeId = appTypeId;
        r.instanceId = instanceId;
        r.backupsetId = backupsetId;
        r.subclientId = subclientId;
        r.clientGroupId = clientGroupId;
        r.opType = opType;
        r.startDate = startDate;
        r.endDate = endDate;
        r.doNotSubmitJob = doNotSubmitJob;
        r.enable = enable;
        r.description = &description;
        // Stops at the end of the shortest list. Two entries in each list, say Monday 0 to 21600
        // and Saturday 0 to 86400, give two rows with the same id, owner, dates and description,
        // which deleteOpRules later removes together.
        for (; day != daysOfWeek.end() && from != startTime.end() && to != endTime.end() && util != utilization.end() &&
               week != weekOfTheMonth.end();
             ++day, ++from, ++to, ++util, ++week) {
            r.daysOfWeek = *day;
            r.startTime = *from;
            r.endTime = *to;
            r.utilization = *util;
            r.weekOfTheMonth = *week;
            rc = insertRule(t, r, err);
            if (rc != DB_SUCCESS) return rc;
        }
        // Still DB_NO_DATA only when the delete or the largest-id read found nothing and no row
        // was inserted, so there is no change to complete.
        if (rc == DB_NO_DATA) return 0;
        return f.end(0);
    });
}

// Fills parallel lists: the entries at the same position in each list come from one row, so a
// column added here has to be pushed for every row as well.
unsigned int AdaptersInterfaceDB::getOpRules(unsigned long clientId, unsigned long appTypeId,
                                             unsigned long instanceId, unsigned long backupsetId,
                                             unsigned long subclientId, unsigned long clientGroupId,
                                             std::list<unsigned long>& id, std::list<unsigned long>& opType,
                                             std::list<unsigned long>& daysOfWeek,
                                             std::list<unsigned long>& startDate, std::list<unsigned long>& endDate,
                                             std::list<unsigned long>& startTime, std::list<unsigned long>& endTime,
                                             std::list<unsigned long>& utilization, std::list<bool>& enable,
                                             std::list<std::string>& description, void* tran,
                                             unsigned long schedulePolicyId) {
    std::string err;
    OperationFrame f("AdaptersInterfaceDB::getOpRules", tran, err, FrameOptions().success(kCompletedNoPeriod));
    f.enter("called with parameters clientId [%d], appTypeId [%d], instanceId [%d], backupssetId [%d], "
            "subclientId [%d]",
            static_cast<int>(clientId), static_cast<int>(appTypeId), static_cast<int>(instanceId),
            static_cast<int>(backupsetId), static_cast<int>(subclientId));
    // Cleared before the frame begins, so a failed start gives empty lists and not the results of
    // an earlier call.
    id.clear();
    opType.clear();
    daysOfWeek.clear();
    startDate.clear();
    endDate.clear();
    startTime.clear();
    endTime.clear();
    utilization.clear();
    enable.clear();
    description.clear();
    if (int rc = f.begin()) return rc;

    RuleTable t(f.name(), f.tran());
    // The first nonzero id, from subclient down to schedule policy, selects the level, and the
    // client's own rules are the fallback. The conditions on zero columns keep out rules of deeper
    // levels: a backup set's listing does not include those of its subclients. The order is the
    // same as that of @pick in AppGetOpWindowRulesList, and both must change together for the two
    // listings to agree.
    if (subclientId != 0)
        t.setWhere("subclientId = %lu", subclientId);
    else if (backupsetId != 0)
        t.setWhere("backupsetId = %lu and subclientId = 0", backupsetId);
    else if (instanceId != 0)
        t.setWhere("instanceId = %lu and backupsetId = 0 and subclientId = 0", instanceId);
    else if (clientGroupId != 0)
        t.setWhere("clientGroupId = %lu", clientGroupId);
    else if (appTypeId != 0)
        t.setWhere("clientId = %lu AND appTypeId = %lu and instanceId = 0 and backupsetId = 0 and subclientId = 0",
                   clientId, appTypeId);
    else if (schedulePolicyId != 0)
        t.setWhere("schedulePolicyId = %lu ", schedulePolicyId);
    else
        t.setWhere("clientId = %lu AND appTypeId = 0", clientId);
    int rc = f.fetchAll(t, [&](const APP_OpWindowRule_t& r) {
        id.push_back(widened(r.id));
        opType.push_back(widened(r.opType));
        daysOfWeek.push_back(widened(r.daysOfWeek));
        startDate.push_back(widened(r.startDate));
        endDate.push_back(widened(r.endDate));
        startTime.push_back(widened(r.startTime));
        endTime.push_back(widened(r.endTime));
        utilization.push_back(widened(r.utilization));
        enable.push_back(r.enable != 0);
        description.push_back(r.description);
    });
    if (rc != DB_SUCCESS) return rc;
    return f.end(0);
}

unsigned int AdaptersInterfaceDB::getOpRules(unsigned long clientId, unsigned long appTypeId,
                                             unsigned long instanceId, unsigned long backupsetId,
                                             unsigned long subclientId, unsigned long input7,
                                             std::list<OperationWindowsRulesListItem>& rules, void* tran,
                                             unsigned long input6, unsigned long input8) {
    // The two inputs are not in numeric order here: input7 comes before the list and input6 after
    // the transaction. This form just supplies 0 for input9, which the procedure accepts but does
    // not use.
    return getOpRules(clientId, appTypeId, instanceId, backupsetId, subclientId, input7, rules, tran, input6, input8,
                      0);
}

unsigned int AdaptersInterfaceDB::getOpRules(unsigned long clientId, unsigned long appTypeId,
                                             unsigned long instanceId, unsigned long backupsetId,
                                             unsigned long subclientId, unsigned long input7,
                                             std::list<OperationWindowsRulesListItem>& rules, void* tran,
                                             unsigned long input6, unsigned long input8, unsigned long input9) {
    std::string err;
    OperationFrame f("AdaptersInterfaceDB::getOpRules", tran, err,
                     FrameOptions().hint6().end(FrameEnd::NoCommit).success(nullptr));
    f.enter("called with parameters clientId [%d], appTypeId [%d], instanceId [%d], backupssetId [%d], "
            "subclientId [%d]",
            static_cast<int>(clientId), static_cast<int>(appTypeId), static_cast<int>(instanceId),
            static_cast<int>(backupsetId), static_cast<int>(subclientId));
    if (int rc = f.begin()) return rc;

    // The procedure runs on no transaction, whatever the caller passed.
    AppGetOpWindowRulesList proc(nullptr);
    // The order is that of the procedure's parameters, so input6 arrives as the schedule policy
    // and input7 as the client group. Swapping them would still compile and would list the rules
    // of another level.
    proc.setValues(static_cast<int>(clientId), static_cast<int>(appTypeId), static_cast<int>(instanceId),
                   static_cast<int>(backupsetId), static_cast<int>(subclientId), static_cast<int>(input6),
                   static_cast<int>(input7), static_cast<int>(input8), static_cast<int>(input9));
    // Done only after the frame has begun: when begin fails, the caller's list keeps what it held.
    rules.clear();
    int rowCount = 0;
    // A failure after some rows keeps those rows and is still reported.
    int rc = f.getNextRows(proc, rowCount, [&](const AppGetOpWindowRulesList_t& r) {
        OperationWindowsRulesListItem item;
        item.id = widened(r.id);
        item.opType = widened(r.opType);
        item.daysOfWeek = widened(r.daysOfWeek);
        item.startDate = widened(r.startDate);
        item.endDate = widened(r.endDate);
        item.startTime = widened(r.startTime);
        item.endTime = widened(r.endTime);
        item.utilization = widened(r.utilization);
        item.weekOfTheMonth = widened(r.weekOfTheMonth);
        item.doNotSubmitJob = widened(r.doNotSubmitJob);
        // Worked out by the procedure from the rule's owner columns, not from the level asked for:
        // a rule with a backup set and no subclient gives 5, one with only a client gives 2.
        item.level = r.level;
        item.enable = r.enable != 0;
        item.description = r.description;
        // The procedure turns a name it cannot find into an empty text, so a rule of a deleted or
        // unset entity is still listed, with its id and no name.
        item.orvaneName = r.orvaneName;
        item.clientGroupId = widened(r.clientGroupId);
        item.clientGroupName = r.clientGroupName;
        item.clientId = widened(r.clientId);
        item.clientName = r.clientName;
        item.appTypeId = widened(r.appTypeId);
        item.wlaName = r.wlaName;
        item.instanceId = widened(r.instanceId);
        item.instanceName = r.instanceName;
        item.backupsetId = widened(r.backupsetId);
        item.backupsetName = r.backupsetName;
        item.subclientId = widened(r.subclientId);
        item.subclientName = r.subclientName;
        item.schedulePolicyId = widened(r.schedulePolicyId);
        // The procedure returns constants for this name and for the two company fields: empty
        // texts and 0.
        item.schedulePolicyName = r.schedulePolicyName;
        item.companyId = widened(r.companyId);
        item.companyName = r.companyName;
        rules.push_back(item);
    });
    f.trace("ErrorCode [%d] return from AppGetOpWindowRulesList", rc);
    return rc;
}

// Decides whether an operation may run now. Depending on a setting it asks the stored procedure or
// walks the levels here, from subclient up to client group and then schedule policy. A matching
// rule forbids the operation and gives its level and utilization; without one the operation is
// allowed. level is written only on a match, and utilization may be null.
unsigned int AdaptersInterfaceDB::IsOperationAllowed(unsigned long clientId, unsigned long appTypeId,
                                                     unsigned long opType, unsigned long daysOfWeek,
                                                     unsigned long timeOfDay, bool& isOperationAllowed,
                                                     bool& ignoreOrvaneRules, unsigned long* utilization,
                                                     OpwindowRuleLevel& level, std::string& err, void* tran,
                                                     int instanceId, int backupsetId, int subclientId,
                                                     unsigned long currentTime, long schedulePolicyId) {
    OperationFrame f("AdaptersInterfaceDB::IsOperationAllowed", tran, err, FrameOptions().success(nullptr));
    // Set before anything can fail, so the flag means something only together with a return code
    // of success.
    isOperationAllowed = true;
    if (int rc = f.begin()) return rc;

    using platform::settings::kOptimizedOpWindowsCheck;
    // The catalog default is in place before the read, so it decides whenever the read leaves the
    // variable alone.
    unsigned int optimized = static_cast<unsigned int>(kOptimizedOpWindowsCheck.defaultNumber());
    KRPlatformInfo().getNumber(kOptimizedOpWindowsCheck.section, kOptimizedOpWindowsCheck.name, &optimized);
    if (optimized != 0) {
        // A fixed answer on this path: the procedure checks the ignore properties itself and does
        // not return what it found.
        ignoreOrvaneRules = true;
        SprocWrapper<CheckIfOperationAllowed, CheckIfOperationAllowed_t> p(f.name(), f.tran());
        // The procedure takes day, time of day and current time from the database's clock, so the
        // caller's daysOfWeek, timeOfDay and currentTime have no effect on this path. The 2 goes
        // to @flag, which the procedure body does not read.
        p.getCursor()->setValues(static_cast<int>(opType), 2, static_cast<int>(clientId),
                                 static_cast<int>(appTypeId), instanceId, backupsetId, subclientId,
                                 static_cast<int>(schedulePolicyId));
        int rc = f.fetchOnce(p, [&](const CheckIfOperationAllowed_t& r) {
            isOperationAllowed = r.isOperationAllowed != 0;
            level = static_cast<OpwindowRuleLevel>(r.OperationmatchLevel);
            if (utilization) *utilization = widened(r.util);
        });
        // The procedure returns a row only when a rule forbids the operation, so no row is the
        // normal answer for an allowed one and is reported with full utilization, 100.
        if (rc == DB_NO_DATA) {
            isOperationAllowed = true;
            if (utilization) *utilization = 100;
        } else if (rc != DB_SUCCESS) {
            return rc;
        }
        return f.end(0);
    }

    // The walk: one rule query per level, the matching rule with the
    // smallest utilization deciding.
    const std::string match = matchText({opType, daysOfWeek, timeOfDay, currentTime});
    // Asks one level and records the outcome in the caller's variables. Rows are ordered by
    // utilization and only the first is read, so of two matching rules with 70 and 30 the one with
    // 30 counts. No match becomes DB_SUCCESS, which lets the walk treat any other code as a real
    // failure.
    auto query = [&](OpwindowRuleLevel at, const std::string& where) -> int {
        RuleTable t(f.name(), f.tran());
        // Passed as an argument and not as the format, because the text is already complete and
        // must not be formatted a second time.
        t.setWhere("%s", where.c_str());
        t.setOrderBy("utilization");
        int rc = f.fetchOnce(t, [&](const APP_OpWindowRule_t& r) {
            isOperationAllowed = false;
            level = at;
            if (utilization) *utilization = widened(r.utilization);
        });
        if (rc == DB_NO_DATA) {
            isOperationAllowed = true;
            if (utilization) *utilization = 100;
            return DB_SUCCESS;
        }
        return rc;
    };
    const unsigned int inst = static_cast<unsigned int>(instanceId), set = static_cast<unsigned int>(backupsetId),
                       sub = static_cast<unsigned int>(subclientId);
    // Limits a query to rules set on the agent itself; without it a rule of one instance or
    // subclient would apply to everything under the agent.
    const std::string agentTail = " AND instanceId = 0 AND backupsetId = 0 AND subclientId = 0";
    // This agent type is not part of the walk: only its own rules count, no ignore property is
    // read, and ignoreOrvaneRules keeps the value the caller passed.
    if (appTypeId == 1000) {
        int rc = query(OPWINDOW_LEVEL_AGENT_TYPE_1000,
                       platform::format("clientId = %lu AND appTypeId = %lu AND ", clientId, appTypeId) + match +
                           agentTail);
        return rc != DB_SUCCESS ? rc : f.end(0);
    }
    // Evaluated again before each higher level: the walk goes on only while no rule has matched
    // and no entity so far ignores the rules above it. Without the second test a later query that
    // finds nothing would set isOperationAllowed back to true.
    auto open = [&] { return !ignoreOrvaneRules && isOperationAllowed; };
    int rc = DB_SUCCESS;
    if (subclientId != 0) {
        rc = query(OPWINDOW_LEVEL_SUBCLIENT, platform::format("subclientId = %u AND ", sub) + match + " ");
        if (rc != DB_SUCCESS) return rc;
    }
    // Reset only here because the subclient's own rules apply whatever the flag says. From this
    // point the flag carries the result of the property reads, not the caller's old value.
    ignoreOrvaneRules = false;
    Subclient(static_cast<unsigned long>(static_cast<long>(subclientId))).getIgnoreOrvaneOperationRules(ignoreOrvaneRules, nullptr);
    if (open() && backupsetId != 0) {
        rc = query(OPWINDOW_LEVEL_BACKUP_SET,
                   platform::format("backupSetId = %u AND ", set) + match + "  AND subclientId = 0 ");
        if (rc != DB_SUCCESS) return rc;
    }
    // The property is read after the level's own query, so a backup set that ignores higher rules
    // still obeys its own. Once the flag is true the later reads are skipped, so a higher entity
    // with the property off cannot reopen the walk.
    if (!ignoreOrvaneRules)
        BackupSet(static_cast<unsigned long>(static_cast<long>(backupsetId))).getIgnoreOrvaneOperationRules(ignoreOrvaneRules, nullptr);
    if (open() && instanceId != 0) {
        rc = query(OPWINDOW_LEVEL_INSTANCE,
                   platform::format("clientId = %lu AND appTypeId = %lu AND instanceId = %u AND ", clientId,
                                    appTypeId, inst) +
                       match + " AND backupsetId = 0 AND subclientId = 0 ");
        if (rc != DB_SUCCESS) return rc;
    }
    if (!ignoreOrvaneRules)
        Instance(static_cast<unsigned long>(static_cast<long>(instanceId))).getIgnoreOrvaneOperationRules(ignoreOrvaneRules, nullptr);
    if (open() && appTypeId != 0) {
        rc = query(OPWINDOW_LEVEL_AGENT_TYPE,
                   platform::format("clientId = %lu AND appTypeId = %lu AND ", clientId, appTypeId) + match +
                       agentTail);
        if (rc != DB_SUCCESS) return rc;
    }
    if (!ignoreOrvaneRules) KRApplicationType(clientId, appTypeId).getIgnoreOrvaneOperationRules(ignoreOrvaneRules, nullptr);
    if (open() && clientId != 0) {
        rc = query(OPWINDOW_LEVEL_CLIENT, platform::format("clientId = %lu AND appTypeId = 0 AND ", clientId) + match + " ");
        if (rc != DB_SUCCESS) return rc;
    }
    if (!ignoreOrvaneRules) ClientProperties(clientId).getIgnoreOrvaneOperationRules(ignoreOrvaneRules, nullptr);
    // Covers all groups of the client in one query: for a client in groups 3 and 5, the matching
    // rule with the smallest utilization of either group decides.
    if (open() && clientId != 0) {
        rc = query(OPWINDOW_LEVEL_CLIENT_GROUP,
                   platform::format("clientGroupId IN (SELECT clientGroupId From App_ClientGroupAssoc where clientId "
                                    "= %lu) AND appTypeId = 0 AND ",
                                    clientId) +
                       match + " ");
        if (rc != DB_SUCCESS) return rc;
    }
    // Asked last, so a schedule policy's rule counts only when no entity level matched and none of
    // them stopped the walk. The value is signed, and 0 or a negative number means no policy.
    if (open() && schedulePolicyId > 0) {
        rc = query(OPWINDOW_LEVEL_SCHEDULE_POLICY,
                   platform::format("schedulePolicyId = %lu AND ", static_cast<unsigned long>(schedulePolicyId)) +
                       match + agentTail);
        if (rc != DB_SUCCESS) return rc;
    }
    return f.end(0);
}

// Removes every row with this id, which for a rule with several windows is all of them. An id that
// does not exist is not an error: the call still commits and returns that result.
unsigned int AdaptersInterfaceDB::deleteOpRules(unsigned long ruleId, void* tran) {
    std::string err;
    return OperationFrame::run("AdaptersInterfaceDB::deleteOpRules", tran, err, FrameOptions().writes().level(3).success(nullptr),
                               [&](OperationFrame& f) -> unsigned int {
        if (int rc = f.begin()) return rc;
        RuleTable t(f.name(), f.tran());
        t.setWhere("( id = %lu)", ruleId);
        int rc = t.rowDelete(&err);
        if (rc != DB_SUCCESS && rc != DB_NO_DATA) return rc;
        rc = f.commit();
        f.trace("deleted ruleId [%d] successfully", static_cast<int>(ruleId));
        return rc;
    });
}

// Gives the client's current day of week, seconds after midnight and the start of its day. The
// batch converts the present UTC time with the client's zone; a row with year 0 means it had none,
// and the server's clock is used instead.
unsigned int AdaptersInterfaceDB::GetUTCToClientLocalTime(unsigned long clientId, unsigned long& dayOfWeek,
                                                          unsigned long& timeOfDay, unsigned long& localMidnight,
                                                          void* tran) {
    std::string err;
    OperationFrame f("AdaptersInterfaceDB::GetUTCToClientLocalTime", tran, err,
                     FrameOptions().level(7).hint6().success(kCompletedNoPeriod));
    f.enter("called with parameter clientId [%d]", static_cast<int>(clientId));
    if (int rc = f.begin()) return rc;

    const time_t now = time(nullptr);
    CursorWrapper<AppGetUTCToClientLocal, AppGetUTCToClientLocal_t> c(f.name(), f.tran(), CURSOR);
    c.setQueryParams("UTCTime_in = %lu AND clientId_in = %lu", static_cast<unsigned long>(now), clientId);
    // The batch takes the time as 32-bit seconds, as the database keeps it.
    c.getCursor()->setValues(static_cast<int>(now), static_cast<int>(clientId));
    int rc = f.fetchOnce(c, [&](const AppGetUTCToClientLocal_t& r) {
        if (r.year != 0) {
            dayOfWeek = widened(r.weekday);
            // Seconds after the client's midnight, the unit of a rule's startTime and endTime:
            // 14:30:15 gives 50400 + 1800 + 15 = 52215.
            timeOfDay = widened(r.hour * 3600 + r.minute * 60 + r.second);
            // The client's date read as a standard-time date of the server's zone.
            std::tm local{};
            // std::tm counts years from 1900 and months from 0, so March 2024 becomes 124 and 2.
            // The hour, minute and second stay 0 from the initialization, which makes this the
            // start of the day.
            local.tm_year = r.year - 1900;
            local.tm_mon = r.month - 1;
            local.tm_mday = r.day;
            local.tm_isdst = 0;
            localMidnight = static_cast<unsigned long>(mktime(&local));
            return;
        }
        // No zone for the client: the server's own local time, Saturday 0,
        // Sunday 1 ... Friday 6.
        time_t again = time(nullptr);
        std::tm local{};
        localtime_r(&again, &local);
        dayOfWeek = static_cast<unsigned long>((local.tm_wday + 1) % 7);
        timeOfDay = static_cast<unsigned long>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
        // The time fields are zeroed only after timeOfDay has been taken from them. tm_isdst keeps
        // what localtime_r found for the present moment, whereas the branch above fixes it at 0.
        local.tm_hour = 0;
        local.tm_min = 0;
        local.tm_sec = 0;
        localMidnight = static_cast<unsigned long>(mktime(&local));
    });
    // No row at all is not treated as a failure: day and time become 0, and localMidnight is left
    // as the caller passed it.
    if (rc == DB_NO_DATA) {
        dayOfWeek = 0;
        timeOfDay = 0;
    } else if (rc != DB_SUCCESS) {
        return rc;
    }
    return f.end(0);
}

// Answers whether any group of the client has the run-past property set. It first collects the
// client's group ids and then looks for one matching property row among them; a single group is
// enough.
unsigned int AdaptersInterfaceDB::jobsCanRunPastOperationWindowForClient(unsigned long clientId,
                                                                        bool& jobsCanRunPast, void* tran) {
    std::string err;
    OperationFrame f("AdaptersInterfaceDB::jobsCanRunPastOperationWindowForClient", tran, err,
                     FrameOptions().success(nullptr));
    jobsCanRunPast = false;
    if (int rc = f.begin()) return rc;

    // A failing read ends the list of groups there; the property is looked
    // up for the groups read so far.
    APP_ClientGroupAssoc groups(nullptr);
    groups.setWhere("clientId = %lu ", clientId);
    std::string ids;
    int rowCount = 0;
    f.getNextRows(groups, rowCount, [&](const APP_ClientGroupAssoc_t& r) {
        ids += std::to_string(r.clientGroupId) + " ,";
    });
    // Must come before the resize: with an empty text, size() - 2 would wrap around to a huge
    // length. An empty IN list would not be valid SQL either. A client without groups keeps the
    // answer false.
    if (ids.empty()) return 0;
    // Cuts the two characters of the last separator: groups 3 and 5 give "3 ,5 ," and then "3 ,5".
    ids.resize(ids.size() - 2);
    APP_ComponentProp props(nullptr);
    props.setWhere("componentId IN (%s) AND componentType = %lu AND propertyTypeId = %lu AND dataType = %d AND "
                   "longVal = 1 and modified = 0",
                   ids.c_str(), 8ul, 1038ul, 2);
    // Only the existence of a row matters, so the callback reads nothing from it. Any result other
    // than DB_SUCCESS leaves jobsCanRunPast false.
    if (f.fetchOnce(props, [](const APP_ComponentProp_t&) {}) == DB_SUCCESS) {
        jobsCanRunPast = true;
        f.commit();
        f.trace("clientId [%d].", static_cast<int>(clientId));
    }
    return 0;
}

// Converts a database timestamp to seconds since 1970, reading it as local time of the server's
// zone. The fraction of a second is dropped, and mktime gives -1 for a time it cannot represent.
long getUnixTime(TIMESTAMP_STRUCT& timestamp) {
    std::tm t{};
    t.tm_year = timestamp.year - 1900;
    t.tm_mon = timestamp.month - 1;
    t.tm_mday = timestamp.day;
    t.tm_hour = timestamp.hour;
    t.tm_min = timestamp.minute;
    t.tm_sec = timestamp.second;
    // Forces the standard-time reading, as for the client's midnight above. A time on a summer
    // date is thus taken as standard time, which in a zone one hour ahead in summer is an hour
    // later than the same wall-clock time; a negative value would let mktime choose.
    t.tm_isdst = 0;
    return static_cast<long>(mktime(&t));
}
