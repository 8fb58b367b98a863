// Job error decision rules of the main facade: the merged list that applies
// to a client and an agent type (the client's own rules, its client groups',
// the Orvane's), and the per-owner read and replace. The rows hold serialised
// App::JobErrorDecisionRuleList texts without a declaration; every reader
// puts the UTF-16 declaration in front before it parses one. Every filter
// carries numbers only.
#include "applib/KRClient.h"
#include "catalog/AdaptersInterfaceDB.h"
#include "db/layer/DBtran.h"
#include "event/EvDebug.h"
#include "foundation/OperationFrame.h"
#include "foundation/StringTransform.h"
#include "foundation/TableWrapper.h"
#include "xmlmsg/Messages.h"

#include "Db/Tbl/APP_AppTypeGroup.h"
#include "Db/Tbl/APP_AppTypeGroupAssoc.h"
#include "Db/Tbl/APP_ClientGroupAssoc.h"
#include "Db/Tbl/APP_JobErrorDecisionRule.h"
#include "Db/Tbl/APP_wLAType.h"
#include "Db/Tbl/simOperatingSystem.h"

#include <list>
#include <string>
#include <vector>

namespace {

using RuleTable = TableWrapper<APP_JobErrorDecisionRule, APP_JobErrorDecisionRule_t>;

constexpr const char* kDeclaration = "<?xml version='1.0' encoding='UTF-16' standalone='no' ?>";

// Entity types: owners, and the targets of a row.
constexpr int kOrvane = 1;
// Owner types and target types share one number space, but they go into different columns: 1, 3
// and 28 into EntityType, and 4, 78, 79 and 161 into AppEntityType.
constexpr int kClient = 3;
constexpr int kClientGroup = 28;
constexpr int kAgentType = 4;
constexpr int kAgentTypeGroup = 78;
// Only the merged lookup filters on this value. The per-owner read gives it no branch of its own,
// so a row of this type comes back with its type but without an id or a name.
constexpr int kAgentTypeAsked = 79;
constexpr int kOperatingSystem = 161;
// The merged lookup uses this fixed id for its last level. The per-owner read and the replace take
// the Orvane's id from the entity they are given.
constexpr int kOrvaneOwnerId = 2;
// The agent type whose rules follow the client's operating system.
constexpr unsigned long kProxyAgentType = 38;

// Field ids (the message library's addresses: index, number, id).
namespace GE {  // KrEntities::GenericEntity
// A field has an index and a number besides its id, and the calls differ in which they want: isSet
// takes the index, getint64 the number, and the setters both. The client id has index 17 and
// number 47, so it is tested with 17, read with 47 and set with 17, 47.
constexpr unsigned long kType = 12041062, kOrvaneId = 1107017, kClientId = 2438726, kGroupId = 9057711,
                        kAppId = 12057227, kAppName = 11169868, kAppGroupId = 16646809, kAppGroupName = 9046153;
}
namespace OS {  // KrEntities::OperatingSystemEntity
constexpr unsigned long kType = 12041062, kId = 3419647, kName = 14903951;
}
namespace RL {  // App::JobErrorDecisionRuleList
constexpr unsigned long kRules = 8248762, kThresholds = 5757865;
}
constexpr unsigned long kEnabled = 8442551;  // rule (7), threshold (6), element (3)
constexpr unsigned long kEntity = 1020647;   // rule (5/8), threshold (8)
namespace WL {  // App::WlaLevelJobErrorDecisionRule(List)
// An id has a meaning only together with the class tag passed beside it: 8248762 is the rule list
// inside an element here, and the list of rules under RL.
constexpr unsigned long kTarget = 104102, kRuleList = 8248762, kOs = 1172199, kElements = 12833408;
}

// The tag must come from the object the field belongs to, so each object below gets its own, even
// when two fields share an id.
unsigned long classId(const CNMessageBase& m) { return m.getTagID(); }

// The enabled entries of `from` (a rule or threshold list field) appended to
// the same field of `into`, or set as it when `into` has none yet.
void mergeEnabled(App::JobErrorDecisionRuleList& into, App::JobErrorDecisionRuleList& from, int field,
                  unsigned long fieldId, int enabledField) {
    // Entries are appended without a comparison, so a rule found at two levels appears twice, and
    // the order of the calls is the order in the result. The one `field` argument serves as both
    // index and number, which works because these lists have them equal: 1 and 1 for rules, 2 and
    // 2 for thresholds.
    const unsigned long cid = classId(from);
    // A list missing from `from` leaves `into` as it was, so a field that no row supplies stays
    // unset in the result.
    if (!from.isSet(field, cid, fieldId)) return;
    std::vector<CNMessageBase> kept;
    for (CNMessageBase& entry : from.getlistobject(field, field, cid, fieldId)) {
        // The flag has a different number in each entry class, 7 in a rule and 6 in a threshold,
        // so the caller has to pass the one that matches the list.
        if (entry.getint64(enabledField, classId(entry), kEnabled) != 0) kept.push_back(entry);
    }
    // The first contribution sets the field and later ones extend it. If the first row has two
    // disabled rules and the second one enabled rule, the field is first set to an empty list and
    // then grows to one entry.
    if (into.isSet(field, classId(into), fieldId)) {
        auto& list = into.getlistobject(field, field, classId(into), fieldId, true);
        list.insert(list.end(), kept.begin(), kept.end());
    } else {
        into.setlistobject(field, field, &kept, classId(into), fieldId);
    }
}

// The rows of one owner and target, their enabled rules and thresholds
// appended to `result`. 0, a database code, or the message library's code
// for a stored text that does not parse (logged with the text).
int getJobErrorRulesHelper(OperationFrame& f, RuleTable& t, App::JobErrorDecisionRuleList& result, std::string& err,
                           int ownerId, int ownerType, int targetType, int targetId, int enabled) {
    (void)err;
    // Zero means no filter on the row's flag; another value must equal isEnabled. This flag covers
    // the whole row, while mergeEnabled tests each entry, so with 1 a rule must be enabled at both
    // levels to reach the result.
    if (enabled == 0)
        t.setWhere(" EntityId = %d and EntityType = %d and AppEntityType = %d  and AppTypeId = %d", ownerId,
                   ownerType, targetType, targetId);
    else
        t.setWhere(" EntityId = %d and EntityType = %d and AppEntityType = %d  and AppTypeId = %d and isEnabled = %d ",
                   ownerId, ownerType, targetType, targetId, enabled);
    return f.fetchAll(t, [&](const APP_JobErrorDecisionRule_t& r) -> int {
        // A null column becomes an empty string before it is joined, because a null pointer must
        // not be made into a std::string. The parser then gets the declaration alone.
        const std::string text = std::string(kDeclaration) + (r.decisionRule ? r.decisionRule : "");
        App::JobErrorDecisionRuleList stored;
        // One unreadable text gives up the whole lookup rather than only its row, so the caller
        // does not receive a merged list that lacks rules without notice.
        if (int rc = stored.unserialize(text)) {
            EvDebug::Error("getJobErrorRulesHelper", "Error in unserializing decision rules xml [%s]", text.c_str());
            return rc;
        }
        mergeEnabled(result, stored, 1, RL::kRules, 7);
        mergeEnabled(result, stored, 2, RL::kThresholds, 6);
        return 0;
    });
}

// One owner level: for agent type 38 the rows of each operating system;
// otherwise the agent type (as the lookup asks for it, 79, then as the
// replace stores it, 4), each of its groups and every agent type (78/0).
int getJobErrorRulesHelper2(OperationFrame& f, RuleTable& t, App::JobErrorDecisionRuleList& result, std::string& err,
                            int ownerId, int ownerType, unsigned long appType, std::list<int> groups,
                            std::list<int> systems, int enabled) {
    // For this type the agent type's own rows, its groups' rows and the 78/0 rows are not
    // consulted. An empty `systems` therefore adds nothing and still returns 0.
    if (appType == kProxyAgentType) {
        for (int os : systems)
            if (int rc = getJobErrorRulesHelper(f, t, result, err, ownerId, ownerType, kOperatingSystem, os, enabled))
                return rc;
        return 0;
    }
    const int type = static_cast<int>(appType);
    // The four steps run from the specific target to the general one, and their order is kept in
    // the merged list. For type 33 in groups 5 and 9 the targets are 79/33, 4/33, 78/5, 78/9 and
    // last 78/0.
    if (int rc = getJobErrorRulesHelper(f, t, result, err, ownerId, ownerType, kAgentTypeAsked, type, enabled))
        return rc;
    if (int rc = getJobErrorRulesHelper(f, t, result, err, ownerId, ownerType, kAgentType, type, enabled)) return rc;
    for (int g : groups)
        if (int rc = getJobErrorRulesHelper(f, t, result, err, ownerId, ownerType, kAgentTypeGroup, g, enabled))
            return rc;
    // This runs even when `groups` is empty, so an agent type that belongs to no group still gets
    // the rules meant for every type.
    return getJobErrorRulesHelper(f, t, result, err, ownerId, ownerType, kAgentTypeGroup, 0, enabled);
}

// The owner id of an owner entity by its type; false for another type.
bool ownerIdOf(const KrEntities::GenericEntity& owner, int type, int& id) {
    // On an unsupported type `id` is left untouched, so callers must test the result before they
    // use it in a filter. The three accepted types are also the ones the replace can write back as
    // an owner mark.
    const unsigned long cid = classId(owner);
    switch (type) {
        case kClientGroup: id = static_cast<int>(owner.getint64(73, cid, GE::kGroupId)); return true;
        case kOrvane: id = static_cast<int>(owner.getint64(1, cid, GE::kOrvaneId)); return true;
        case kClient: id = static_cast<int>(owner.getint64(47, cid, GE::kClientId)); return true;
        default: return false;
    }
}

}  // namespace

