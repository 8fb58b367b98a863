// Versioned instance properties (APP_InstanceProp rows owned by the
// instance): reads current or as of a time, with sensitive properties
// withheld from a remote caller the access check does not grant, passwords
// handed out in the version-3 form (also inside the two Cassandra
// configuration messages) and the credentials behind the virtual-server and
// cloud-storage associations added as updates; one write procedure call per
// property, and logical or physical removal by name.
#include "entities/instances/InstInterfaceDB.h"

#include "access/AppMgrAccessControl.h"
#include "foundation/AppConstants.h"
#include "catalog/AdaptersInterfaceDB.h"
#include "entities/VersionedProperties.h"
#include "foundation/BasicConversion.h"
#include "foundation/CloudPropertyConstants.h"
#include "foundation/MessageFields.h"
#include "foundation/PasswordWrapper.h"
#include "foundation/utilities.h"
#include "xmlmsg/Messages.h"

#include "Db/Proc/AppInsertInstanceProp.h"
#include "Db/Tbl/APP_InstanceProp.h"

#include <ctime>

namespace {

// Given both to the delivery rules for stored properties and to the sensitivity check for derived
// credentials, so both are judged against the same table.
constexpr unsigned long kInstancePropTable = 41;
// Two bits, 0x1000 and 0x2000, passed to the insert and the removal helpers alike, so both kinds
// of change are given the same flags.
constexpr int kInstanceChanged = 0x3000;
// This name and the next are compared exactly, case included, to choose the message type a
// password is converted in. A changed spelling would send the property to the branch that logs a
// missing handler.
const char* const kCassandraJmxConfig = "Cassandra gateway configuration";
const char* const kCassandraAuthConfig = "Cassandra Authentication Configurations";

const uint32_t kSslConfigField = xmlmsg::nameHash24("sslConfig");
const uint32_t kKeyStorePassField = xmlmsg::nameHash24("keyStorePass");
const uint32_t kTrustStorePassField = xmlmsg::nameHash24("trustStorePass");


// The property's value is an association id kept as text; getProperties turns it into a number
// before looking up the credential.
const char* const kVirtualServerCredentialAssoc = "Virtual Server Credential Assoc Id";

// The names a cloud-storage credential is delivered under, by cloud type;
// decryptLine: the password may be decrypted for old remote clients.
struct CloudCredentialNames {
    int cloudType;
    // Points to the shared name string instead of copying it. Taking an address is valid even
    // before that string is constructed, so the table does not depend on start-up order.
    const std::string* userName;
    const std::string* password;
    // Null means the password stays in its stored form for every client; otherwise this is also
    // the trace text written before decrypting.
    const char* decryptLine;
};
// Searches the table row by row and returns a pointer into it, which stays valid for the program's
// life and must not be freed. Type 6 yields the Azure account names with a decrypt line, type 14 a
// row whose decrypt line is null. An unlisted type, including the 0 that getProperties starts
// from, yields null.
const CloudCredentialNames* cloudCredentialNames(int cloudType) {
    static const CloudCredentialNames names[] = {
        {5, &KR_AMAZON_S3_ACCESS_KEY_ID, &KR_AMAZON_S3_SECRET_ACCESS_KEY,
         "Decrypt the password for CloudAppsInstanceType_AMAZON_S3"},
        {6, &KR_AZURE_ACCOUNT_NAME, &KR_AZURE_ACCESS_KEY, "Decrypt the password for CloudAppsInstanceType_AZURE_BLOB"},
        {14, &KR_ORACLOUD_USERNAME, &KR_ORACLOUD_PASSWORD, nullptr},
        {15, &KR_OPENSTACK_USERNAME, &KR_OPENSTACK_PASSWORD, nullptr},
        {20, &KR_GOOGLE_CLOUD_USERNAME, &KR_GOOGLE_CLOUD_PASSWORD, nullptr},
        {21, &KR_AZURE_DL_USERNAME, &KR_AZURE_DL_PASSWORD, nullptr},
        {22, &KR_VIRTSERV_AMAZON_ACCESS_KEY, &KR_VIRTSERV_AMAZON_SECRET_KEY, nullptr},
        {24, &KR_IBMCOS_USERNAME, &KR_IBMCOS_PASSWORD, nullptr},
        {25, &KR_ALIOSS_USERNAME, &KR_ALIOSS_PASSWORD, nullptr},
    };
    for (const CloudCredentialNames& n : names)
        if (n.cloudType == cloudType) return &n;
    return nullptr;
}

// Clear passwords go only to remote clients whose version was read and shows
// release 11 or older with service pack 22 or older.
bool wantsClearPassword(unsigned long remoteClientId, void* callerTran) {
    int release = 0, servicePack = 0;
    // Both limits apply together: release 11 with service pack 22 qualifies, 11 with 23 does not,
    // and neither does 10 with 23. A release of 0 counts as unknown and keeps the password in its
    // stored form.
    return readClientRelease(remoteClientId, callerTran, release, servicePack) && release > 0 && release <= 11 &&
           servicePack <= 22;
}

// The gateway's credential password; the message is written back whether or
// not it has a credential.
bool convertJmxConnection(CNMessageBase& m) {
    if (m.isSet(4, 0, kCredentialField))
        versioned::toVersion3(m.getObjectAccessor(false, true, 4, 4, 0, kCredentialField, 30, 9211), 2,
                              kPasswordField);
    return true;
}

// The key-store and trust-store passwords; without the SSL part the value
// stays exactly as stored.
bool convertAuthConfig(CNMessageBase& m) {
    if (!m.isSet(1, 0, kSslConfigField)) return false;
    // ssl refers to the part inside m, so the two conversions below change the message itself and
    // returning true is enough to have it written back.
    CNMessageBase& ssl = m.getObjectAccessor(false, true, 1, 1, 0, kSslConfigField, 30, 1927);
    versioned::toVersion3(ssl, 3, kKeyStorePassField);
    versioned::toVersion3(ssl, 5, kTrustStorePassField);
    return true;
}

}  // namespace

