// Versioned agent properties (APP_WLAProp rows owned by the agent's
// APP_WLAName row): reads current or as of a time, with sensitive properties
// withheld from a remote caller without access and passwords handed out in
// the version-3 form (also inside the two message-valued properties that
// hold account passwords, application keys and refresh tokens), one write
// procedure call per property, and logical or physical removal by name.
#include "entities/appids/AppTypeInterfaceDB.h"

#include "access/AppMgrAccessControl.h"
#include "foundation/AppConstants.h"
#include "catalog/AdaptersInterfaceDB.h"
#include "entities/VersionedProperties.h"
#include "xmlmsg/Messages.h"

#include "Db/Proc/AppInsertWlaProp.h"
#include "Db/Tbl/APP_SubClientProp.h"
#include "Db/Tbl/APP_WLAProp.h"
#include "foundation/MessageFields.h"

#include <ctime>

namespace {

// Both getProperty and getProperties use this number when asking which properties are sensitive.
// They must keep using the same one, or a property withheld by one reader could be given out by
// the other.
constexpr unsigned long kAgentPropTable = 31;
// Both the insert and the removal pass this value along with the caller's changed pointer, so the
// two kinds of write report with the same value.
constexpr int kAgentChanged = 8192;
const char* const kAzureConnections = "Exchange Azure Connections";
// Writing a property of this name makes setProperties also reset the full-backup reference time of
// the agent's subclients.
const char* const kUseSnapshotWriter = "Use Snapshot Writer";

const uint32_t kAccountsField = xmlmsg::nameHash24("accounts");
const uint32_t kAzureAppsField = xmlmsg::nameHash24("azureApps");
const uint32_t kKeyValueField = xmlmsg::nameHash24("appKeyValue");
const uint32_t kTokenContainerField = xmlmsg::nameHash24("tokenContainer");
const uint32_t kTokensField = xmlmsg::nameHash24("tokens");
const uint32_t kRefreshTokenField = xmlmsg::nameHash24("refreshToken");

// A message without accounts counts as converted and stays as it was. The function returns true on
// each path, so one account that has nothing to convert does not stop the others.
bool convertAccounts(CNMessageBase& m) {
    if (!m.isSet(1, 0, kAccountsField)) return true;
    // The loop binds by reference because the conversion has to change the password in the list's
    // own element and not in a copy.
    for (CNMessageBase& account : m.getlistobject(1, 1, 0, kAccountsField, true)) {
        if (!account.isSet(2, 0, kCredentialField)) continue;
        versioned::toVersion3(account.getObjectAccessor(false, true, 2, 2, 0, kCredentialField, 20, 0), 2,
                              kPasswordField);
    }
    return true;
}

// An application can hold secrets at two depths: its key value directly, and refresh tokens inside
// a token container. Both are converted here, and a missing level is skipped without failing the
// message.
bool convertAzureApps(CNMessageBase& m) {
    if (!m.isSet(1, 0, kAzureAppsField)) return true;
    for (CNMessageBase& app : m.getlistobject(1, 1, 0, kAzureAppsField, true)) {
        // The key value is converted before the container is looked at. An application without
        // tokens leaves the loop body at the next test, so moving this step below it would leave
        // that application's key in the old form.
        versioned::toVersion3(app, 2, kKeyValueField);
        if (!app.isSet(3, 0, kTokenContainerField)) continue;
        CNMessageBase& container = app.getObjectAccessor(false, true, 3, 3, 0, kTokenContainerField, 30, 3200);
        if (!container.isSet(1, 0, kTokensField)) continue;
        for (CNMessageBase& token : container.getlistobject(1, 1, 0, kTokensField, true))
            versioned::toVersion3(token, 2, kRefreshTokenField);
    }
    return true;
}

}  // namespace