// Builds the list level by level: the client, then its client groups, then the Orvane.
// returnRulesTill names the last level wanted: 3 stops after the client, 28 after the groups, and
// another value such as 0 goes through all three. The output is cleared first and filled only
// after everything has succeeded, so a failure leaves it empty.
int AdaptersInterfaceDB::getJobErrorRules(const std::string& entityString, unsigned long appType,
                                          std::string& errorRules, int returnRulesTill) {
    errorRules.clear();
    std::string err;
    OperationFrame f("AdaptersInterfaceDB::getJobErrorRules", nullptr, err,
                     FrameOptions().trace(FrameTrace::EvDebugLvl).end(FrameEnd::NoCommit).success(nullptr));
    f.enter("called with parameters entityString [%s], appType [%ld], returnRulesTill [%d]", entityString.c_str(),
            static_cast<long>(appType), returnRulesTill);
    if (int rc = f.begin()) return rc;

    KrEntities::GenericEntity entity;
    // The caller's text is parsed as passed; the declaration is put in front of stored rows only.
    if (int rc = entity.unserialize(entityString)) {
        f.error("Error in unserializing entity string xml [%s]", entityString.c_str());
        return rc;
    }
    const unsigned long ecid = classId(entity);
    if (entity.getint64(0, ecid, GE::kType) != kClient) {
        f.error("Currently only supported entity is client");
        return 1;
    }
    const int clientId = static_cast<int>(entity.getint64(47, ecid, GE::kClientId));

    std::list<int> groups, systems;
    // The two ways of choosing targets exclude each other: this branch fills `systems` and leaves
    // `groups` empty, the other does the reverse, and getJobErrorRulesHelper2 reads only the one
    // that fits the type.
    if (appType == kProxyAgentType) {
        // Here the client id also decides which operating system is looked up, so its presence is
        // checked first instead of relying on the value read above.
        if (!entity.isSet(17, ecid, GE::kClientId)) {
            f.error("Error in ClientID is not set for proxy client entity string xml [%s]", entityString.c_str());
            return 1;
        }
        int os = 0;
        KRClient(static_cast<unsigned long>(static_cast<long>(clientId))).getOperatingSystemId(os, nullptr);
        // Only these two systems have rules for this agent type. With another id, or the initial
        // 0, the call succeeds with an empty string and reads no level, not even the client's.
        if (os != 118 && os != 49) return 0;
        systems.push_back(os);
    } else {
        // A failure to read the groups is returned, open included: the
        // rules of the groups would otherwise be left out unseen.
        TableWrapper<APP_AppTypeGroupAssoc, APP_AppTypeGroupAssoc_t> assoc(f.name(), f.tran());
        assoc.setWhere(" appTypeId = %lu and typeOfGroup = %d ", appType, 0);
        // The message is meant for this one fetch. It is removed right after it and before the
        // result is tested, so the later rule fetches on the same frame do not report with it.
        f.options().fetchError("error while fetching cursor [%s]");
        int rc = f.fetchAll(assoc, [&](const APP_AppTypeGroupAssoc_t& r) { groups.push_back(r.appGroupId); });
        f.options().fetchErrorLine = nullptr;
        if (rc != 0) return rc;
    }

    // One table object serves all the levels. That works because getJobErrorRulesHelper sets a
    // complete filter before each fetch and finishes the fetch before the next one starts.
    RuleTable t(f.name(), f.tran());
    App::JobErrorDecisionRuleList result;
    if (int rc = getJobErrorRulesHelper2(f, t, result, err, clientId, kClient, appType, groups, systems, 1)) return rc;

    if (returnRulesTill != kClient) {
        // The memberships need a table object of their own: the callback runs rule fetches on `t`
        // while this cursor is still being read. Each group found adds its rules in the order the
        // memberships arrive.
        APP_ClientGroupAssoc memberships(nullptr);
        memberships.setWhere("clientId = %d", clientId);
        int rowCount = 0;
        int rc = f.getNextRows(memberships, rowCount, [&](const APP_ClientGroupAssoc_t& r) {
            return getJobErrorRulesHelper2(f, t, result, err, r.clientGroupId, kClientGroup, appType, groups,
                                           systems, 1);
        });
        if (rc != 0) {
            f.error("Failed to get Client Group for Client  [%d]. Error [%d ...\n%s].", clientId, rc,
                    memberships.getErrorStr(rc));
            return rc;
        }
    }
    // Both values are excluded because a caller who asked to stop at the client must not get the
    // Orvane's rules either.
    if (returnRulesTill != kClient && returnRulesTill != kClientGroup) {
        if (int rc = getJobErrorRulesHelper2(f, t, result, err, kOrvaneOwnerId, kOrvane, appType, groups, systems, 1))
            return rc;
    }

    std::string text;
    // A result without rules is serialised too, so an empty match gives the text of an empty list
    // here, whereas the per-owner read gives an empty string. The local `text` keeps a failed
    // attempt out of the caller's output.
    if (int rc = result.serialize(text, false)) {
        f.error("Error in serializing error rules xml [%s]", text.c_str());
        return rc;
    }
    errorRules = text;
    f.trace("completed successfully errorRules[%s].", errorRules.c_str());
    return 0;
}