// Runs in two passes over the same rows. The first delivers the stored properties through the
// callback; the second picks out the association ids and the cloud type, looks up the credentials
// behind them and sends those as updates. A failed credential look-up is logged and skips that
// credential without failing the read. The callback must not be null, since derived values are
// sent through it unchecked.
unsigned int InstInterfaceDB::getProperties(unsigned long instanceId, long refTime, std::string& err,
                                            PropCallBack* callback, void* tran) {
    OperationFrame f("InstInterfaceDB::getProperties", tran, err, FrameOptions().success(kCompletedNoPeriod));
    f.enter("called with instacneId [%d]", static_cast<int>(instanceId));
    AppMgrAccessControl& access = *AppMgrAccessControl::getInstance();
    // Decided once, before the operation begins, and reused for stored and derived values, so both
    // passes apply the same answer.
    const bool granted = access.canAccess(m_remoteClientId, APPMGR_ENTITY_INSTANCE, instanceId,
                                          m_remoteConnectionStr) == ACCESS_GRANTED;
    if (int rc = f.begin()) return rc;
    // The rows are gathered in memory first because the second pass needs them again after
    // delivery, and an association id may come before or after the cloud type it depends on.
    std::vector<AppPropertyHolder> holders;
    if (int rc = versioned::readHolders<APP_InstanceProp, APP_InstanceProp_t>(
            f, versioned::ownerFilter(instanceId, refTime), holders))
        return rc;

    AdaptersInterfaceDB facade;
    versioned::DeliveryRules rules;
    rules.sensitiveTableId = kInstancePropTable;
    // The lambda captures locals by reference, so rules must not outlive this call. A plain
    // password is converted directly in the holder's value; a custom one sits inside a message
    // that has to be decoded first. A failed plain conversion is logged and does not stop the
    // read.
    rules.convertPassword = [&](AppPropertyHolder& h, bool custom) {
        f.trace("Converting version 5 property [%s].", h.name.c_str());
        if (!custom) {
            if (unsigned int rc = facade.getV3Password(h.value, f.tran()))
                f.error("Error: Conversion of version 5 to version 3 failed for instance [%lu] property [%s] . "
                        "ErrorCode [%d].",
                        instanceId, h.name.c_str(), static_cast<int>(rc));
        } else if (h.name == kCassandraJmxConfig) {
            // The message type must match the property's stored XML. The converter's result says
            // whether the changed message is to replace the value.
            versioned::convertInMessage<App::JMXConnection>(f, h, "App::JMXConnection",
                                                            "Failed to serialize V3 modified JMX Connection Config",
                                                            convertJmxConnection);
        } else if (h.name == kCassandraAuthConfig) {
            versioned::convertInMessage<App::AuthConfig>(f, h, "App::AuthConfig",
                                                         "Failed to serialize V3 modified AuthConfig for property [%s]",
                                                         convertAuthConfig);
        } else {
            f.error("Error: Missing version 5 conversion handler for instance [%lu] property [%s].", instanceId,
                    h.name.c_str());
        }
    };
    // Also called by deliverDerived, so a withheld stored property and a withheld derived one
    // leave the same log line.
    rules.withheld = [&](const std::string& name) {
        f.error("Error: Sensitive property [%s] not added to property list for remote client [%lu], instanceId [%lu]",
                name.c_str(), m_remoteClientId, instanceId);
    };
    // Must come before the derived credentials, which are sent as updates on top of the properties
    // delivered here.
    versioned::deliver(f, access, granted, rules, holders, callback);

    // Zero stands for an absent property, and the look-ups below need an id above zero. Should a
    // name occur twice, the later row is the one used.
    int virtualServerAssoc = 0, cloudAssoc = 0, cloudType = 0;
    for (const AppPropertyHolder& h : holders) {
        if (h.name == kVirtualServerCredentialAssoc) BasicConversion::fromString(virtualServerAssoc, h.value);
        else if (h.name == KR_CLOUD_CRED_ID) BasicConversion::fromString(cloudAssoc, h.value);
        else if (h.name == KR_CLOUDAPPS_INSTANCE_TYPE) BasicConversion::fromString(cloudType, h.value);
    }
    // Derived credentials reach a caller the access check does not grant
    // only as a user name whose property name is not sensitive.
    auto deliverDerived = [&](const std::string& name, const std::string& value, bool isPasswordProperty) {
        bool isPassword = false, isCustom = false;
        // A granted caller skips both tests. For others a password is withheld outright, without
        // asking whether its name is sensitive; the two flags exist because the check requires
        // them and are not read afterwards.
        if (!granted &&
            (isPasswordProperty || access.isSensitiveProperty(kInstancePropTable, name, isPassword, isCustom))) {
            rules.withheld(name);
            return;
        }
        callback->getPropertiesCallbackUpdate(name, 1, value, 0, false);
    };
    // The credential behind an association: 0 with the user name and the
    // password as stored, or the look-up's code (logged).
    auto credential = [&](int assoc, std::string& user, std::string& password) {
        int recordType = 0, flags = 0;
        std::string info;
        // Uses the frame's transaction, so the credential is read within the same operation as the
        // properties. The record type, info and flags are required outputs that nothing here
        // reads.
        unsigned int rc = facade.getCredentialsFromAssocIdForEntity(assoc, 0, recordType, user, password, info,
                                                                    flags, f.tran());
        if (rc != 0) f.error("DB_Error [%d] when retrieving Virtual Server Credentials.", static_cast<int>(rc));
        else f.trace("AppAssocCMCredentials: uncPathCredId [%d], userName [%s].", assoc, user.c_str());
        return rc;
    };
    std::string user, password;
    // The id test comes first, so no look-up is made for an instance without this association.
    if (virtualServerAssoc > 0 && credential(virtualServerAssoc, user, password) == 0) {
        deliverDerived("Virtual Server User", user, false);
        deliverDerived("Virtual Server Password", password, true);
    }
    // The strings are shared with the virtual-server look-up; clearing them keeps its user name
    // and password from being carried into the cloud-storage one.
    user.clear();
    password.clear();
    if (cloudAssoc > 0 && credential(cloudAssoc, user, password) == 0) {
        // A cloud type without a row has no property names to deliver under, so its credential is
        // left out even though the look-up succeeded.
        if (const CloudCredentialNames* names = cloudCredentialNames(cloudType)) {
            deliverDerived(*names->userName, user, false);
            // The release is read last, once the cheaper conditions hold. With cloud type 5, a
            // granted remote client at release 11, service pack 20 gets the clear password; with
            // type 14, or with client id 0, the stored form is sent.
            if (names->decryptLine && granted && m_remoteClientId != 0 && wantsClearPassword(m_remoteClientId, tran)) {
                f.trace("%s", names->decryptLine);
                PasswordWrapper stored(password);
                if (const char* clear = stored.decrypt()) {
                    // Assigning copies the text, so password stays valid after the wrapper is
                    // destroyed at the end of this block.
                    password = clear;
                } else {
                    // password is untouched on this path, so the stored form is what gets
                    // delivered below.
                    err = "Error decrypting password";
                    f.error("ErrorString %s", err.c_str());
                }
            }
            deliverDerived(*names->password, password, true);
        }
    }
    return f.end(0);
}

