// Field addresses (number and id) of the messages that create and change
// Oracle RAC pseudo clients and instances (App.def, KrEntities.def,
// Wla.def): one definition for the side that builds them and the side that
// executes them.
#pragma once
#include "foundation/MessageFields.h"
#include "xmlmsg/Messages.h"

#include <string>
#include <vector>

namespace racfields {

// App::CreatePseudoClientRequest, App::PseudoClientsInfo
inline const MessageField kProcessingInstruction = MessageField::named(0, "processinginstructioninfo");
// Numbers are relative to the message class that holds the field, not unique in this header: 1
// stands here and again in kPseudoClientType. Use an address only on a message of the class named
// above its group.
inline const MessageField kPseudoClientInfo = MessageField::named(1, "pseudoClientInfo");
// A request carries its entity at number 4, a response carries one under the same id at number 3
// (kResponseEntity), so the two constants are not interchangeable.
inline const MessageField kRequestEntity = MessageField::named(4, "entity");
inline const MessageField kPseudoClientType = MessageField::named(1, "pseudoClientType");
// The plan of a pseudo client sits at number 24, that of an instance at number 3 (kInstancePlan),
// though both have the id "plan".
inline const MessageField kPseudoClientPlan = MessageField::named(24, "plan");
// KrEntities::ProcessingInstructionInfo, UserEntity, PlanEntity, StoragePolicyEntity
inline const MessageField kUser = MessageField::named(1, "user");
// The user, plan and storage policy ids all have number 0, each inside its own entity message; the
// nested entity has to be reached first, for a user through kUser.
inline const MessageField kUserId = MessageField::named(0, "userId");
inline const MessageField kPlanId = MessageField::named(0, "planId");
inline const MessageField kStoragePolicyId = MessageField::named(0, "storagePolicyId");
// KrEntities::GenericEntity
inline const MessageField kEntityClientId = MessageField::named(17, "clientId");
inline const MessageField kEntityClientName = MessageField::named(18, "clientName");
// An instance id is at number 8 in a generic entity but at 0 in an instance entity (kInstanceId).
inline const MessageField kEntityInstanceId = MessageField::named(8, "instanceId");
// KrEntities::InstanceEntity
inline const MessageField kInstanceId = MessageField::named(0, "instanceId");
inline const MessageField kInstanceName = MessageField::named(1, "instanceName");
// The id "clientId" has three addresses: number 17 in a generic entity, 2 in an instance entity
// and 0 in a client entity. Choose by the class of the message at hand, not by the id text.
inline const MessageField kInstanceClientId = MessageField::named(2, "clientId");
inline const MessageField kInstanceAppTypeId = MessageField::named(3, "appTypeId");
// KrEntities::ClientEntity
inline const MessageField kClientId = MessageField::named(0, "clientId");
inline const MessageField kClientName = MessageField::named(1, "clientName");
// App::*Response (one response, or a list), App::GenericEntityResponse
inline const MessageField kResponse = MessageField::named(1, "response");
// Read from a single response, one level below kResponse, which has the same number 1 in the outer
// message.
inline const MessageField kErrorCode = MessageField::named(1, "errorCode");
inline const MessageField kErrorString = MessageField::named(2, "errorString");
inline const MessageField kResponseEntity = MessageField::named(3, "entity");
// App::CreateInstanceRequest, UpdateInstancePropertiesRequest, InstanceProperties
inline const MessageField kInstanceProperties = MessageField::named(1, "instanceProperties");
// Lies one level below kInstanceProperties, again with number 1: open the properties message
// first, then the instance in it.
inline const MessageField kInstance = MessageField::named(1, "instance");
inline const MessageField kRacProperties = MessageField::named(2, "oracleRACProperties");
inline const MessageField kInstancePlan = MessageField::named(3, "plan");
// App::OracleRACProperties
inline const MessageField kRacOption1 = MessageField::named(1, "option1");
inline const MessageField kRacDBInstances = MessageField::named(2, "racDBInstances");
inline const MessageField kStorageDevice = MessageField::named(6, "storageDevice");
inline const MessageField kRacOption7 = MessageField::named(7, "option7");
// App::OracleRACDBInstance
inline const MessageField kRacClient = MessageField::named(1, "client");
inline const MessageField kRacInstanceName = MessageField::named(2, "instanceName");
// Oracle home has number 3 both here and in a discovered instance, but the instance name is 2 here
// and 1 there, so copying discovery results into a request needs both sets of constants.
inline const MessageField kRacOracleHome = MessageField::named(3, "oracleHome");
inline const MessageField kConnectString = MessageField::named(4, "connectString");
inline const MessageField kOsUser = MessageField::named(5, "osUser");
// App::OracleConnectString, Common::UserPassword (its password in slot 5)
inline const MessageField kConnectUser = MessageField::named(1, "userName");
// Password fields, this one and kOsPassword, go through getPassword and setPassword, which handle
// the encrypted form; getText and setText do not.
inline const MessageField kConnectPassword = MessageField::named(2, "password");
inline const MessageField kConnectService = MessageField::named(3, "serviceName");
inline const MessageField kOsUserName = MessageField::named(1, "userName");
inline const MessageField kOsPassword = MessageField::named(2, "password");
// App::StorageDevice
inline const MessageField kDataPolicy = MessageField::named(1, "dataStoragePolicy");
inline const MessageField kDataPolicy2 = MessageField::named(2, "dataStoragePolicy2");
inline const MessageField kLogPolicy = MessageField::named(3, "logStoragePolicy");
// Wla::DiscoverAppClusterEntities, DiscoverRACNode, DiscoverRACDB, DiscoverRACInstance
inline const MessageField kRacNode = MessageField::named(1, "racNode");
inline const MessageField kClusterName = MessageField::named(1, "clusterName");
inline const MessageField kNodeName = MessageField::named(2, "nodeName");
inline const MessageField kDatabases = MessageField::named(3, "databases");
inline const MessageField kDbName = MessageField::named(1, "dbName");
inline const MessageField kDbId = MessageField::named(2, "dbId");
inline const MessageField kSecondName = MessageField::named(3, "secondName");
inline const MessageField kIsNewDB = MessageField::named(4, "isNewDB");
inline const MessageField kDbPseudoClientId = MessageField::named(5, "pseudoClientId");
inline const MessageField kDbInstances = MessageField::named(6, "instances");
inline const MessageField kDiscoveredInstanceName = MessageField::named(1, "instanceName");
inline const MessageField kDiscoveredNodeName = MessageField::named(2, "nodeName");
inline const MessageField kDiscoveredOracleHome = MessageField::named(3, "oracleHome");
inline const MessageField kDiscoveredOsUser = MessageField::named(4, "osUserName");

// Small accessors over a field address.
inline bool isSet(const CNMessageBase& m, const MessageField& f) { return m.isSet(f.number, m.getTagID(), f.id); }
// An unset field reads as 0, the same as a stored 0. A caller that must tell them apart asks isSet
// first.
inline int64_t getInt(const CNMessageBase& m, const MessageField& f) {
    return m.isSet(f.number, m.getTagID(), f.id) ? m.getint64(f.number, m.getTagID(), f.id) : 0;
}
// The underlying setter takes the field number in two places, and both get the same one. The value
// is written even when it is 0.
inline void setInt(CNMessageBase& m, const MessageField& f, int64_t v) {
    m.setint64(f.number, f.number, v, m.getTagID(), f.id);
}
// The isSet test comes first so that an unset field gives an empty text; a field set to an empty
// text gives the same result.
inline std::string getText(const CNMessageBase& m, const MessageField& f) {
    return m.isSet(f.number, m.getTagID(), f.id) ? m.getstring(f.number, f.number, m.getTagID(), f.id)
                                                   : std::string();
}
inline void setText(CNMessageBase& m, const MessageField& f, const std::string& v) {
    m.setstring(f.number, f.number, v, m.getTagID(), f.id);
}
// A password field: its clear text in memory, written encrypted in the form
// `encryptionType` (1 strong, 5 legacy).
inline std::string getPassword(const CNMessageBase& m, const MessageField& f) {
    // An unset password field reads as an empty text, so "no password" and "empty password" look
    // alike to the caller.
    return m.isSet(f.number, m.getTagID(), f.id)
               ? m.getpstringobject(f.number, f.number, m.getTagID(), f.id).getPlainPassword().str()
               : std::string();
}
// The text must be clear: a password still in its stored, encrypted form would be encrypted a
// second time. The encryption type is passed on unchecked.
inline void setPassword(CNMessageBase& m, const MessageField& f, const std::string& clear, int encryptionType) {
    m.setpstringobject(f.number, f.number, bstring(clear), encryptionType, m.getTagID(), f.id);
}
// The nested message of a field: to fill (write) or to read (an unset field
// reads as an empty message of the class).
template <class T>
CNMessageBase& object(CNMessageBase& m, const MessageField& f, bool write) {
    // T occurs only in the body, so the caller has to name it, as in object<T>(m, f, true). It
    // supplies the namespace and class numbers and must be the class of the nested message. The
    // result is typed as the base class, so the helpers above work on it directly.
    return m.getObjectAccessor(true, write, f.number, f.number, m.getTagID(), f.id, T::kNamespaceNo, T::kClassNo);
}
// Gives the elements as a vector by reference. Adding an element can move the others, so a
// reference to an earlier element must be fetched again after a push_back.
inline std::vector<CNMessageBase>& list(CNMessageBase& m, const MessageField& f, bool write) {
    return m.getlistobject(f.number, f.number, m.getTagID(), f.id, write);
}

}  // namespace racfields