// The rows are read into holders first and then handed to versioned::deliver with rules that say
// how a password is converted and what happens to a withheld property. Lacking access does not
// fail the call here: it is passed on as a flag that decides about the sensitive properties.
unsigned int AppTypeInterfaceDB::getProperties(unsigned long appTypeId, unsigned long clientId, long refTime,
                                               std::string& err, PropCallBack* callback, void* tran) {
    OperationFrame f("AppTypeInterfaceDB::getProperties", tran, err, FrameOptions().success(nullptr));
    f.enter("called with appTypeId [%d], clientId [%d]", static_cast<int>(appTypeId), static_cast<int>(clientId));
    AppMgrAccessControl& access = *AppMgrAccessControl::getInstance();
    // Access depends on the calling client and the client asked about, not on a property, so it is
    // worked out once and applies to the whole delivery.
    const bool granted = access.canAccess(m_remoteClientId, clientId, m_remoteConnectionStr, 1) == ACCESS_GRANTED;
    if (int rc = f.begin()) return rc;
    WLANameData wla;
    // Property rows refer to the agent by the id of its name row, not by client and type, so this
    // lookup has to come first. If it fails, no property is read and the callback is not reached.
    if (int rc = GetWLANameData(static_cast<int>(clientId), static_cast<int>(appTypeId), wla, err, 0)) return rc;
    std::vector<AppPropertyHolder> holders;
    if (int rc = versioned::readHolders<APP_WLAProp, APP_WLAProp_t>(
            f, versioned::ownerFilter(static_cast<unsigned long>(wla.id), refTime), holders))
        return rc;

    const unsigned long wlaId = static_cast<unsigned long>(wla.id);
    AdaptersInterfaceDB facade;
    versioned::DeliveryRules rules;
    rules.sensitiveTableId = kAgentPropTable;
    // The holder is changed in place. With custom false the whole value is one password. With
    // custom true the passwords sit inside a serialized message, and the property name decides
    // which message type and converter apply. A failed conversion is logged and not returned,
    // because this callback has no result.
    rules.convertPassword = [&](AppPropertyHolder& h, bool custom) {
        f.trace("Converting version 5 property [%s].", h.name.c_str());
        if (!custom) {
            if (unsigned int rc = facade.getV3Password(h.value, f.tran()))
                f.error("Error: Conversion of version 5 to version 3 failed for wla[%lu] property [%s] . ErrorCode [%d].",
                        wlaId, h.name.c_str(), static_cast<int>(rc));
        } else if (h.name == KR_EXCH_QUORREL_ADMIN_ACCNT) {
            versioned::convertInMessage<App::ExchangeAdminAccounts>(f, h, "App::ExchangeAdminAccounts",
                                                         "Failed to serialize V3 modified Exchange Quorrel Admin Accounts",
                                                         convertAccounts);
        } else if (h.name == kAzureConnections) {
            versioned::convertInMessage<App::Office365AzureConnections>(f, h, "App::Office365AzureConnections",
                                                             "Failed to serialize V3 modified Exchange Azure Connections",
                                                             convertAzureApps);
        } else {
            // A custom property without a branch above ends here with a log entry and its value
            // untouched. Whoever adds another message-valued sensitive property must add its
            // converter to this chain as well.
            f.error("Error: Missing version 5 conversion handler for wla[%lu] property [%s].", wlaId, h.name.c_str());
        }
    };
    // The caller gets no error for a withheld property. The log entry, with both client ids, is
    // the trace this code leaves of why the property is missing from the list.
    rules.withheld = [&](const std::string& name) {
        f.error("Error: Sensitive property [%s] not added to property list for remote client [%lu], client [%lu]",
                name.c_str(), m_remoteClientId, clientId);
    };
    versioned::deliver(f, access, granted, rules, holders, callback);
    return f.end(0);
}

// The value is assigned only in the last step. A property that does not exist and one that is
// withheld both end with f.end(0) and leave the caller's string as it was, so the caller should
// set a known value beforehand. The text is handed over as stored, without the version-3
// conversion that getProperties applies.
unsigned int AppTypeInterfaceDB::getProperty(unsigned long appTypeId, unsigned long clientId, std::string propName,
                                             std::string& value, long refTime, std::string& err, void* tran) {
    OperationFrame f("AppTypeInterfaceDB::getProperty", tran, err, FrameOptions().level(7).success(nullptr));
    f.enter("called with appTypeId [%d], clientId [%d], propName [%s]", static_cast<int>(appTypeId),
            static_cast<int>(clientId), propName.c_str());
    if (int rc = f.begin()) return rc;
    WLANameData wla;
    if (int rc = GetWLANameData(static_cast<int>(clientId), static_cast<int>(appTypeId), wla, err, 0)) return rc;
    TableWrapper<APP_WLAProp, APP_WLAProp_t> t(f.name(), f.tran());
    // The name goes into a quoted SQL literal, so it passes through sqlText first; a quote inside
    // the name would otherwise end the literal early.
    t.setWhere("%s AND attrName = N'%s'", versioned::ownerFilter(static_cast<unsigned long>(wla.id), refTime).c_str(),
               krdb::sqlText(propName).c_str());
    std::string found;
    // A null attrVal is read as an empty string, because building a std::string from a null
    // pointer is undefined behaviour. The text stays in a local until the access check below has
    // passed.
    int rc = f.fetchOnce(t, [&](const APP_WLAProp_t& r) { found = r.attrVal ? r.attrVal : ""; });
    if (rc == DB_NO_DATA) return f.end(0);
    if (rc != 0) return rc;
    // A remote caller gets a sensitive property (a password, an account list)
    // only with access to the client, as getProperties delivers it.
    AppMgrAccessControl& access = *AppMgrAccessControl::getInstance();
    // The two flags are filled because the call asks for them; the decision here rests on its
    // return value. Since that is tested first, access is checked only for a property that is
    // sensitive.
    bool isPassword = false, isCustom = false;
    if (access.isSensitiveProperty(kAgentPropTable, propName, isPassword, isCustom) &&
        access.canAccess(m_remoteClientId, clientId, m_remoteConnectionStr, 1) != ACCESS_GRANTED) {
        f.error("Error: Sensitive property [%s] not added to property list for remote client [%lu], client [%lu]",
                propName.c_str(), m_remoteClientId, clientId);
        return f.end(0);
    }
    value = std::move(found);
    return f.end(0);
}

