// A subclient's effective content and filters (initContent) and whether it
// keeps local content (IsLocalContentEnabled). The stored rows of the
// subclient and of its subclient policy come from one cursor over
// APP_ScFilterFile; the pseudo entries, the agent type's global exclusion
// filters (global parameters, one value each, entries joined by
// prop_delimiter and escaped as transform_string_encode escapes them) and
// the company's filters (procedure AppGetCompanyGlobalFilter) follow.
// The configuration objects answer as of the caller's reference time; the
// stored rows as of the time in force (the backup set's dirty mark minus
// one when it is set).
#include "entities/instances/SCInterfaceDB.h"

#include "foundation/AppConstants.h"
#include "applib/KRClient.h"
#include "applib/KRDate.h"
#include "applib/KRGlobalParam.h"
#include "applib/Win2KFsSubclientConfiguration.h"
#include "entities/clients/GlobalParamInterfaceDB.h"
#include "entities/instances/SubclientReads.h"
#include "event/EvDebug.h"
#include "foundation/BasicConversion.h"
#include "foundation/ContentCallBack.h"
#include "foundation/MessageFields.h"
#include "foundation/OperationFrame.h"
#include "foundation/StringParser.h"
#include "foundation/StringTransform.h"
#include "foundation/TableWrapper.h"
#include "foundation/utilities.h"

#include "Db/Proc/AppGetCompanyGlobalFilter.h"
#include "Db/Tbl/APP_Application.h"
#include "Db/Tbl/APP_ScFilterFile.h"

#include <cstdlib>
#include <string>

namespace {

// Feeds a callback with the entries that make up a subclient's content, one call per entry.
// initContent first settles the switches (time in force, policy, plan, system state, policy
// filters), since these choose the query and steer its row handler. Stored rows then go out first,
// followed by pseudo entries, global filters and company filters, all through one lambda.
// IsLocalContentEnabled takes part in deciding whether a policy is looked up at all. Entries are
// handed over while reading goes on, so a later failure can return its code after some have
// already been delivered.
const char* const kUseLocalContent = "Use Local Content";
const int kContentType = 1;
const int kGlobalFilterType = 13;
const int kOwnContentForHB = 18;
const int kCompanyEntityType = 7;

const char* upper(bool b) { return b ? "TRUE" : "FALSE"; }

// The global parameter that holds an agent type's exclusion filters; null
// for none. Agent type 38 depends on the client's operating system.
const char* exclusionParameter(unsigned long appType, unsigned long clientId) {
    static const struct {
        unsigned long appType;
        const char* parameter;
    } table[] = {
        {1, "Windows FS Exclude Filters"},        {11, "Windows FS Exclude Filters"},
        {33, "Windows FS Exclude Filters"},       {34, "Windows FS Exclude Filters"},
        {42, "Windows FS Exclude Filters"},       {43, "Windows FS Exclude Filters"},
        {91, "Windows FS Exclude Filters"},       {93, "Windows FS Exclude Filters"},
        {8, "Exchange Mailbox Exclude Filters"},  {14, "Exchange Mailbox Exclude Filters"},
        {54, "Exchange Mailbox Exclude Filters"}, {10, "Netware FS Exclude Filters"},
        {12, "Netware FS Exclude Filters"},       {13, "NAS Agent Exclude Filters"},
        {17, "Unix FS Exclude Filters"},          {18, "Unix FS Exclude Filters"},
        {19, "Unix FS Exclude Filters"},          {20, "Unix FS Exclude Filters"},
        {21, "Unix FS Exclude Filters"},          {29, "Unix FS Exclude Filters"},
        {36, "Unix FS Exclude Filters"},          {63, "Unix FS Exclude Filters"},
        {64, "Unix FS Exclude Filters"},          {74, "Unix FS Exclude Filters"},
        {86, "Unix FS Exclude Filters"},          {45, "Exchange Lossmire Exclude Filters"},
        {56, "Exchange Lossmire Exclude Filters"}, {57, "Exchange Lossmire Exclude Filters"},
        {82, "Exchange Lossmire Exclude Filters"}, {58, "FSDM Exclude Filters"},
        {106, "Virtual Server Exclude Filters"},  {107, "WBA Exclude Filters"},
    };
    // Handled ahead of the table because it needs a client lookup. osId starts at 0, so a lookup
    // that sets nothing ends in null.
    if (appType == 38) {
        int osId = 0;
        KRClient(clientId).getOperatingSystemId(osId, nullptr);
        if (osId == 49) return "OpenVMS Exclude Filters";
        if (osId == 118) return "IBM i FS Exclude Filters";
        return nullptr;
    }
    // For example 17 gives the Unix FS parameter; a type that is not listed, such as 2, gives null
    // and so no agent filters.
    for (const auto& entry : table)
        if (entry.appType == appType) return entry.parameter;
    return nullptr;
}

// Hands each entry of a delimited, escaped filter list to `each` decoded
// (an empty text has none; empty entries between delimiters are kept).
template <class Each>
void forEachFilter(const std::string& joined, Each&& each) {
    StringParser parser(joined, prop_delimiter);
    // Each piece is a copy because decoding rewrites it in place. Splitting comes before decoding,
    // so a delimiter that was escaped inside an entry does not cut it in two.
    for (std::string piece : parser.getComponents()) {
        transform_string_decode(piece, ' ', '+');
        each(piece);
    }
}

}  // namespace

