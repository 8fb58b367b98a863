// Cloud credentials of the client property read: conversion inside a stored
// "Cloud Apps Credentials" and the properties derived from a credential
// record (see ClientCloudCredentials.h).
#include "entities/clients/ClientCloudCredentials.h"

#include "catalog/AdaptersInterfaceDB.h"
#include "entities/VersionedProperties.h"
#include "foundation/BasicConversion.h"
#include "foundation/CloudPropertyConstants.h"
#include "foundation/MessageFields.h"
#include "foundation/PasswordWrapper.h"
#include "foundation/SqlSafe.h"
#include "xmlmsg/Messages.h"

#include "Db/Tbl/APP_ClientProp.h"

namespace clientcloud {

namespace {

// Credential record types that derive cloud properties.
constexpr int kAzureRecord = 4;
// Here the key pair comes as the record's user name and password. The record type below has its
// one value inside the credential information instead.
constexpr int kAmazonKeysRecord = 102;
constexpr int kAmazonInfoRecord = 16;
constexpr int kAlibabaRecord = 123;

// Message fields are addressed by their number together with this hash of their name, so the
// spelling in these strings has to match the field's name exactly.
const uint32_t kAccessKeyField = xmlmsg::nameHash24("accessKey");
const uint32_t kSecretKeyField = xmlmsg::nameHash24("secretKey");
const uint32_t kSubscriptionField = xmlmsg::nameHash24("subscriptionId");
const uint32_t kTenantField = xmlmsg::nameHash24("tenantId");
const uint32_t kAzureInfoField = xmlmsg::nameHash24("azureCredInfo");
const uint32_t kAmazonInfoField = xmlmsg::nameHash24("amazonCredInfo");
const uint32_t kRoleInfoField = xmlmsg::nameHash24("roleInfo");
const uint32_t kAccessValueField = xmlmsg::nameHash24("accessValue");

// The client's cloud type as of refTime; 0 when it has none (logged).
int cloudTypeOf(OperationFrame& f, unsigned long clientId, long refTime, const std::string& propertyName) {
    APP_ClientProp type(f.tran());
    const std::string name = krdb::sqlText(KR_CLOUD_HYPERVISOR_TYPE);
    // With a reference time, the version valid at that moment is chosen: a row created at 100 and
    // modified at 200 matches from 100 to 199, but not at 200. Without one, modified = 0 picks the
    // current row.
    if (refTime != 0)
        type.setWhere("componentNameId = %lu AND attrName = '%s' AND ( created <= %d AND ( modified = 0 OR modified > %d ))",
                      clientId, name.c_str(), static_cast<int>(refTime), static_cast<int>(refTime));
    else
        type.setWhere("componentNameId = %lu AND attrName = '%s' AND modified = 0", clientId, name.c_str());
    // Starts at 0 so that a failed read is the same to the caller as a client without a type.
    int cloudType = 0;
    int rc = SideRead(f.name(), f.tran()).getOneRow(type, [&](const APP_ClientProp_t& row) {
        BasicConversion::fromString(cloudType, row.attrVal);
    });
    // Finding no row counts as a failure here as well, so it is logged with its code.
    if (rc != 0) {
        f.error("Error: Failed to find cloud type for client[%lu] property [%s]. ErrorCode [%d].", clientId,
                propertyName.c_str(), rc);
        return 0;
    }
    return cloudType;
}

// Puts the clear text of a stored password into a message's password field,
// written in the strong form. Empty stays empty; a text that cannot be
// decrypted leaves the field unset (logged, without the text).
void putStoredPassword(OperationFrame& f, CNMessageBase& m, int fieldNo, uint32_t fieldId, const std::string& stored,
                       int assocId, const char* className) {
    // An empty password is set as an empty field without trying to decrypt it. A reader can thus
    // tell it from a password that failed to decrypt, whose field is not set at all.
    if (stored.empty()) {
        m.setpstringobject(fieldNo, fieldNo, bstring(""), Annotation::PASSWORD_ENCRYPT_STRONG, 0, fieldId);
        return;
    }
    PasswordWrapper pw(stored);
    const char* clear = pw.decrypt();
    // The null test has to come before the bstring is built. Returning here leaves the rest of the
    // message usable, so the caller still delivers it.
    if (!clear) {
        f.error("Password of credential association [%d] cannot be decrypted; %s carries no password.", assocId,
                className);
        return;
    }
    m.setpstringobject(fieldNo, fieldNo, bstring(clear), Annotation::PASSWORD_ENCRYPT_STRONG, 0, fieldId);
}

// The credential information as App::AdditionalCredInfo; false when it is
// empty or does not read (logged).
bool readCredInfo(const std::string& info, App::AdditionalCredInfo& out) {
    // Missing information is a normal case and is not logged, unlike a text that does not parse.
    // Callers then go on with empty values.
    if (info.empty()) return false;
    if (out.unserialize(info) != 0) {
        EvEventWrapper::DebugSrc("getProperties", "%s",
                                 "Failed to unserialize AdditionalCredInfo for property Azure Cloud Credentials");
        return false;
    }
    return true;
}

// Serialises a built message and hands it on as "Cloud Apps Credentials".
void deliverMessage(const CNMessageBase& m, const char* serializeFailed, const Deliver& deliver) {
    std::string text;
    // When serialising fails, only this combined property is dropped; the single properties were
    // handed to deliver before the message was built and stay delivered.
    if (m.serialize(text) != 0) {
        EvEventWrapper::DebugSrc("getProperties", "%s", serializeFailed);
        return;
    }
    deliver(KR_PROP_CLOUD_APPS_CREDENTIALS, text);
}

}  // namespace

// The stored text does not tell which message class it holds, so the client's cloud type decides
// how to read it. The callbacks work on the parsed message and return false when the secret is not
// set. subscriptionFromMessage is assigned only in the Azure case; the caller has to pass it in
// empty and hand it on to deliverDerived.
void convertStoredCredentials(OperationFrame& f, unsigned long clientId, long refTime, AppPropertyHolder& h,
                              std::string& subscriptionFromMessage) {
    const int cloudType = cloudTypeOf(f, clientId, refTime, h.name);
    if (cloudType == kAmazonCloud) {
        versioned::convertInMessage<App::AmazonInstanceInfo>(
            f, h, "App::AmazonInstanceInfo", "Failed to serialize V3 modified AmazonInstanceInfo for property [%s]",
            [](CNMessageBase& m) {
                // Tested first so that a message without a secret key is not touched.
                if (!m.isSet(2, 0, kSecretKeyField)) return false;
                versioned::toVersion3(m, 2, kSecretKeyField);
                return true;
            });
    } else if (cloudType == kAzureCloud) {
        versioned::convertInMessage<App::AzureResourceManager>(
            f, h, "App::AzureResourceManager", "Failed to serialize V3 modified AzureResourceManager for property [%s]",
            [&](CNMessageBase& m) {
                // The password sits one level down: field 1 of the message is the credential, and
                // field 2 of that credential is the password. The outer field is tested before the
                // nested object is opened.
                if (!m.isSet(1, 0, kCredentialField)) return false;
                versioned::toVersion3(m.getObjectAccessor(false, true, 1, 1, 0, kCredentialField, 20, 0), 2,
                                      kPasswordField);
                // Picked up while the message is parsed anyway, which spares deliverDerived from
                // reading the stored property again.
                if (m.isSet(3, 0, kSubscriptionField))
                    subscriptionFromMessage = m.getstring(3, 3, 0, kSubscriptionField);
                return true;
            });
    } else {
        // Reached for a missing cloud type, which cloudTypeOf has already logged, and for any type
        // other than these two; the property is left as it is.
        f.error("Error: Missing cloud type for client[%lu] property [%s].", clientId, h.name.c_str());
    }
}

// Reads the credential record behind assocId, then hands on single properties followed by one
// serialised message that combines the same values. The record type decides which properties and
// which message class are used. Nothing is returned: failures are logged, and the caller sees them
// only as properties that never arrive.
void deliverDerived(OperationFrame& f, AdaptersInterfaceDB& facade, int assocId,
                    const std::string& subscriptionFromProperty, const std::string& subscriptionFromMessage,
                    const Deliver& deliver) {
    int recordType = 0, flags = 0;
    std::string userName, password, info;
    // Any non-zero code ends the work before the first deliver, so a failed read leaves no partly
    // derived set.
    if (unsigned int rc = facade.getCredentialsFromAssocIdForEntity(assocId, 0, recordType, userName, password, info,
                                                                    flags, f.tran())) {
        f.error("DB_Error [%d] when retrieving Virtual Server Cloud Credentials.", static_cast<int>(rc));
        return;
    }
    f.trace("AppAssocCMCredentials: cloudCredId [%d], userName [%s].", assocId, userName.c_str());
    switch (recordType) {
        case kAzureRecord: {
            std::string tenant;
            App::AdditionalCredInfo ci;
            // The parse has to succeed before isSet looks at the message. If either fails, tenant
            // stays empty and is still delivered, so the property appears with an empty value.
            if (readCredInfo(info, ci) && ci.isSet(3, 0, kAzureInfoField)) {
                CNMessageBase& azure = ci.getObjectAccessor(false, false, 3, 3, 0, kAzureInfoField, 30, 9221);
                if (azure.isSet(4, 0, kTenantField)) tenant = azure.getstring(4, 4, 0, kTenantField);
            }
            deliver(KR_CLOUD_USER_ID, userName);
            // The password is handed on in the form the record holds it. Only the message built
            // below gets it decrypted, through putStoredPassword.
            deliver(KR_CLOUD_USER_PASSWORD, password);
            deliver(KR_CLOUD_AZURE_TENANT_ID, tenant);
            // The message's subscription id wins; the property's stands in when the message has none.
            std::string subscription = subscriptionFromMessage;
            // The subscription is delivered separately only when the property had none. Message
            // "A" and property "" deliver "A" and put "A" in the new message; "A" and "B" put "A"
            // in it without a separate delivery; "" and "B" put "B" in it.
            if (subscriptionFromProperty.empty() && !subscriptionFromMessage.empty())
                deliver(KR_CLOUD_AZURE_SUBSCRIPTION_ID, subscriptionFromMessage);
            if (subscriptionFromMessage.empty() && !subscriptionFromProperty.empty())
                subscription = subscriptionFromProperty;
            App::AzureResourceManager m;
            // cred is a reference into m, so the user name and password set through it become part
            // of m and are serialised with it. The reads above pass false for the first two
            // arguments, this write passes true.
            CNMessageBase& cred = m.getObjectAccessor(true, true, 1, 1, 0, kCredentialField, 20, 0);
            cred.setstring(1, 1, userName, 0, kUserNameField);
            putStoredPassword(f, cred, 2, kPasswordField, password, assocId, "App::AzureResourceManager");
            m.setstring(3, 3, subscription, 0, kSubscriptionField);
            m.setstring(4, 4, tenant, 0, kTenantField);
            deliverMessage(m, "Failed to serialize AzureResourceManager for property Cloud Apps Credentials", deliver);
            break;
        }
        case kAmazonKeysRecord: {
            // The pair is delivered twice, as cloud user and password and as access key and secret
            // key, so readers of either set of names find it.
            deliver(KR_CLOUD_USER_ID, userName);
            deliver(KR_CLOUD_USER_PASSWORD, password);
            deliver(KR_PROP_CLOUD_VS_AMAZON_ACCESS_KEY, userName);
            deliver(KR_PROP_CLOUD_VS_AMAZON_SECRET_KEY, password);
            App::AmazonInstanceInfo m;
            m.setstring(1, 1, userName, 0, kAccessKeyField);
            putStoredPassword(f, m, 2, kSecretKeyField, password, assocId, "App::AmazonInstanceInfo");
            deliverMessage(m, "Failed to serialize AmazonInstanceInfo for property Cloud Apps Credentials", deliver);
            break;
        }
        case kAmazonInfoRecord: {
            std::string value;
            App::AdditionalCredInfo ci;
            if (readCredInfo(info, ci) && ci.isSet(4, 0, kAmazonInfoField)) {
                CNMessageBase& amazon = ci.getObjectAccessor(false, false, 4, 4, 0, kAmazonInfoField, 30, 9222);
                // The value lies three levels down: field 4 of the information, its field 2 (the
                // role), and that one's field 3. Each level is tested before it is opened, and a
                // gap at any of them leaves value empty.
                if (amazon.isSet(2, 0, kRoleInfoField)) {
                    CNMessageBase& role = amazon.getObjectAccessor(false, false, 2, 2, 0, kRoleInfoField, 30, 9223);
                    if (role.isSet(3, 0, kAccessValueField)) value = role.getstring(3, 3, 0, kAccessValueField);
                }
            }
            deliver(KR_CLOUD_USER_ID, value);
            deliver(KR_PROP_CLOUD_VS_AMAZON_ACCESS_KEY, value);
            App::AmazonInstanceInfo m;
            // Field 2, the secret key, is not set for this record type. convertStoredCredentials
            // tests that same field and leaves such a message alone.
            m.setstring(1, 1, value, 0, kAccessKeyField);
            deliverMessage(m, "Failed to serialize AmazonInstanceInfo for property Cloud Apps Credentials", deliver);
            break;
        }
        case kAlibabaRecord: {
            // These records use the Amazon names for their key pair, but unlike the Amazon cases
            // they deliver no cloud user id or password. The message has a class of its own with
            // the same two field numbers.
            deliver(KR_PROP_CLOUD_VS_AMAZON_ACCESS_KEY, userName);
            deliver(KR_PROP_CLOUD_VS_AMAZON_SECRET_KEY, password);
            App::AlibabaCloudInstanceInfo m;
            m.setstring(1, 1, userName, 0, kAccessKeyField);
            putStoredPassword(f, m, 2, kSecretKeyField, password, assocId, "App::AlibabaCloudInstanceInfo");
            deliverMessage(m, "Failed to serialize AzureResourceManager for property Cloud Apps Credentials", deliver);
            break;
        }
        // Other record types derive nothing, so deliver is not called for them.
        default: break;
    }
}

}  // namespace clientcloud