// Returns one element per stored row of a single owner, without merging in other levels. Disabled
// rows and disabled entries are included with their flags, since neither is filtered out here.
int AdaptersInterfaceDB::getJobErrorRules(const std::string& entityString, std::string& errorRules) {
    errorRules.clear();
    std::string err;
    OperationFrame f("AdaptersInterfaceDB::getJobErrorRules", nullptr, err,
                     FrameOptions().end(FrameEnd::NoCommit).success(nullptr).fetchError(
                         "error while fetching cursor [%s]"));
    if (int rc = f.begin()) return rc;

    KrEntities::GenericEntity owner;
    if (int rc = owner.unserialize(entityString)) {
        f.error("Error in unserializing entity string xml [%s]", entityString.c_str());
        return rc;
    }
    const int ownerType = static_cast<int>(owner.getint64(0, classId(owner), GE::kType));
    int ownerId = 0;
    // An unsupported owner type is logged and answered with 0 and an empty string, so the return
    // code alone does not tell it from an owner without rows.
    if (!ownerIdOf(owner, ownerType, ownerId)) {
        f.error("entity type is not supported [%d]", ownerType);
        return 0;
    }

    RuleTable t(f.name(), f.tran());
    // This is the same filter the replace deletes by, so what is read here is exactly the set of
    // rows a replace would remove.
    t.setWhere(" EntityId = %d and EntityType = %d ", ownerId, ownerType);
    std::vector<App::WlaLevelJobErrorDecisionRule> elements;
    int rc = f.fetchAll(t, [&](const APP_JobErrorDecisionRule_t& r) -> int {
        const std::string text = std::string(kDeclaration) + (r.decisionRule ? r.decisionRule : "");
        App::JobErrorDecisionRuleList rules;
        if (int prc = rules.unserialize(text)) {
            f.error("Error in unserializing decision rule string xml [%s]", text.c_str());
            return prc;
        }
        KrEntities::GenericEntity target;
        KrEntities::OperatingSystemEntity os;
        const unsigned long tcid = classId(target), ocid = classId(os);
        // The type is written for every row, including operating system rows, whose id goes into
        // the separate `os` entity below.
        target.setint64(0, 0, r.AppEntityType, tcid, GE::kType);
        // Names are looked up on a transaction object of the row's own,
        // never started; a name not found stays unset.
        DBtran rowTran(false);
        rowTran.setHint(2);
        // Anything but a found row counts as no name, a failed read included. Names are an extra
        // to the ids, so a lookup that fails costs the name and not the whole list.
        auto found = [&f](auto& b) {
            SideRead read(f.name());
            return read.getOneRow(b, [](const auto&) { return 0; }) == DB_SUCCESS;
        };
        if (r.AppEntityType == kAgentType) {
            target.setint64(14, 38, r.AppTypeId, tcid, GE::kAppId);
            APP_wLAType type(&rowTran);
            type.setWhere("type = %d", r.AppTypeId);
            if (found(type)) target.setstring(15, 39, type.getDataPtr()->name, tcid, GE::kAppName);
        } else if (r.AppEntityType == kAgentTypeGroup) {
            target.setint64(92, 224, r.AppTypeId, tcid, GE::kAppGroupId);
            // Only groups of kind 0 are considered, the same kind the merged lookup collects for
            // an agent type.
            APP_AppTypeGroup group(&rowTran);
            group.setWhere("typeOfGroup = 0 AND appTypeGroupId = %d", r.AppTypeId);
            if (found(group)) target.setstring(93, 225, group.getDataPtr()->groupName, tcid, GE::kAppGroupName);
        } else if (r.AppEntityType == kOperatingSystem) {
            os.setint64(1, 1, r.AppTypeId, ocid, OS::kId);
            SimOperatingSystem system(&rowTran);
            system.setWhere("id = %d", r.AppTypeId);
            if (found(system)) os.setstring(2, 2, system.getDataPtr()->Name, ocid, OS::kName);
        }
        App::WlaLevelJobErrorDecisionRule element;
        const unsigned long wcid = classId(element);
        element.setint64(3, 3, r.isEnabled != 0 ? 1 : 0, wcid, kEnabled);
        // The target and the operating system are both attached to every element, whichever of
        // them the row uses. A reader has to look at the target's type first to know which one
        // counts.
        element.setObjectAccessor(&target, 1, 1, wcid, WL::kTarget);
        element.setObjectAccessor(&os, 4, 4, wcid, WL::kOs);
        element.setObjectAccessor(&rules, 2, 2, wcid, WL::kRuleList);
        elements.push_back(element);
        return 0;
    });
    if (rc != 0) return rc;
    if (elements.empty()) return 0;

    App::WlaLevelJobErrorDecisionRuleList list;
    list.setlistobject(1, 1, &elements, classId(list), WL::kElements);
    std::string text;
    if (int src = list.serialize(text, false)) {
        f.error("Error in serializing error rules xml [%s]", text.c_str());
        return src;
    }
    errorRules = text;
    return 0;
}