bool IsLocalContentEnabled(int subclientId, long /*refTime*/, void* tran) {
    std::string err;
    // The read runs on the caller's transaction as passed (none: no
    // transaction is started); nothing is committed.
    OperationFrame f("IsLocalContentEnabled", tran, err,
                     FrameOptions().noGuard().end(FrameEnd::NoCommit).success(nullptr));
    bool found = false;
    std::string value;
    int rc = subclient::readCurrentProperty(f, static_cast<unsigned long>(subclientId), kUseLocalContent, found,
                                            value);
    if (rc != 0) {
        // A failed read must not pass for "local content": the policy's
        // content would silently be dropped.
        f.error("Could not read [%s] of subclient [%d], error [%d]: [%s]. Local content is taken as off.",
                kUseLocalContent, subclientId, rc, err.c_str());
        return false;
    }
    // The number decides, not the mere presence of the property: 1 gives true, while 0, an empty
    // text or text that does not start with a number gives false.
    return found && std::strtol(value.c_str(), nullptr, 10) != 0;
}

unsigned int SCInterfaceDB::initContent(unsigned long subclientId, long refTime, std::string& err,
                                        ContentCallBack* sink, void* tran, bool includeSCPFilter, int contentType,
                                        bool isFromHB) {
    // The frame is a plain object here, so the body runs once. A repeated run would deliver
    // entries to the sink a second time.
    OperationFrame f("SCInterfaceDB::initContent", tran, err, FrameOptions().level(2).success(kCompletedNoPeriod));
    f.enter("called with subclientId [%d], refTime [%d], includeSCPFilter [%s], isFromHB[%s], contentType [%d]",
            static_cast<int>(subclientId), static_cast<int>(refTime), trueFalse(includeSCPFilter),
            trueFalse(isFromHB), contentType);
    const int id = static_cast<int>(subclientId);
    bool usesPolicyFilters = true, systemState = false, deleted = false, decoupled = false, ocs = false;
    KRDate date(refTime);
    if (int rc = f.begin()) return rc;
    f.guard()->setHint(6);

    // The time in force: just before the backup set's dirty mark when one is set.
    {
        bool found = false;
        std::string mark;
        if (int rc = subclient::readDirtyMark(f, subclientId, found, mark)) return rc;
        if (found) {
            BasicConversion::fromString(refTime, mark);
            // Rows created at the mark itself are left out: a mark of 1000 gives 999, and the
            // query asks for created up to 999. A mark of 0 stays 0, which selects the current
            // rows.
            if (refTime > 0) --refTime;
        }
    }
    f.guard()->setHint(refTime != 0 ? 6 : 0);

    Win2KFsSubclientConfiguration conf(subclientId);
    conf.setRefTime(date);
    if (int rc = conf.isDeleted(deleted, tran)) return rc;
    if (int rc = conf.isUseSCPFilters(usesPolicyFilters, tran)) return rc;
    if (int rc = conf.getDecoupleSCPcontent(decoupled, tran)) return rc;
    // Either switch turns the policy's filters off, but a plan may turn them on again further
    // down, so the order of the two steps matters.
    if (!usesPolicyFilters || decoupled) includeSCPFilter = false;
    if (int rc = conf.isSystemState(systemState, tran)) return rc;
    if (int rc = conf.isOCSEnabled(ocs, tran)) return rc;
    // When the current state is asked for, a deleted subclient's own settings bring in no pseudo
    // entries; a past time keeps them.
    if (refTime == 0 && deleted) systemState = ocs = false;
    f.traceAt(2, "Subclient [%s] SCPFilters, [%s] System state, has OCS property [%s]",
              includeSCPFilter ? "includes" : "does not include", systemState ? "includes" : "does not include",
              ocs ? "enabled" : "disabled");

    unsigned long clientId = 0, appType = 0;
    {
        TableWrapper<APP_Application, APP_Application_t> t(f.name(), f.tran());
        t.setWhere("id = %lu ", subclientId);
        int rc = f.fetchOnce(t, [&](const APP_Application_t& r) {
            clientId = static_cast<unsigned long>(r.clientId);
            appType = static_cast<unsigned long>(r.appTypeId);
        });
        if (rc != 0 && rc != DB_NO_DATA) return rc;
    }
    if (sink) sink->SetCaseSensitive(IsUnixTypeFS(appType) || appType == 81);
    const auto deliver = [sink](unsigned long type, const std::string& text) {
        if (sink) sink->initContentCallback(type, text);
    };

    KRGlobalParam globals;
    // The subclient's property is read only when the global setting allows local content. If both
    // hold, policyId stays 0 and no policy rows, policy system state or policy filters come in.
    const bool localContent =
        globals.isSubclientLocalContentAllowed(tran) && IsLocalContentEnabled(id, refTime, tran);
    unsigned long policyId = 0;
    if (localContent) {
        f.traceAt(3, "Using local content. Skipping SCP fetch.");
    } else {
        bool found = false;
        std::string value;
        if (int rc = subclient::readCurrentProperty(f, subclientId, Subclient::kAssociatedPolicy, found, value))
            return rc;
        if (found) BasicConversion::fromString(policyId, value);
    }

    bool isDefault = false;
    int planId = 0;
    conf.isDefaultSubclient(isDefault, tran);
    // A failed plan lookup counts as no plan, which skips the three plan rules below.
    if (conf.getPlanID(planId, tran) != 0) planId = 0;
    f.traceAt(3, "Subclient Assoc Plan Id[%d] IsDefault : [%d]", planId, isDefault ? 1 : 0);
    if (policyId != 0 && planId > 0) {
        f.traceAt(1, "Using system state and filter properties from Subclient Policy[%d] for subclient[%d]",
                  static_cast<int>(policyId), id);
        Win2KFsSubclientConfiguration policy(policyId);
        policy.setRefTime(date);
        // Passing the same variable replaces the subclient's own system state with the policy's; a
        // failed read ends the call instead of going on with an uncertain value.
        if (int rc = policy.isSystemState(systemState, tran)) {
            f.traceAt(1, "Failed to get system state property for subclient policy. Error = [%d]", rc);
            return rc;
        }
    }
    // Comes after the policy's answer and overrules it: with plan 7, a policy that says true and a
    // non-default subclient, systemState ends as false.
    if (planId > 0 && !isDefault) {
        f.traceAt(2, "Sublient[%d](Plan Id[%d]) is not default subclient. Setting system state to false", id,
                  planId);
        systemState = false;
    }
    // Overrules the earlier switch-off: with plan 7 and policy 12 the policy's filters pass even
    // when the subclient's own setting excludes them. When decoupled, the policy's rows are still
    // not queried.
    if (planId > 0 && policyId != 0 && !localContent) includeSCPFilter = true;

    // The stored rows of the subclient, and of its policy unless the content
    // is decoupled from it.
    {
        const bool policyRows = policyId != 0 && !decoupled;
        // A contentType of 0 adds no clause and so selects all types; 1 adds AND type = 1.
        const std::string typeClause = contentType != 0 ? "AND type = " + std::to_string(contentType) : "";
        const int at = static_cast<int>(refTime);
        TableWrapper<APP_ScFilterFile, APP_ScFilterFile_t> t(f.name(), f.tran());
        // A row with modified 0 is in force. For a past time the row must have been created by
        // then and not yet replaced: created 100 and modified 200 is found at 150, but not at 200
        // and not with refTime 0.
        if (refTime == 0 && !policyRows)
            t.setWhere("componentNameId = %lu AND modified = 0 %s", subclientId, typeClause.c_str());
        else if (refTime == 0)
            t.setWhere("componentNameId IN ( %lu , %lu) AND modified = 0 %s", subclientId, policyId,
                       typeClause.c_str());
        else if (!policyRows)
            t.setWhere("componentNameId = %lu AND ( created <= %d AND \t\t\t\t\t\t\t\t( modified = 0 OR modified > "
                       "%d )) %s",
                       subclientId, at, at, typeClause.c_str());
        else
            t.setWhere("componentNameId IN ( %lu , %lu) AND ( created <= %d AND \t\t\t\t\t\t\t\t( modified = 0 OR "
                       "modified > %d )) %s",
                       subclientId, policyId, at, at, typeClause.c_str());
        int rc = f.fetchAll(t, [&](const APP_ScFilterFile_t& r) {
            const unsigned long owner = static_cast<unsigned long>(r.componentNameId);
            // Drops only the policy's non-content rows when its filters are off. With policy 12, a
            // type 2 row of 12 is skipped, while a type 1 row of 12 and any row of the subclient
            // itself pass.
            if (!(r.type == kContentType || includeSCPFilter || owner != policyId)) return;
            int type = r.type;
            // Lets the sink tell the subclient's own content from the policy's: with isFromHB and
            // a policy, own rows of type 1 go out as 18 and the policy's stay 1.
            if (type == kContentType && owner == subclientId && isFromHB && policyId != 0) type = kOwnContentForHB;
            const std::string path = r.fileName ? r.fileName : "";
            deliver(static_cast<unsigned long>(type), path);
            f.traceAt(5, "Found [%s] (Type [%d]) : [%s]", type == kContentType ? "Content" : "Filter", type,
                      path.c_str());
        });
        if (rc != 0) return rc;
    }
    if (systemState) {
        unsigned long release = 0;
        // An unreadable release counts as 0, so the entries are left out rather than offered to a
        // client whose release is unknown. Release 12 is the first to get them.
        if (KRClient(clientId).getReleaseId(release, tran) != 0) release = 0;
        if (release > 11) {
            deliver(kContentType, "[System State]");
            deliver(kContentType, "[System State BCD]");
        }
    }
    if (ocs) {
        unsigned long release = 0;
        if (KRClient(clientId).getReleaseId(release, tran) != 0) release = 0;
        // The limit is one higher than for system state: release 12 gets no such entry, 13 does.
        if (release > 12) deliver(kContentType, "[OCS]");
    }

    // Only 0 (everything) and 13 go on to the filter lists; a call for type 1, say, ends here.
    if (contentType != 0 && contentType != kGlobalFilterType) return f.end(0);

    f.traceAt(2, "Checking for Global Filters");
    bool followsCentral = false;
    conf.isUseHBSettingForGlobalFilters(followsCentral, tran);
    f.traceAt(2, "Prop[%s]\tfor subClient[%d] returns [%s]", "use hb setting for global filters", id,
              followsCentral ? "true" : "false");
    bool globalFilters = false, companyFilters = false;
    // When the central setting is followed, company filters are on whatever the global parameter
    // says; otherwise both follow the subclient's own switch.
    if (followsCentral) {
        std::string value;
        globals.getProperty("Use Global Filters for all Subclients", value, tran);
        globalFilters = value == "1";
        companyFilters = true;
    } else {
        conf.isUseGlobalFilters(globalFilters, tran);
        companyFilters = globalFilters;
        f.traceAt(2, "Prop[%s]\tfor subClient[%d] returns [%s]", "use global filters", id,
                  globalFilters ? "true" : "false");
    }
    f.traceAt(5, "Use global filters:[%s]", upper(globalFilters));
    f.traceAt(5, "Use Company global filters:[%s] for subclient id[%d]", upper(companyFilters), id);

    if (globalFilters) {
        GlobalParamInterfaceDB params;
        const char* const zorbName = "Use ZORB Global Filters";
        std::string value;
        // Unlike the switch above, these parameters are read as of refTime, which may by now be
        // the adjusted time in force.
        params.getProperty(zorbName, value, err, refTime, tran);
        const bool zorb = value == "1";
        f.traceAt(5, "%s[%s]", zorbName, upper(zorb));
        std::string filters, twins;
        if (const char* parameter = exclusionParameter(appType, clientId)) {
            params.getProperty(parameter, filters, err, refTime, tran);
            if (zorb) params.getProperty(std::string("CN_") + parameter, twins, err, refTime, tran);
        }
        forEachFilter(filters, [&](const std::string& filter) {
            f.traceAt(5, "Found Global Filter : [%s]", filter.c_str());
            deliver(kGlobalFilterType, filter);
        });
        if (!twins.empty())
            forEachFilter(twins, [&](const std::string& filter) {
                f.traceAt(5, "Found Zorb Global Filter : [%s]", filter.c_str());
                deliver(kGlobalFilterType, filter);
            });
    }

    if (companyFilters) {
        // The procedure binding is used directly: open, one fetch, close.
        AppGetCompanyGlobalFilter proc(f.tran());
        proc.setValues(id, kCompanyEntityType, static_cast<int>(appType));
        SideRead read(f.name(), f.tran());
        const int fetched = read.fetchOnce(proc, [&](const AppGetCompanyGlobalFilter_t& r) {
            // A row is used only when it has a text and error code 0; otherwise the reason is
            // traced and the call goes on without company filters.
            if (r.o_filterStr && r.o_errorCode == 0) {
                forEachFilter(r.o_filterStr, [&](const std::string& filter) {
                    f.traceAt(5, "Found company Global Filter : [%s] for subclientid[%d], application type[%d]",
                              filter.c_str(), id, static_cast<int>(appType));
                    deliver(kGlobalFilterType, filter);
                });
            } else {
                f.traceAt(5,
                          "AppGetCompanyGlobalFilter did not return filter for subclientid[%d], application type[%d], "
                          "error code[%d], errorMessage[%s]",
                          id, static_cast<int>(appType), r.o_errorCode, r.o_errorMessage ? r.o_errorMessage : "");
            }
        });
        // The failed step decides what counts as an error. Failing to open or close ends the call
        // with that code, while a procedure that answers no row is logged and the call still ends
        // with 0.
        switch (read.failedStep()) {
            case OperationFrame::ReadStep::Open:
                return fetched;
            case OperationFrame::ReadStep::Close:
                EvDebug::Debug(f.name(), "Error in close cursor of AppGetCompanyGlobalFilter, error code [%d].",
                               fetched);
                return fetched;
            default:
                if (fetched == DB_NO_DATA)
                    EvDebug::Debug(f.name(), "Error in AppGetCompanyGlobalFilter, subclientid[%d], application "
                                             "type[%d], error code[%d].",
                                   id, static_cast<int>(appType), fetched);
                break;
        }
    }
    return f.end(0);
}