// The properties are written first, and a reset of the subclients' reference time follows if one
// of them calls for it. Each failing step returns its code from the lambda, so f.end(0) is reached
// only when all of them succeeded.
unsigned int AppTypeInterfaceDB::setProperties(unsigned long appTypeId, unsigned long clientId,
                                               const std::list<const ApplProperty*>& properties, bool preservePIT,
                                               std::string& err, void* tran, int* changed) {
    return OperationFrame::run("AppTypeInterfaceDB::setProperties", tran, err, FrameOptions().writes().level(4).success(kCompletedNoPeriod),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with appTypeId [%d], clientId [%d]", static_cast<int>(appTypeId), static_cast<int>(clientId));
        if (int rc = f.begin()) return rc;
        WLANameData wla;
        if (int rc = GetWLANameData(static_cast<int>(clientId), static_cast<int>(appTypeId), wla, err, 0)) return rc;
        // The time is taken once, so all properties of one call are written with the same time
        // even if the inserts run across a second boundary.
        const int now = static_cast<int>(time(nullptr));
        // The pointer is optional. The counter is zeroed only after the agent was found, so a call
        // that fails earlier leaves the caller's number untouched.
        if (changed) *changed = 0;
        bool resetReferenceTime = false;
        // The callback looks at each property's name and keeps the flag once it is set. With the
        // names A, Use Snapshot Writer, B the flag becomes true at the second and stays true at
        // the third.
        int rc = versioned::insertEach<AppInsertWlaProp, AppInsertWlaProp_t>(
            f, wla.id, properties, preservePIT, now, changed, kAgentChanged,
            [&](const ApplProperty& p) { resetReferenceTime = resetReferenceTime || p.getName() == kUseSnapshotWriter; });
        if (rc != 0) return rc;
        if (resetReferenceTime) {
            // Every version of the reference time of every subclient of the agent.
            TableWrapper<APP_SubClientProp, APP_SubClientProp_t> t(f.name(), f.tran());
            t.setWhere("componentNameId IN (SELECT id FROM APP_Application WHERE clientId = %lu \t\t\t\t\t\t\t\tAND appTypeId "
                       "= %lu) AND attrName = '%s'",
                       clientId, appTypeId, krdb::sqlText(KR_PROP_FULL_BACKUP_REFTIME).c_str());
            rc = t.rowUpdate("attrVal = '0'");
            // An agent whose subclients have no such property updates no row. That is a normal
            // outcome and not a failure, so the call goes on to its regular end.
            if (rc != 0 && rc != DB_NO_DATA) {
                err = t.getErrorString();
                return rc;
            }
        }
        return f.end(0);
    });
}

namespace {

// Both public overloads end here, so they cannot drift apart. The frame carries the public
// method's name, and log entries therefore read the same whichever overload was called.
unsigned int removeAgentProperties(unsigned long appTypeId, unsigned long clientId,
                                   const std::list<std::string>& names, bool preservePIT, std::string& err,
                                   void* tran, int* changed) {
    return OperationFrame::run("AppTypeInterfaceDB::removeProperties", tran, err, FrameOptions().writes().level(4).success(kCompletedNoPeriod),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with appTypeId [%d], clientId [%d]", static_cast<int>(appTypeId), static_cast<int>(clientId));
        if (int rc = f.begin()) return rc;
        WLANameData wla;
        if (int rc = GetWLANameData(static_cast<int>(clientId), static_cast<int>(appTypeId), wla, err, 0)) return rc;
        if (changed) *changed = 0;
        const int now = static_cast<int>(time(nullptr));
        int rc = versioned::removeByName<APP_WLAProp, APP_WLAProp_t>(f, static_cast<unsigned long>(wla.id), names,
                                                                     preservePIT, now, changed, kAgentChanged);
        return f.end(rc);
    });
}

}  // namespace

// Only the names of the given properties matter for a removal; their values are not compared with
// what is stored.
unsigned int AppTypeInterfaceDB::removeProperties(unsigned long appTypeId, unsigned long clientId,
                                                  const std::list<const ApplProperty*>& properties, bool preservePIT,
                                                  std::string& err, void* tran, int* changed) {
    return removeAgentProperties(appTypeId, clientId, versioned::namesOf(properties), preservePIT, err, tran, changed);
}

unsigned int AppTypeInterfaceDB::removeProperties(unsigned long appTypeId, unsigned long clientId,
                                                  const std::list<std::string>& names, bool preservePIT,
                                                  std::string& err, void* tran, int* changed) {
    return removeAgentProperties(appTypeId, clientId, names, preservePIT, err, tran, changed);
}
