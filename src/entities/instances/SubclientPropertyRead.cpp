// Subclient property reads. getProperties hands every property of a
// subclient (current, as of a time, or as of the backup set's dirty mark) to
// the caller's sink with derived client facts, withholding sensitive ones
// from a remote caller without access, and offers as updates the credentials
// behind association properties, the content messages with guest accounts
// from the store (for a granted caller) and version-3 forms of stored
// passwords (also inside messages). getProperty reads one value, also at the subclient
// policy the subclient is associated with. Names are compared with their
// checksum too, as the property tables are indexed; they go inside N'...'
// through krdb::sqlText.
#include "entities/instances/SCInterfaceDB.h"

#include "access/AppMgrAccessControl.h"
#include "foundation/AppConstants.h"
#include "applib/KRSimOperatingSystem.h"
#include "catalog/AdaptersInterfaceDB.h"
#include "entities/instances/SubclientReads.h"
#include "entities/VersionedProperties.h"
#include "event/EvDebug.h"
#include "foundation/SecretMask.h"
#include "foundation/SubclientPropertyConstants.h"
#include "Db/Proc/APPGetSubclientProp.h"
#include "Db/Tbl/UMUsers.h"
#include "xmlmsg/Messages.h"

#include <map>
#include <set>
#include <vector>
#include "foundation/BasicConversion.h"
#include "foundation/MessageFields.h"
#include "foundation/OperationFrame.h"
#include "foundation/PasswordWrapper.h"
#include "foundation/SqlSafe.h"
#include "foundation/StringConstants.h"
#include "foundation/TableWrapper.h"

#include "Db/Tbl/APP_SubClientProp.h"

unsigned int SCInterfaceDB::getProperty(unsigned long subclientId, std::string propName, std::string& value,
                                        long refTime, std::string& err, void* tran) {
    OperationFrame f("SCInterfaceDB::getProperty", tran, err, FrameOptions().hint6().success(nullptr));
    f.enter("called with subclientId [%d], propName [%s]", static_cast<int>(subclientId), propName.c_str());
    value.clear();
    if (int rc = f.begin()) return rc;
    unsigned long policyId = 0;
    {
        const std::string policy = krdb::sqlText("Associated subclient Policy");
        TableWrapper<APP_SubClientProp, APP_SubClientProp_t> t(f.name(), f.tran());
        t.setWhere("componentNameId = %lu AND modified = 0 AND  attrName = N'%s' AND cs_attrName = checksum(N'%s')",
                   subclientId, policy.c_str(), policy.c_str());
        int rc = f.fetchOnce(t, [&](const APP_SubClientProp_t& r) {
            BasicConversion::fromString(policyId, r.attrVal ? r.attrVal : "");
        });
        if (rc != 0 && rc != DB_NO_DATA) return static_cast<unsigned int>(rc);
    }
    value.clear();
    const std::string name = krdb::sqlText(propName);
    const int t32 = static_cast<int>(refTime);
    TableWrapper<APP_SubClientProp, APP_SubClientProp_t> t(f.name(), f.tran());
    if (policyId != 0 && refTime != 0)
        t.setWhere("componentNameId IN ( %lu, %lu)  AND ( created <= %d AND \t\t\t\t\t\t\t\t\t ( modified = 0 OR "
                   "modified > %d )) AND  attrName = N'%s' AND cs_attrName = checksum(N'%s')",
                   subclientId, policyId, t32, t32, name.c_str(), name.c_str());
    else if (policyId != 0)
        t.setWhere("componentNameId IN ( %lu, %lu) AND modified = 0 AND  attrName = N'%s' AND cs_attrName = "
                   "checksum(N'%s')",
                   subclientId, policyId, name.c_str(), name.c_str());
    else if (refTime != 0)
        t.setWhere("componentNameId = %lu  AND ( created <= %d AND \t\t\t\t\t\t\t\t\t ( modified = 0 OR modified > %d "
                   ")) AND  attrName = N'%s' AND cs_attrName = checksum(N'%s')",
                   subclientId, t32, t32, name.c_str(), name.c_str());
    else
        t.setWhere("componentNameId = %lu AND modified = 0 AND  attrName = N'%s' AND cs_attrName = checksum(N'%s')",
                   subclientId, name.c_str(), name.c_str());
    t.setOrderBy("id");
    int rc = f.fetchOnce(t, [&](const APP_SubClientProp_t& r) { value = r.attrVal ? r.attrVal : ""; });
    if (rc == DB_NO_DATA) rc = 0;
    return static_cast<unsigned int>(f.end(rc));
}