// Hands the whole list to the insert helper inside one operation frame. The lambda's return value
// becomes the frame's result, and a failed begin returns before changeFlags is touched.
unsigned int InstInterfaceDB::setProperties(unsigned long instanceId, const std::list<const ApplProperty*>& properties,
                                            bool preservePIT, std::string& err, void* tran, int* changeFlags) {
    return OperationFrame::run("InstInterfaceDB::setProperties", tran, err, FrameOptions().writes().level(4).success(kCompletedNoPeriod),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with instanceId [%d], [%d] properties and preservePIT [%s]", static_cast<int>(instanceId),
                static_cast<int>(properties.size()), trueFalse(preservePIT));
        if (int rc = f.begin()) return rc;
        // Read once, so the properties written by this call share one timestamp instead of
        // drifting apart across a second boundary.
        const int now = static_cast<int>(time(nullptr));
        if (changeFlags) *changeFlags = 0;
        int rc = versioned::insertEach<AppInsertInstanceProp, AppInsertInstanceProp_t>(
            f, static_cast<int>(instanceId), properties, preservePIT, now, changeFlags, kInstanceChanged, nullptr, nullptr,
            true);
        // The insert's code goes through end, so the frame finishes the operation knowing whether
        // the writes succeeded.
        return f.end(rc);
    });
}