// Replaces all rows of one owner: the old rows are deleted and one row is inserted per element
// that has a rule list. Both texts are parsed before the delete, so unreadable input is turned
// away before a row is touched.
int AdaptersInterfaceDB::setJobErrorRules(const std::string& entityString, const std::string& errorRules) {
    std::string err;
    // All or nothing: every early return rolls the own transaction back, and
    // a failed commit is the result (the owner's former rows then stay).
    return OperationFrame::run("AdaptersInterfaceDB::setJobErrorRules", nullptr, err,
                               FrameOptions().writes().end(FrameEnd::CommitOrRollback).success(nullptr),
                               [&](OperationFrame& f) -> int {
        if (int rc = f.begin()) return rc;

        KrEntities::GenericEntity owner;
        if (int rc = owner.unserialize(entityString)) {
            f.error("Error in unserializing entity string xml [%s]", entityString.c_str());
            return f.end(rc);
        }
        const int ownerType = static_cast<int>(owner.getint64(0, classId(owner), GE::kType));
        int ownerId = 0;
        if (!ownerIdOf(owner, ownerType, ownerId)) {
            f.error("Unsupported entity type [%d]", ownerType);
            // The transaction is rolled back by hand because the result is 0, which through f.end
            // would count as success. Nothing has been deleted at this point.
            f.rollback();
            return 0;
        }

        // The table works on the frame's transaction, which is what ties the delete and the
        // inserts together.
        APP_JobErrorDecisionRule table(f.tran());
        App::WlaLevelJobErrorDecisionRuleList list;
        if (int rc = list.unserialize(errorRules)) {
            f.error("Error in unserializing error rules xml [%s]", errorRules.c_str());
            return f.end(rc);
        }
        table.setWhere(" EntityId = %d and EntityType = %d ", ownerId, ownerType);
        int rc = table.rowDelete();
        // Finding nothing to delete is normal for an owner that gets its first rules, so only
        // other codes stop the replace.
        if (rc != DB_SUCCESS && rc != DB_NO_DATA) {
            f.error("error while deleting in DB [%s]", table.getErrorStr(rc));
            return f.end(rc);
        }
        const unsigned long lcid = classId(list);
        // A list without elements is the way to clear an owner: the delete above is committed and
        // nothing is inserted.
        if (!list.isSet(1, lcid, WL::kElements)) return f.end(0);

        // The owner as every stored rule and threshold names it.
        KrEntities::GenericEntity ownerMark;
        const unsigned long mcid = classId(ownerMark);
        ownerMark.setint64(0, 0, ownerType, mcid, GE::kType);
        // The last branch can only be a client group, because ownerIdOf has already turned away
        // every type but these three.
        if (ownerType == kOrvane) ownerMark.setint64(1, 1, ownerId, mcid, GE::kOrvaneId);
        else if (ownerType == kClient) ownerMark.setint64(17, 47, ownerId, mcid, GE::kClientId);
        else ownerMark.setint64(25, 73, ownerId, mcid, GE::kGroupId);

        for (CNMessageBase& element : list.getlistobject(1, 1, lcid, WL::kElements)) {
            const unsigned long wcid = classId(element);
            APP_JobErrorDecisionRule_t* row = table.getDataPtr();
            // Each element's row starts cleared: nothing of the previous element
            // carries over into a row that does not set it.
            *row = APP_JobErrorDecisionRule_t();
            row->EntityId = ownerId;
            row->EntityType = ownerType;
            CNMessageBase target = element.getObjectAccessor(false, false, 1, 1, wcid, WL::kTarget, 18, 46);
            const unsigned long tcid = classId(target);
            row->AppEntityType = static_cast<int>(target.getint64(0, tcid, GE::kType));
            // The target's type is tested before the operating system because an element from the
            // per-owner read has an `os` entity attached in every case. Testing `os` first would
            // take an agent type row for an operating system row.
            if (row->AppEntityType == kAgentType) {
                row->AppTypeId = static_cast<int>(target.getint64(38, tcid, GE::kAppId));
            } else if (row->AppEntityType == kAgentTypeGroup) {
                row->AppTypeId = static_cast<int>(target.getint64(224, tcid, GE::kAppGroupId));
            } else if (element.isSet(4, wcid, WL::kOs)) {
                CNMessageBase os = element.getObjectAccessor(false, false, 4, 4, wcid, WL::kOs, 18, 127);
                // Type and id both come from the `os` entity here, and the type replaces the one
                // just read from the target.
                row->AppEntityType = static_cast<int>(os.getint64(0, classId(os), OS::kType));
                row->AppTypeId = static_cast<int>(os.getint64(1, classId(os), OS::kId));
            }
            row->isEnabled = element.getint64(3, wcid, kEnabled) != 0 ? 1 : 0;
            // An element without a rule list gets no row. As the owner's former rows are already
            // deleted, leaving the list out removes the rules for that target.
            if (!element.isSet(2, wcid, WL::kRuleList)) continue;
            CNMessageBase rules = element.getObjectAccessor(false, false, 2, 2, wcid, WL::kRuleList, 30, 354);
            const unsigned long rcid = classId(rules);
            // The lists are fetched with the last argument true because their entries are changed
            // in place; this must happen before `rules` is serialised below, or the stored text
            // would lack the new owner. An owner the caller's text already names is overwritten.
            if (rules.isSet(1, rcid, RL::kRules))
                for (CNMessageBase& rule : rules.getlistobject(1, 1, rcid, RL::kRules, true))
                    rule.setObjectAccessor(&ownerMark, 5, 8, classId(rule), kEntity);
            if (rules.isSet(2, rcid, RL::kThresholds))
                for (CNMessageBase& threshold : rules.getlistobject(2, 2, rcid, RL::kThresholds, true))
                    threshold.setObjectAccessor(&ownerMark, 8, 8, classId(threshold), kEntity);
            std::string text;
            if (int src = rules.serialize(text, false)) {
                f.error("Error in serializing error rules xml [%s]", text.c_str());
                return f.end(src);
            }
            setHeapText(row->decisionRule, text);
            rc = table.rowInsert(true);
            // A failure here undoes everything: if the third of five inserts fails, the first two
            // and the delete are rolled back with it.
            if (rc != DB_SUCCESS) {
                f.err() = table.getErrorStr(rc);
                f.error("error while inserting in DB [%s]", f.err().c_str());
                return f.end(rc);
            }
        }
        return f.end(0);
    });
}