namespace {

const unsigned long kSubclientPropTable = 61;
const unsigned long kAppIdEntity = 7;

bool isConversionCandidate(const std::string& name) {
    return name.find("password") != std::string::npos || name.find("Password") != std::string::npos ||
           name.find(KR_DB_DUMP_CONFIG_XML) != std::string::npos ||
           name.find(KR_ORACLE_DB_ARCHIVE_CONFIG_OPTIONS_XML) != std::string::npos;
}

const char* const kVmContent = "Virtual Server Dyanimc Content";
const char* const kCustomAppContent = "VS CustomApp XML";

// The values the read notes while it delivers; a later row of a name wins.
struct Noted {
    bool useVss = false;
    int skiffUser = 0;
    int uncAssoc = 0;
    int prePostAssoc = 0;
    int guestAssoc = 0;
    int uncScriptAssoc = 0;
    std::string vmContent;
    std::string customApp;

    void note(const std::string& name, const std::string& value) {
        auto asInt = [&](int& out) { BasicConversion::fromString(out, value); };
        if (name == "Use VSS Enabled") BasicConversion::fromString(useVss, value);
        else if (name == KR_SKIFF_DRIVE_USER_ID) asInt(skiffUser);
        else if (name == KR_PROP_UNC_CREDENTIAL_REF_ID) asInt(uncAssoc);
        else if (name == KR_PROP_PREPOST_CREDENTIAL_REF_ID) asInt(prePostAssoc);
        else if (name == "VS Guest Credentials Assoc Id") asInt(guestAssoc);
        else if (name == "VS UNC Script Credentials Assoc Id") asInt(uncScriptAssoc);
        else if (name == kVmContent) vmContent = value;
        else if (name == kCustomAppContent) customApp = value;
    }
};

const uint32_t kChildrenField = xmlmsg::nameHash24("children");
const uint32_t kVmNameField = xmlmsg::nameHash24("name");
const uint32_t kGuestCredentialsField = xmlmsg::nameHash24("guestCredentials");
const uint32_t kDbCredentialsField = xmlmsg::nameHash24("dbCredentials");
const uint32_t kArchiveUserField = xmlmsg::nameHash24("archiveUser");
const uint32_t kCatalogUserField = xmlmsg::nameHash24("catalogUser");

// The account (a user name and password message) in a field of a message,
// or null when the field is not set.
CNMessageBase* accountIn(CNMessageBase& m, int fieldNo, uint32_t fieldId) {
    if (!m.isSet(fieldNo, 0, fieldId)) return nullptr;
    return &m.getObjectAccessor(false, true, fieldNo, fieldNo, 0, fieldId, 20, 0);
}

bool hasPassword(const CNMessageBase* account) {
    return account && !account->getpstringobject(2, 2, 0, kPasswordField).empty();
}

// The passwords of the accounts in the strong form; true when any of them
// holds a password.
bool accountsToVersion3(OperationFrame& f, const std::string& name, std::initializer_list<CNMessageBase*> accounts) {
    bool any = false;
    for (CNMessageBase* a : accounts) {
        if (!hasPassword(a)) continue;
        if (!any) f.traceAt(5, "Converting version 5 property [%s].", name.c_str());
        any = true;
        versioned::toVersion3(*a, 2, kPasswordField);
    }
    return any;
}

// Where an entry of a content message (a virtual machine, a guest script)
// keeps its credential reference, its association number and its account.
struct GuestEntryFields {
    bool virtualMachine;
    int ref;
    uint32_t refId;
    int assoc;
    uint32_t assocId;
    int account;
    uint32_t accountId;
};
const GuestEntryFields kVmEntry{true, 4, xmlmsg::nameHash24("credentialRef"), 5,
                                xmlmsg::nameHash24("credentialAssocId"), 10, kGuestCredentialsField};
const GuestEntryFields kScriptEntry{false, 2, xmlmsg::nameHash24("credentialRef"), 3,
                                    xmlmsg::nameHash24("credentialAssocId"), 8, kGuestCredentialsField};
const uint32_t kCredentialIdField = xmlmsg::nameHash24("credentialId");
const uint32_t kGuestScriptsField = xmlmsg::nameHash24("guestScripts");

// Fills an entry's account from the credential its reference and
// association name, when the store answers with a user name and a password.
// The message holds passwords in clear and encrypts them when written, so
// the stored password is decrypted first (not filled when it cannot be).
void fillGuestAccount(OperationFrame& f, AdaptersInterfaceDB& facade, CNMessageBase& entry,
                      const GuestEntryFields& k) {
    if (!entry.isSet(k.ref, 0, k.refId) || !entry.isSet(k.assoc, 0, k.assocId)) return;
    CNMessageBase& ref = entry.getObjectAccessor(false, false, k.ref, k.ref, 0, k.refId, 26, 9002);
    if (!ref.isSet(1, 0, kCredentialIdField)) return;
    const int credentialId = static_cast<int>(ref.getint64(1, 0, kCredentialIdField));
    const int assoc = static_cast<int>(entry.getint64(k.assoc, 0, k.assocId));
    int recordType = 0, flags = 0;
    std::string user, stored, info;
    if (facade.getCredentialsFromAssocIdForEntity(assoc, credentialId, recordType, user, stored, info, flags,
                                                  f.tran()) != 0 ||
        user.empty() || stored.empty())
        return;
    if (k.virtualMachine)
        f.traceAt(10, "AppAssocCMCredentials: guestCredId [%d], userName [%s].", credentialId, user.c_str());
    else
        f.traceAt(10, "guestCredId [%d], userName [%s].", credentialId, user.c_str());
    PasswordWrapper pw(stored);
    const char* clear = pw.decrypt();
    if (!clear) {
        f.error("Failed to decrypt the stored password of credential [%d].", credentialId);
        return;
    }
    CNMessageBase& account = entry.getObjectAccessor(true, true, k.account, k.account, 0, k.accountId, 20, 0);
    account.setstring(1, 1, user, 0, kUserNameField);
    account.setpstringobject(2, 2, bstring(clear), Annotation::PASSWORD_ENCRYPT_STRONG, 0, kPasswordField);
}

// The named virtual machines of a virtual-machine content message: guest
// accounts filled from the credential store (only with `fill`), then guest
// passwords in the strong form.
void vmContentCredentials(OperationFrame& f, AdaptersInterfaceDB& facade, CNMessageBase& content, bool fill) {
    if (!content.isSet(1, 0, kChildrenField)) return;
    for (CNMessageBase& vm : content.getlistobject(1, 1, 0, kChildrenField, true)) {
        if (!vm.isSet(2, 0, kVmNameField)) continue;
        if (fill) fillGuestAccount(f, facade, vm, kVmEntry);
        CNMessageBase* guest = accountIn(vm, 10, kGuestCredentialsField);
        if (!hasPassword(guest)) continue;
        f.traceAt(5, "Converting version 5 password property [Virtual Server Dynamic Content].");
        versioned::toVersion3(*guest, 2, kPasswordField);
    }
}

// The credential association properties and the names under which their
// credentials are delivered.
struct CredentialAssociation {
    int Noted::*assoc;
    const std::string* checkedName;  // its sensitivity decides for a refused caller
    std::string userName, passwordName;
    const char* what;   // in the failure line
    const char* label;  // in the trace
    bool prefixed;      // lines begin "AppAssocCMCredentials: "
};

}  // namespace