unsigned int InstInterfaceDB::removeProperties(unsigned long instanceId,
                                               const std::list<const ApplProperty*>& properties, bool preservePIT,
                                               std::string& err, void* tran, int* changeFlags) {
    // Opens no frame of its own, as the overload taking names does. That call is virtual, so a
    // derived class replacing the overload by name also changes this one.
    return removeProperties(instanceId, versioned::namesOf(properties), preservePIT, err, tran, changeFlags);
}

// Property values play no part in removal; rows are found by instance id and name. As in
// setProperties, the flags are reset after a successful begin and one time serves the whole list.
unsigned int InstInterfaceDB::removeProperties(unsigned long instanceId, const std::list<std::string>& names,
                                               bool preservePIT, std::string& err, void* tran, int* changeFlags) {
    return OperationFrame::run("InstInterfaceDB::removeProperties", tran, err, FrameOptions().writes().level(4).success(kCompletedNoPeriod),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with instacneId [%d], [%d] properties and preservePIT [%s]", static_cast<int>(instanceId),
                static_cast<int>(names.size()), trueFalse(preservePIT));
        if (int rc = f.begin()) return rc;
        if (changeFlags) *changeFlags = 0;
        const int now = static_cast<int>(time(nullptr));
        int rc = versioned::removeByName<APP_InstanceProp, APP_InstanceProp_t>(f, instanceId, names, preservePIT, now,
                                                                               changeFlags, kInstanceChanged);
        return f.end(rc);
    });
}