unsigned int SCInterfaceDB::getProperties(unsigned long subclientId, long refTime, std::string& err,
                                          PropCallBack* sink, void* tran) {
    OperationFrame f("SCInterfaceDB::getProperties", tran, err, FrameOptions().hint6().success(kCompletedNoPeriod));
    f.enter("called with subclientId [%d], refTime [%d]", static_cast<int>(subclientId), static_cast<int>(refTime));
    AppMgrAccessControl& access = *AppMgrAccessControl::getInstance();
    const bool granted =
        access.canAccess(m_remoteClientId, kAppIdEntity, subclientId, m_remoteConnectionStr) == 1;
    if (int rc = f.begin()) return rc;

    // A current read while the backup set is marked dirty at D sees the state of D - 1.
    if (refTime == 0) {
        bool found = false;
        std::string text;
        if (int rc = subclient::readDirtyMark(f, subclientId, found, text)) {
            if (!err.empty()) f.error("DB_Error: [%s]", err.c_str());
            return rc;
        }
        long mark = 0;
        if (found) BasicConversion::fromString(mark, text);
        if (mark > 0) refTime = mark - 1;
    }

    unsigned long policyId = 0;
    {
        bool found = false;
        std::string text;
        if (int rc = subclient::readCurrentProperty(f, subclientId, "Associated subclient Policy", found, text)) {
            if (!err.empty()) f.error("DB_Error: [%s]", err.c_str());
            return rc;
        }
        if (found) BasicConversion::fromString(policyId, text);
    }

    std::vector<AppPropertyHolder> holders;
    {
        APPGetSubclientProp p(f.tran());
        p.setValues(static_cast<int>(subclientId), static_cast<int>(refTime));
        int rc = f.fetchAll(p, [&](const APPGetSubclientProp_t& r) {
            AppPropertyHolder h;
            h.id = r.o_id;
            h.type = r.o_attrType;
            h.name = r.o_attrName;
            h.value = r.o_attrVal ? r.o_attrVal : "";
            holders.push_back(std::move(h));
        });
        if (rc != 0) {
            if (!err.empty()) f.error("DB_Error: [%s]", err.c_str());
            return rc;
        }
    }

    // First pass: deliver (sensitive names only to a granted caller), note,
    // and collect the values whose stored passwords may need converting.
    std::set<std::string> withheld;
    versioned::DeliveryRules rules;
    rules.sensitiveTableId = kSubclientPropTable;
    rules.withheld = [&](const std::string& name) {
        withheld.insert(name);
        f.traceAt(5, "Sensitive property [%s] not added to property list for remote client [%lu]", name.c_str(),
                  m_remoteClientId);
    };
    versioned::deliver(f, access, granted, rules, holders, sink);
    Noted noted;
    std::map<std::string, std::string> toConvert;
    for (const AppPropertyHolder& h : holders) {
        noted.note(h.name, h.value);
        if (isConversionCandidate(h.name)) {
            toConvert[h.name] = h.value;
            f.traceAt(5, "Found version 5 property [%s].", h.name.c_str());
        }
    }

    int result = 0;
    AdaptersInterfaceDB facade;
    unsigned long clientId = 0, releaseId = 0, osId = 0;
    result = static_cast<int>(facade.getClientInfo(subclientId, 5, err, clientId, releaseId, osId, tran ? f.tran() : tran));
    if (result == 0) {
        sink->getPropertiesCallback("Client Release ID", 10, std::to_string(releaseId), 0);
        sink->getPropertiesCallback("Client ID", 10, std::to_string(clientId), 0);
        bool nas = false;
        const bool isNas = KRSimOperatingSystem::IsNAS(osId, nas) == 0 && nas;
        sink->getPropertiesCallback("Is NAS Client", 2, isNas ? "1" : "0", 0);
    } else {
        releaseId = 0;
    }

    if (noted.skiffUser > 0) {
        TableWrapper<UMUsers, UMUsers_t> t(f.name(), f.tran());
        t.setWhere("id = %d", noted.skiffUser);
        std::string guid;
        int rc = f.getOneRow(t, [&](const UMUsers_t& r) { guid = r.userGuid; });
        if (rc != 0) {
            if (rc == DB_NO_DATA) err = t.getCursor()->getErrorStr(rc);
            f.error("DB_Error when retrieving user GUID: [%s].", err.c_str());
            return rc;
        }
        sink->getPropertiesCallback(KR_SKIFF_DRIVE_USER_GUID, 1, guid, 0);
        // A failure of the client facts stands: only a read without one
        // ends in success.
    }

    // Credentials behind the association properties.
    const CredentialAssociation associations[] = {
        {&Noted::uncAssoc, &KR_PROP_UNC_CONTENT_USER_NAME, KR_PROP_UNC_CONTENT_USER_NAME, KR_PROP_UNC_CONTENT_PASSWORD,
         "UNC Path", "uncPathCredId", true},
        {&Noted::prePostAssoc, &KR_PROP_PREPOST_USER, KR_PROP_PREPOST_USER, KR_PROP_PREPOST_PASSWORD, "PrePost Path",
         "prePostCredId", true},
        {&Noted::guestAssoc, &KR_PROP_PREPOST_USER, "VS Quiesce Username", "VS Quiesce Password", "VS Quiesce",
         "vsQuiesceCredId", false},
        {&Noted::uncScriptAssoc, &KR_PROP_PREPOST_USER, "VS UNC Script Username", "VS UNC Script Password",
         "VS UNC Path", "vsuncPathCredId", false},
    };
    for (const CredentialAssociation& a : associations) {
        const int assoc = noted.*a.assoc;
        if (assoc <= 0) continue;
        int recordType = 0, flags = 0;
        std::string user, password, info;
        if (unsigned int rc = facade.getCredentialsFromAssocIdForEntity(assoc, 0, recordType, user, password, info,
                                                                        flags, f.tran())) {
            f.error("DB_Error [%d] when retrieving %s Credentials.", static_cast<int>(rc), a.what);
            continue;
        }
        const char* prefix = a.prefixed ? "AppAssocCMCredentials: " : "";
        bool isPassword = false, isCustom = false;
        if (!granted && access.isSensitiveProperty(kSubclientPropTable, *a.checkedName, isPassword, isCustom)) {
            f.traceAt(5,
                      "%sSensitive property [userName/Password] not added to property list for remote client [%lu], "
                      "subclientId [%lu]",
                      prefix, m_remoteClientId, subclientId);
            continue;
        }
        f.traceAt(5, "%s%s [%d], userName [%s].", prefix, a.label, assoc, user.c_str());
        sink->getPropertiesCallbackUpdate(a.userName, 1, user, 0, false);
        sink->getPropertiesCallbackUpdate(a.passwordName, 1, password, 0, false);
    }

    // Updates go only to a caller that was given the property itself, and
    // credentials from the store are filled into content only for a caller
    // the access check grants.
    auto offered = [&](const std::string& name) { return granted || withheld.count(name) == 0; };

    // Virtual-machine content: guest accounts from the store, guest
    // passwords in the strong form.
    if (!noted.vmContent.empty() && offered(kVmContent)) {
        AppPropertyHolder h;
        h.name = kVmContent;
        h.value = noted.vmContent;
        if (versioned::convertInMessage<VirtualServer::VMSubClientEntity>(
                f, h, "VirtualServer::VMSubClientEntity",
                "Failed to serialize vmcontent object to VirtualServer::VMSubClientEntity", [&](CNMessageBase& m) {
                    vmContentCredentials(f, facade, m, granted);
                    return true;
                }))
            sink->getPropertiesCallbackUpdate(kVmContent, 1, h.value, 0, false);
    }

    // Custom-application content: guest-script accounts from the store.
    if (!noted.customApp.empty() && offered(kCustomAppContent)) {
        AppPropertyHolder h;
        h.name = kCustomAppContent;
        h.value = noted.customApp;
        if (versioned::convertInMessage<App::ValidationApp>(
                f, h, "App::ValidationApp", "Failed to serialize vmcontent object to App::ValidationApp",
                [&](CNMessageBase& m) {
                    if (granted && m.isSet(4, 0, kGuestScriptsField))
                        for (CNMessageBase& script : m.getlistobject(4, 4, 0, kGuestScriptsField, true))
                            fillGuestAccount(f, facade, script, kScriptEntry);
                    return true;
                }))
            sink->getPropertiesCallbackUpdate(kCustomAppContent, 1, h.value, 0, false);
    }

    // Second pass: stored version-5 passwords offered in their version-3
    // form, never for a name the first pass withheld from this caller.
    for (const auto& entry : toConvert) {
        const std::string& name = entry.first;
        if (!offered(name)) continue;
        if (name == KR_PROP_UNC_CONTENT_PASSWORD && noted.uncAssoc > 0) continue;
        if (name == KR_PROP_PREPOST_PASSWORD && noted.prePostAssoc > 0) continue;
        if (entry.second.empty()) continue;
        AppPropertyHolder h;
        h.name = name;
        h.value = entry.second;
        if (name == KR_DB_DUMP_CONFIG_XML) {
            // Offered whenever it reads, converted or not.
            if (versioned::convertInMessage<App::DbDumpConfig>(
                    f, h, "App::DbDumpConfig", "Failed to serialize dumpConfig object to App::DbDumpConfig",
                    [&](CNMessageBase& m) { return accountsToVersion3(f, name, {accountIn(m, 7, kDbCredentialsField)}); }))
                sink->getPropertiesCallbackUpdate(name, 1, h.value, 0, false);
            continue;
        }
        if (name == KR_ORACLE_DB_ARCHIVE_CONFIG_OPTIONS_XML) {
            // Offered only when it holds a password.
            bool any = false;
            if (versioned::convertInMessage<App::DatabaseArchiveOptions>(
                    f, h, "App::DatabaseArchiveOptions",
                    "Failed to serialize archSubClientOptions object to App::DatabaseArchiveOptions",
                    [&](CNMessageBase& m) {
                        any = accountsToVersion3(
                            f, name, {accountIn(m, 4, kArchiveUserField), accountIn(m, 5, kCatalogUserField)});
                        return any;
                    }) &&
                any)
                sink->getPropertiesCallbackUpdate(name, 1, h.value, 0, false);
            continue;
        }
        f.traceAt(5, "Converting version 5 property [%s].", name.c_str());
        std::string value = entry.second;
        unsigned int rc = facade.getV3Password(value, tran);
        if (rc != 0) {
            f.traceAt(3, "Did not convert property [%s] to version 5. Error code [%d]", name.c_str(),
                      static_cast<int>(rc));
            continue;
        }
        sink->getPropertiesCallbackUpdate(name, 1, value, 0, false);
    }

    if (policyId != 0 && releaseId <= 14)
        sink->getPropertiesCallback(KR_USE_SHADOW_COPY, 2, noted.useVss ? "1" : "0", 0);

    if (result != 0) return result;
    return f.end(0);
}
