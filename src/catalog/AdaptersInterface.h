// Abstract interface of the main facade over the entity tree and its feature
// groups: what a host sees of the object that getLibraryInterface(1) returns.
// The host deletes the object through this base.
//
// The ORDER of the virtual operations below is the facade's virtual table and
// is fixed. Operations not written yet are marked by a "// @ops:" line at the
// exact place where they go; whoever adds them replaces that line by their
// declarations (here and, in the same order, in AdaptersInterfaceDB.h).
// Every operation returns 0 or a result code, writes its error text only on
// failure, and takes the caller's transaction (a DBtran*, null: one of its
// own) as its last pointer parameter, declared void*.
#pragma once
#include "foundation/Export.h"
#include "catalog/FacadeRecords.h"
#include "catalog/MailBoxHistory.h"
#include "catalog/SnapshotVolWorkFlowInfo.h"
#include "catalog/OracleRacInstanceInfo.h"
#include "applib/KrEntities.h"
#include "catalog/AppIdInfo.h"
#include "catalog/FirewallRecords.h"

#include <list>
#include <string>
#include <vector>

class ApplProperty;
class CNMessageBase;
namespace App {
class GetHTTPProxySettingsReq;
class HTTPProxySettings;
}  // namespace App
class PropCallBack;
class EvAlertEx;
class EvMessageContainer;
class ApplicationId;
namespace KRGui {
class AlertEvAlertExList;
class ControlSRMAdvisories;
class SyncSRMClientAdvisories;
class SyncSRMSourceAdvisories;
class AlertSRMAdvisoryTypeListReq;
class AlertSRMAdvisoryTypeListResp;
}  // namespace KRGui

// The property table a search by property reads (its owner: a client, an
// instance, a backup set, a subclient's application id, an agent row).
enum PropTableType {
    CLIENT_PROP_TABLE = 1,
    INSTANCE_PROP_TABLE = 2,
    BACKUPSET_PROP_TABLE = 3,
    SUBCLIENT_PROP_TABLE = 4,
    APPTYPE_PROP_TABLE = 5
};
// The content table a search by content reads (an instance's or a
// subclient's entries).
enum ContentTableType { INSTANCE_CONTENT_TABLE = 1, SUBCLIENT_CONTENT_TABLE = 2 };

class APPMGR_EXPORT AdaptersInterface {
public:
    virtual ~AdaptersInterface() {}

    // The directory-service providers of a service type (ids above 0, by id),
    // appended to the five lists: id, host name, domain name, enabled, flags.
    virtual unsigned int getProvidersList(std::list<unsigned long>& ids, std::list<std::string>& hostNames,
                                          std::list<std::string>& domainNames, std::list<bool>& enabled,
                                          std::list<unsigned long>& flags, std::string& err, unsigned long serviceType,
                                          void* tran) = 0;
    virtual unsigned int getAppIdList(std::list<std::string>& appIdStrings, std::string& err, unsigned long orvaneId,
                                      unsigned long clientId, unsigned long appTypeId, unsigned long instanceId,
                                      unsigned long backupsetId, void* tran, bool showAll) = 0;

    // ---- Orvane, client and client-group lists
    virtual unsigned int getOrvaneList(std::list<unsigned long>& ids, std::list<std::string>& names,
                                       std::string& err, unsigned long parentOrvaneId, void* tran,
                                       bool showAll) = 0;
    virtual unsigned int getClientList(std::list<unsigned long>& ids, std::list<std::string>& names,
                                       std::string& err, unsigned long orvaneId, void* tran, int hide) = 0;
    virtual unsigned int getClientList(std::list<unsigned long>& ids, std::list<std::string>& names,
                                       std::list<unsigned long>& osIds, std::string& err, void* tran,
                                       bool showAll) = 0;
    virtual unsigned int getClientList(std::list<unsigned long>& ids, std::list<std::string>& names,
                                       std::string& err, unsigned long orvaneId, unsigned long clientGrpId,
                                       void* tran, int hide) = 0;
    virtual unsigned int getClientGroupList(std::list<unsigned long>& ids, std::list<std::string>& names,
                                            std::string& err, unsigned long orvaneId, void* tran, int hide) = 0;
    virtual unsigned int getClientGroupList(std::list<unsigned long>& ids, std::list<std::string>& names,
                                            std::string& err, unsigned long orvaneId, unsigned long clientId,
                                            void* tran, int hide) = 0;

    // ---- client-group membership
    virtual unsigned int setClientGroupList(unsigned long clientId, std::list<unsigned long> groupIds,
                                            unsigned long flag, std::string& err, void* tran) = 0;
    virtual unsigned int setClientList(unsigned long clientGrpId, std::list<unsigned long> clientIds,
                                       unsigned long flag, std::string& err, void* tran) = 0;
    virtual unsigned int removeClientGroup(unsigned long clientId, std::list<unsigned long> groupIds,
                                           std::string& err, void* tran) = 0;
    virtual unsigned int removeClient(unsigned long clientGrpId, std::list<unsigned long> clientIds,
                                      std::string& err, void* tran) = 0;

    virtual unsigned int getClientListOfType(std::list<unsigned long>& ids, std::list<std::string>& names,
                                             std::string& err, unsigned long orvaneId, unsigned long platType,
                                             void* tran, bool showAll) = 0;

    // ---- agent-type, instance and backup-set lists
    virtual unsigned int getApplicationTypes(std::list<unsigned long>& codes, std::list<std::string>& names,
                                             std::string& err, unsigned long clientId, void* tran, int hide) = 0;
    virtual unsigned int getInstanceList(std::list<unsigned long>& ids, std::list<std::string>& names,
                                         std::string& err, unsigned long orvaneId, unsigned long clientId,
                                         unsigned long appTypeId, void* tran, int hide) = 0;
    virtual unsigned int getInstanceList(std::list<unsigned long>& ids, std::list<std::string>& names,
                                         std::string& err, unsigned long orvaneId, unsigned long appTypeId,
                                         void* tran, int hide) = 0;
    virtual unsigned int getInstanceList(unsigned long clientId, unsigned long appTypeId,
                                         std::list<unsigned long>& ids, std::list<std::string>& names,
                                         std::string& err, void* tran, int hide) = 0;
    virtual unsigned int getBackupSetList(std::list<unsigned long>& ids, std::list<std::string>& names,
                                          std::list<bool>& defaultFlags, std::string& err, unsigned long clientId,
                                          unsigned long appTypeId, unsigned long instanceId, void* tran,
                                          int hide) = 0;
    // ---- subclient lists
    virtual unsigned int getSubclientList(std::list<unsigned long>& ids, std::list<std::string>& names,
                                          std::list<bool>& defaultFlags, std::string& err, unsigned long appTypeId,
                                          unsigned long backupsetId, void* tran, int hide) = 0;
    virtual unsigned int getSubclientList(std::list<unsigned long>& ids, std::list<std::string>& names,
                                          std::string& err, unsigned long clientId, unsigned long appTypeId,
                                          unsigned long instanceId, unsigned long backupsetId, void* tran,
                                          int hide) = 0;
    virtual unsigned int getSiblingSubclientList(unsigned long subclientId, std::list<unsigned long>& ids,
                                                 std::list<std::string>& names, unsigned long& orvaneId,
                                                 unsigned long& clientId, unsigned long& appTypeId,
                                                 unsigned long& instanceId, unsigned long& backupsetId,
                                                 std::string& err, void* tran, bool showAll) = 0;
    virtual unsigned int getSimOSType(unsigned long clientId, std::string& err, unsigned long& simOSId,
                                      std::string& simOSName, std::string& simOSRelease, std::string& simOSVersion,
                                      int& clientOSType, void* tran) = 0;

    virtual unsigned int getClientListByAppType(std::list<unsigned long>& ids, std::list<std::string>& names,
                                                std::string& err, unsigned long orvaneId, unsigned long apptypeId,
                                                void* tran) = 0;

    virtual unsigned int getDefaultBackupsetInstanceId(std::string& clientName, unsigned long appTypeId,
                                                       unsigned long& clientId, unsigned long& serverClientId,
                                                       std::string& serverHostName, unsigned long& instanceId,
                                                       unsigned long& backupsetId, std::string& err, void* tran) = 0;
    virtual unsigned int getAssociatedSubclient(std::list<unsigned long>& appIds, std::string& err,
                                                unsigned long orvaneId, unsigned long subclientId, void* tran) = 0;
    // ---- snapshot volume workflows
    virtual unsigned int getSnapshotWorkflowList(unsigned long clientId, std::list<unsigned long>& workflowIds,
                                                 std::string& err, void* tran) = 0;
    // ---- Exchange and SharePoint support
    virtual unsigned int getExLMClientDomainList(const std::string& userName, std::list<unsigned long>& clientIds,
                                                 std::list<unsigned long>& appTypeIds,
                                                 std::list<unsigned long>& instanceIds,
                                                 std::list<unsigned long>& backupsetIds,
                                                 std::list<std::string>& clientNames,
                                                 std::list<std::string>& domainNames, std::string& err, void* tran,
                                                 bool isMB) = 0;

    virtual unsigned int getAllClientNetHostName(unsigned long orvaneId, std::list<unsigned long>& ids,
                                                 std::list<std::string>& hostNames, std::string& err,
                                                 void* tran) = 0;

    // The media agents of an Orvane with the addresses their host names
    // resolve to, as the XML text of an App::MAList message.
    virtual unsigned int getMAList(unsigned long orvaneId, std::string& xml, std::string& err, void* tran) = 0;
    virtual unsigned int getApplications(std::list<std::string>& appIdStrings, unsigned long orvaneId,
                                         unsigned long aGroupNumber, bool& haveEzBset, std::string& err,
                                         void* tran) = 0;
    virtual unsigned int verifyRetTimesForLossmireSP(std::list<std::string>& appIdStrings,
                                                     std::list<std::string>& nameChains, std::string& err,
                                                     unsigned long arGroupNumber, unsigned long retTime,
                                                     void* tran) = 0;
    virtual unsigned int getInstanceList(std::list<unsigned long>& instanceIds, unsigned long orvaneId,
                                         unsigned long aGroupNumber, std::string& err, void* tran) = 0;
    virtual unsigned int getApplicationTypeName(unsigned long appTypeId, std::string& name, std::string& err,
                                                void* tran) = 0;
    virtual unsigned int getClientIdFromGUID(std::string guid, unsigned long& clientId, std::string& err,
                                             void* tran) = 0;
    virtual unsigned int getOrvaneIdFromGUID(std::string guid, unsigned long& orvaneId, std::string& err,
                                             void* tran) = 0;
    virtual unsigned int getClientId(unsigned long instanceId, unsigned long& clientId, unsigned long& appTypeId,
                                     std::string& err, void* tran) = 0;
    virtual unsigned int updateAppIdsSPs(unsigned long sp1, unsigned long sp2, std::string& err, void* tran) = 0;
    virtual unsigned int pruneUnusedData(unsigned long appId, std::string& err, void* tran) = 0;
    // ---- searches by property and content
    virtual unsigned int getIdsWithProp(std::list<unsigned long>& ids, std::string& err, PropTableType table,
                                        const std::string& propName, const std::string& propValue, bool wildcard,
                                        void* tran) = 0;
    virtual unsigned int getIdsWithContent(std::list<unsigned long>& ids, std::string& err, ContentTableType table,
                                           const std::string& fileName, int fileType, bool wildcard,
                                           void* tran) = 0;
    virtual unsigned int getActiveApplicationInfo(unsigned long clientId, const std::string& instanceName,
                                                  unsigned long& appTypeId, unsigned long& instanceId,
                                                  std::string& err, void* tran) = 0;
    // ---- operation windows. Rules of a client and agent type (or of a
    // schedule policy) replaced by parallel lists, one row per opType entry
    // (the shortest list sets the count); 0 or the database code.
    virtual unsigned int setOpRules(unsigned long clientId, unsigned long appTypeId, unsigned long instanceId,
                                    unsigned long backupsetId, unsigned long subclientId,
                                    std::list<unsigned long> opType, std::list<unsigned long> daysOfWeek,
                                    std::list<unsigned long> startDate, std::list<unsigned long> endDate,
                                    std::list<unsigned long> startTime, std::list<unsigned long> endTime,
                                    std::list<unsigned long> utilization, std::list<std::string>& description,
                                    std::list<bool> enable, void* tran, unsigned long schedulePolicyId) = 0;
    // Not implemented: returns kApiNotImplemented and changes nothing.
    virtual unsigned int setOpRule(unsigned long clientId, unsigned long appTypeId, unsigned long instanceId,
                                   unsigned long backupsetId, unsigned long subclientId, unsigned long clientGroupId,
                                   unsigned long opType, unsigned long startDate, unsigned long endDate,
                                   unsigned long reserved, std::list<unsigned long> daysOfWeek,
                                   std::list<unsigned long> startTime, std::list<unsigned long> endTime,
                                   std::string& description, unsigned long& id, bool enable, void* tran,
                                   unsigned long schedulePolicyId) = 0;
    // The rules of one level (the first non-zero of subclient, backup set,
    // instance, client group, agent type, schedule policy; else the client's
    // own) as parallel lists, cleared first.
    virtual unsigned int getOpRules(unsigned long clientId, unsigned long appTypeId, unsigned long instanceId,
                                    unsigned long backupsetId, unsigned long subclientId,
                                    unsigned long clientGroupId, std::list<unsigned long>& id,
                                    std::list<unsigned long>& opType, std::list<unsigned long>& daysOfWeek,
                                    std::list<unsigned long>& startDate, std::list<unsigned long>& endDate,
                                    std::list<unsigned long>& startTime, std::list<unsigned long>& endTime,
                                    std::list<unsigned long>& utilization, std::list<bool>& enable,
                                    std::list<std::string>& description, void* tran,
                                    unsigned long schedulePolicyId) = 0;
    // Whether the rules forbid an operation now: isOperationAllowed, the
    // level and utilization of the rule that forbade it (utilization 100 when
    // none did; level written only on a match), err on failure.
    virtual unsigned int IsOperationAllowed(unsigned long clientId, unsigned long appTypeId, unsigned long opType,
                                            unsigned long daysOfWeek, unsigned long timeOfDay,
                                            bool& isOperationAllowed, bool& ignoreOrvaneRules,
                                            unsigned long* utilization, OpwindowRuleLevel& level, std::string& err,
                                            void* tran, int instanceId, int backupsetId, int subclientId,
                                            unsigned long currentTime, long schedulePolicyId) = 0;
    // Deletes every row of one rule; 0 also when it had none.
    virtual unsigned int deleteOpRules(unsigned long ruleId, void* tran) = 0;
    // The client's local day of the week, time of day and the start of its
    // local day (the server's own time when the database knows no zone).
    virtual unsigned int GetUTCToClientLocalTime(unsigned long clientId, unsigned long& dayOfWeek,
                                                 unsigned long& timeOfDay, unsigned long& localMidnight,
                                                 void* tran) = 0;

    // ---- declared, not implemented
    virtual unsigned int getEntitiesList(std::list<EntityInfo>& entities, std::string& err, void* tran) = 0;
    virtual unsigned int getEntityMembersList(unsigned long entityId, std::list<EntityMemberInfo>& members,
                                              std::string& err, void* tran) = 0;
    virtual unsigned int setEntityMembersList(const std::list<EntityMemberInfo>& members, std::string& err,
                                              void* tran) = 0;
    virtual unsigned int removeEntityMembersList(unsigned long entityId, const std::list<EntityMemberInfo>& members,
                                                 bool flag, std::string& err, void* tran) = 0;
    virtual unsigned int getAssociatedEntityInfo(EntityInfo& entity, AssocLevel& level,
                                                 const EntityMemberInfo& member, std::string& err, void* tran) = 0;
    virtual unsigned int getCostCategories(std::list<CostCategoryInfo>& categories, std::string& err,
                                           void* tran) = 0;

    // ---- snapshot volume workflows (continued)
    virtual unsigned int snapshotVolWorkFlowLookup(_SnapshotVolWorkFlowInfo& info, std::string& err, void* tran) = 0;
    virtual unsigned int snapshotVolWorkFlowCreate(_SnapshotVolWorkFlowInfo& info, std::string& err, void* tran) = 0;
    virtual unsigned int snapshotVolWorkFlowUpdate(_SnapshotVolWorkFlowInfo& info, std::string& err, void* tran) = 0;
    virtual unsigned int snapshotVolWorkFlowRemove(unsigned long workflowId, std::string& err, void* tran) = 0;
    virtual unsigned int setWorkFlowOperation(unsigned long workflowId, std::list<unsigned long> operationTypes,
                                              std::list<unsigned long> operationValues,
                                              std::list<unsigned long> orderIds,
                                              std::list<unsigned long> displayOrders, void* tran) = 0;
    virtual unsigned int getWorkFlowOperation(unsigned long workflowId, std::list<unsigned long>& operationTypes,
                                              std::list<unsigned long>& operationValues,
                                              std::list<unsigned long>& orderIds,
                                              std::list<unsigned long>& displayOrders, void* tran) = 0;
    virtual unsigned int GetAppTypeNameIdPair(unsigned long& appTypeId, std::string& name, std::string& err,
                                              void* tran) = 0;
    virtual unsigned int getIndexingSubclient(unsigned long clientId, unsigned long appTypeId, unsigned long instanceId,
                                              unsigned long& subclientId, std::string& err, void* tran) = 0;
    // ---- alerts and advisories (src/features/alerts)
    // The console's alert and advisory requests: msgType is the request
    // message's id, xml the request on entry and the reply on return.
    virtual unsigned int controlALertsSystem(unsigned long orvaneId, unsigned long localId, unsigned long userId,
                                             unsigned long msgType, std::string& xml, std::string& err,
                                             void* tran) = 0;
    virtual unsigned int getEncryptedClientCount(unsigned long& count, std::string& err, void* tran) = 0;
    virtual unsigned int getMultipleStreamSublientCount(unsigned long& count, std::string& err, void* tran) = 0;
    virtual unsigned int getDefaultSubclient(unsigned long clientId, unsigned long appTypeId,
                                             unsigned long& subclientId, std::string& err, void* tran) = 0;
    virtual unsigned int getDefaultSubclient(unsigned long clientId, unsigned long appTypeId, unsigned long instanceId,
                                             unsigned long& subclientId, std::string& err, void* tran) = 0;
    // ---- Oracle RAC instance records
    virtual unsigned int getRacInstanceList(unsigned long instanceId, std::list<OracleRacInstanceInfo>& records,
                                            std::string& err, void* tran) = 0;
    virtual unsigned int setRacInstanceList(const std::list<OracleRacInstanceInfo>& records, std::string& err,
                                            void* tran) = 0;
    virtual unsigned int removeRacInstanceList(const std::list<OracleRacInstanceInfo>& records, std::string& err,
                                               void* tran) = 0;
    virtual unsigned int getRacClientInstanceId(unsigned long clientId, unsigned long dbid, std::string& dbName,
                                                unsigned long& racClientId, unsigned long& instanceId,
                                                std::list<long>& nodeIds, std::string& err, void* tran) = 0;
    virtual unsigned int getDocumentumInstanceId(unsigned long dbClientId, const std::string& instanceName,
                                                 unsigned long& clientId, unsigned long& instanceId,
                                                 std::string& err, void* tran) = 0;
    // Alerts raised by other components, stored for notification: 0, or
    // 0xB0007 "Failed to store the detected data" (the list stops there).
    virtual unsigned int SendAlert(EvAlertEx& alert, std::string& err) = 0;
    virtual unsigned int SendAlert(KRGui::AlertEvAlertExList& alerts, std::string& err) = 0;
    // Advisories, on no transaction: the procedure's errorCode and errorMessage.
    virtual unsigned int controlAdvisories(KRGui::ControlSRMAdvisories& request, std::string& err) = 0;
    virtual unsigned int syncSRMClientAdvisories(KRGui::SyncSRMClientAdvisories& request, std::string& err) = 0;
    virtual unsigned int syncSRMSourceAdvisories(KRGui::SyncSRMSourceAdvisories& request, std::string& err) = 0;
    virtual unsigned int getSRMAdvisoryTypes(KRGui::AlertSRMAdvisoryTypeListReq& request,
                                             KRGui::AlertSRMAdvisoryTypeListResp& resp, std::string& err) = 0;
    // ---- calendar day questions about one month of a calendar (0: the
    // standard one): day receives the answer as a Unix time, and keeps the
    // caller's value when the database gives no row.
    virtual unsigned int getStartDay(unsigned long year, unsigned long month, unsigned long calendarId,
                                     unsigned long& day, std::string& err, void* tran) = 0;
    virtual unsigned int getEndDay(unsigned long year, unsigned long month, unsigned long calendarId,
                                   unsigned long& day, std::string& err, void* tran) = 0;
    virtual unsigned int getDay(long dayStartOffset, long weekOffset, long dayOfweekOffset, unsigned long year,
                                unsigned long month, unsigned long calendarId, unsigned long& day, std::string& err,
                                void* tran) = 0;
    virtual unsigned int getLastWeekDay(unsigned long year, unsigned long month, unsigned long calendarId,
                                        unsigned long& day, std::string& err, void* tran) = 0;
    virtual unsigned int getLastWeekDayOfMonth(long selector, unsigned long year, unsigned long month,
                                               unsigned long calendarId, unsigned long& day, std::string& err,
                                               void* tran) = 0;
    virtual unsigned int getLastWeekend(unsigned long year, unsigned long month, unsigned long calendarId,
                                        unsigned long& day, std::string& err, void* tran) = 0;
    virtual unsigned int getNthWeekDay(long offset, unsigned long year, unsigned long month,
                                       unsigned long calendarId, unsigned long& day, std::string& err,
                                       void* tran) = 0;
    virtual unsigned int getNthWeekendDay(long offset, unsigned long year, unsigned long month,
                                          unsigned long calendarId, unsigned long& day, std::string& err,
                                          void* tran) = 0;
    // The fiscal month, year, half-year and quarter that hold a moment in a
    // custom calendar: their first days (Unix times), the fiscal month and
    // year; 0xC0003 when no start is found (after the commit).
    virtual unsigned int getStartDayTime(long stdCalTime, unsigned long calendarId, unsigned long& startMonthDay,
                                         unsigned long& startYearDay, unsigned long& startHalfYrDay,
                                         unsigned long& startQtrDay, unsigned long& month, unsigned long& year,
                                         std::string& err, void* tran) = 0;
    // ---- custom calendars and their fiscal months (src/features/calendars)
    // Appends every stored calendar (id > 0).
    virtual unsigned int getCustomCalList(std::list<CustomCalendarInfo>& calendars, std::string& err,
                                          void* tran) = 0;
    // Stores one calendar (inserted when its id is 0, the new id written
    // back into the record); a default calendar clears the others' flag.
    virtual unsigned int setCustomCalList(const CustomCalendarInfo& calendar, std::string& err, void* tran) = 0;
    // Deletes the calendars and their months; 0xC0001 when a schedule
    // pattern names one, 0xC0002 when a storage-policy copy does.
    virtual unsigned int removeCustomCalList(const std::list<CustomCalendarInfo>& calendars, std::string& err,
                                             void* tran) = 0;
    // Appends the months of one calendar.
    virtual unsigned int getCustomCalMonthList(unsigned long calendarId, std::list<CustomCalendarMonthInfo>& months,
                                               std::string& err, void* tran) = 0;
    // Adds or changes months; sets bit 1 of changeFlags for a changed month,
    // bit 2 for an added one (never clears a bit).
    virtual unsigned int setCustomCalMonthList(const std::list<CustomCalendarMonthInfo>& months, long& changeFlags,
                                               std::string& err, void* tran) = 0;
    virtual unsigned int removeCustomCalMonthList(const std::list<CustomCalendarMonthInfo>& months,
                                                  std::string& err, void* tran) = 0;
    // ---- extended properties of an application id (its five ids, zeros included)
    // Hands each property to the callback: the current ones (refTime 0) or
    // those valid at refTime. No property is a success.
    virtual unsigned int getProperties(const AppIdInfo& appId, long refTime, std::string& err, PropCallBack* callback,
                                       void* tran) = 0;
    // Stores each property; a value whose digest equals the stored one costs
    // one read and writes nothing. preservePIT keeps the old value readable as
    // of earlier times. *changeFlags (when given): 0, then 4096 once written.
    virtual unsigned int setProperties(const AppIdInfo& appId, const std::list<const ApplProperty*>& props,
                                       bool preservePIT, std::string& err, void* tran, int* changeFlags) = 0;
    // End the current rows of the properties (by their names): retired with
    // preservePIT, deleted without. A name without a current row is no failure.
    virtual unsigned int removeProperties(const AppIdInfo& appId, const std::list<const ApplProperty*>& props,
                                          bool preservePIT, std::string& err, void* tran, int* changeFlags) = 0;
    virtual unsigned int removeProperties(const AppIdInfo& appId, const std::list<std::string>& names,
                                          bool preservePIT, std::string& err, void* tran, int* changeFlags) = 0;
    virtual unsigned int getBackupSetContent(unsigned long backupsetId, KR_FILTERS_TYPES contentType,
                                             std::list<SubclientContentInfo>& entries, std::string& err,
                                             void* tran) = 0;
    virtual unsigned int getTimeZone(TimeZoneInfo& timeZone, std::string& err, void* tran) = 0;
    virtual unsigned int moveInstance(const std::string& instanceName, const std::string& sourceClientName,
                                      const std::string& targetClientName, const long& appType, long& retCode,
                                      std::string& infoString, void* tran) = 0;
    virtual unsigned int getSubclientDeletedTime(unsigned long subclientId, long& deletedTime, std::string& err,
                                                 void* tran) = 0;
    // The members of a cloud and their roles, appended in pairs: an
    // analytics cloud (a core with role 2) as its core's client with role 31
    // (nothing and the read's code when that core cannot be read); otherwise
    // each current node row's client and its role (0 without a role row).
    virtual unsigned int getCloudClientList(std::list<unsigned long>& clientIds, std::list<unsigned long>& roles,
                                            unsigned long cloudId, std::string& err, void* tran) = 0;
    // Replaces the members of a cloud: removes its node rows and their role
    // rows, then writes the pairs (clientIds[n], roles[n]) up to the shorter
    // list. tran null: all in one own transaction, rolled back on failure.
    virtual unsigned int setCloudClientList(std::list<unsigned long>& clientIds, std::list<unsigned long>& roles,
                                            unsigned long cloudId, std::string& err, void* tran) = 0;
    // Adds a client to a cloud with a role, or refreshes an existing member
    // and changes its role in place. tran null: one own transaction.
    virtual unsigned int addCloudClient(unsigned long clientId, unsigned long role, unsigned long cloudId,
                                        std::string& err, void* tran) = 0;
    // Takes a client out of one cloud (its node row, the node's role rows
    // and the client's properties 1025 and 1026), or with cloudId 0 out of
    // every cloud, and removes its aged content-index entries, its search
    // client properties and all its core rows. 100 when the client is not a
    // member of the given cloud (nothing removed). tran null: one own
    // transaction for the whole removal, rolled back on failure.
    virtual unsigned int delCloudClient(unsigned long clientId, unsigned long cloudId, std::string& err,
                                        void* tran) = 0;
    // The content-index engine (client, core) of a cloud for a media agent,
    // from the procedure; when it names none, the first member whose role has
    // bit 1 (core 0; both 0 when none has). The procedure runs on tran as
    // passed; nothing is committed.
    virtual unsigned int getContentIndexEngineForCloud(unsigned long& engineClientId, unsigned long& coreId,
                                                       unsigned long cloudId, unsigned long maClientId,
                                                       unsigned long third, unsigned long fourth, unsigned long fifth,
                                                       unsigned long sixth, unsigned long seventh, std::string& err,
                                                       void* tran) = 0;
    // The content-indexing tag list of an entity (entity id, entity type) as
    // one XML text with its declaration; xml is emptied first and stays
    // empty when there are no tags. 0, or -1 when the procedure fails; err
    // is never written. Runs on tran as passed.
    virtual unsigned int getCIEntityTagListBlob(unsigned long firstId, unsigned long secondId, std::string& xml,
                                                std::string& err, void* tran) = 0;
    // The clouds of an Orvane: ids and names appended in the same order.
    virtual unsigned int getCloudList(std::list<unsigned long>& cloudIds, std::list<std::string>& cloudNames,
                                      unsigned long orvaneId, std::string& err, void* tran) = 0;
    // One property of a component: current (atTime 0) or the row valid at
    // atTime; property 1 of Orvane 2 with a name in stringVal: the cloud of
    // that name. Property 1002 of a search server: its core's count when
    // non-zero; 1014 without a row: "Analytics 1.0" for an analytics cloud
    // (0 with an empty text otherwise). kNotFound when no row
    // (outputs 0/empty, id untouched). dataType is not consulted.
    virtual unsigned int getComponentProp(unsigned long propertyTypeId, ComponentTypeEnum componentType,
                                          unsigned long componentId, PROPERTY_ENUM dataType, unsigned long& longVal,
                                          long long& longlongVal, std::string& stringVal, unsigned long& id,
                                          unsigned long atTime, std::string& err, void* tran) = 0;
    // Makes the values the current value of one component property: the
    // current row is found by key (component type, component id, property)
    // or, with matchByValue, by key and the value of the data type's column
    // (property 1 without it: by the row's own id = componentId); no row
    // inserts one, a row is changed in place (keepHistory: changed values
    // first closed in a history row at now; equal values then write
    // nothing). longVal is cut to 32 bits. 0 with id = the row written; the
    // open/fetch code with err set; the insert's or update's code with err
    // untouched; kComponentPropNoValueColumn for matchByValue with a data type that has
    // no value column. tran: a DBtran*, null: one of its own, committed.
    virtual unsigned int setComponentProp(unsigned long& id, unsigned long propertyTypeId,
                                          ComponentTypeEnum componentType, const unsigned long& componentId,
                                          PROPERTY_ENUM dataType, bool keepHistory, unsigned long longVal,
                                          long long longlongVal, const std::string& stringVal, std::string& err,
                                          bool matchByValue, void* tran) = 0;
    // Not implemented: returns kApiNotImplemented and changes nothing.
    virtual unsigned int delComponentProp(unsigned long& id, unsigned long propertyTypeId,
                                          ComponentTypeEnum componentType, const unsigned long& componentId,
                                          std::string& err, bool, unsigned long, void* tran) = 0;
    // Removes a whole cloud through its removal procedure. Cloud 0: 0, and
    // nothing runs. A failing call or an error the procedure answers: its
    // code with its text in err, an own transaction rolled back.
    virtual unsigned int deleteCloud(unsigned int cloudId, std::string& err, void* tran) = 0;
    virtual unsigned int getExchMailBoxHistory(std::string& mailboxName, std::list<MailBoxHistory>& history,
                                               std::string& err, long fromTime, long endTime,
                                               unsigned long backupsetId, void* tran) = 0;
    virtual unsigned int getGUIDList(std::string namePart, std::list<GUIDNameInfo>& entries, std::string& err,
                                     void* tran) = 0;
    virtual unsigned int setGUIDList(std::list<GUIDNameInfo>& entries, std::string& err, void* tran) = 0;
    virtual unsigned int getJavaGUIWebURL(std::string& address, std::string& err, void* tran) = 0;
    virtual unsigned int setAddInSessionInfo(const std::string& guid, const std::wstring& pid, unsigned long type,
                                             std::string& err, void* tran) = 0;
    virtual unsigned int setMSSQLInstanceList(std::list<MSSQLInstanceInfo90>& instances, unsigned long& clientId,
                                              std::string& err, void* tran) = 0;
    virtual unsigned int getFileSystemDefaultSCArchGrpId(unsigned long clientId, unsigned long& dataArchGrpId,
                                                         std::string& err, void* tran) = 0;
    virtual unsigned int executeStoredProcedure(unsigned long messageId, const std::string& inputXml,
                                                std::string& outputXml, std::string& err, void* tran) = 0;
    virtual unsigned int getModifiedFileList(const std::string& inputXml, std::string& outputXml, std::string& err,
                                             void* tran) = 0;
    virtual unsigned int getMSSQLAuthentication(unsigned long instanceId, unsigned long& authType,
                                                std::string& userName, std::string& userPassword, std::string& err,
                                                bool flag, int* level, void* tran) = 0;
    virtual unsigned int getSubclientClientAppTypeInfo(unsigned long subclientId, std::string& clientName,
                                                       unsigned long& appTypeId, unsigned long& clientId,
                                                       bool& siloCopy, std::string& err, void* tran) = 0;
    // ---- continuous replication (no transaction: the procedures run on
    // none, whatever the caller holds). The lists are emptied first and
    // filled in the procedure's order; 0, or -1 for any database failure
    // (logged; the rows read so far stay, err is not written).
    // The destination paths of the pairs replicating to a client.
    virtual int GetAllCDRDestinationPathsByClient(unsigned int destClientId, std::list<std::string>& destPaths,
                                                  std::string& err) = 0;
    // The source paths of a client's pairs.
    virtual int GetAllCDRSourcePathsByClient(unsigned int clientId, std::list<std::string>& srcPaths,
                                             std::string& err) = 0;
    // Cleans up a pair's replication job (both ids narrowed to 32 bits).
    // 0, or 100 when there was nothing to clean, both success; otherwise
    // the database code with its text in err. tran is not used.
    virtual int CleanCDRJobByPairId(unsigned long pairId, unsigned long jobId, std::string& err, void* tran) = 0;
    // The client's firewall and network configuration, section by section as
    // cfg.mask selects, appended to the caller's record; nothing is written or
    // committed. 0, the first failing database code, a message-library code,
    // or -1 for an options text that does not parse.
    virtual long LookupFirewallRelationships(int clientId, FirewallConfigurations& cfg, void* tran) = 0;
    // The destination volumes on a destination client, as the path lists above.
    virtual int GetCDRDestinationVolsByDestClient(unsigned int destClientId, std::list<DestVolumesInfo>& volumes,
                                                  std::string& err) = 0;
    virtual unsigned int deletePlatformInfo(unsigned long clientId, unsigned long platformType, void* tran) = 0;
    virtual unsigned int getPlatformInfo(unsigned long& clientId, unsigned long& platformType, std::string& installDir,
                                         long& refTime, void* tran) = 0;
    virtual unsigned int setPlatformInfo(unsigned long clientId, unsigned long platformType,
                                         const std::string& installDir, long unused, void* tran) = 0;
    virtual unsigned int getClientFileContent(unsigned long clientId, const std::string& clientFileName,
                                              const std::string& clientFileContent, void* tran) = 0;
    virtual unsigned int setClientFileContent(unsigned long clientId, const std::string& clientFileName,
                                              const std::string& clientFileContent, void* tran) = 0;
    // Loads a virtual-server discovery into the inventory of an instance
    // (instanceId 0: the application id's instance): each file the master
    // list names (paths relative to the list's directory, kept inside it)
    // goes to the procedure of its kind, then, unless a data-center, host or
    // instance-types step failed or flags is 1, the instance's entities this
    // run did not touch are retired (flags 0, 2, 3: masks 15, 30, 14; other
    // values: 0). The listed files and the list are removed. The code of the
    // last procedure row fetched (0: it was fetched), or 100 when no row was
    // fetched at all. On no transaction; tran is not used.
    virtual int pushVSData(unsigned long clientId, unsigned long instanceId, unsigned long appId,
                           unsigned long jobId, const std::string& masterFileName, int flags, void* tran) = 0;
    // Keeps the replication set of a snapshot subclient (by its application
    // id) in step with its storage policy's replication data path, on the
    // caller's transaction as given: 0; 1 or the failing call's code, with
    // the failure put into `box`.
    virtual int configRepsetForDDRSnapSubclient(unsigned long subclientAppId, EvMessageContainer& box, void* tran) = 0;
    virtual unsigned int getBackupSetList(std::list<unsigned long>& ids, std::list<std::string>& names,
                                          std::list<int>& statusValues, std::string& err, unsigned long clientId,
                                          unsigned long appTypeId, unsigned long instanceId, void* tran,
                                          int hide) = 0;
    virtual unsigned int getRacInstanceInfo(unsigned long instanceId, unsigned long id, OracleRacInstanceInfo& record,
                                            std::string& err, void* tran) = 0;
    // Hands an admitted XML request (the facade's requesting client is a server
    // client, or the type is admitted) to the event-manager library, loaded by
    // name once per process; `xml` holds its reply. 100 when refused (nothing
    // loaded, `xml` untouched), 14 without memory, errno when the library or
    // its entry point is missing, else the library's code. `err` is unused.
    virtual long handleXMLReq(unsigned long kind, unsigned long msgType, std::string& xml, std::string& err,
                              std::string feature, unsigned long flags) = 0;
    // The NAS subclients a proxy client backs up, appended to the list (not
    // emptied) with version-5 passwords in the strong form. 0; 100 when the
    // proxy serves none; the guard's or a fetch's code (entries appended so
    // far stay; err written only by the guard). Nothing is committed.
    virtual int GetTurboNASsubClientsUsingProxyClient(unsigned int proxyClientId,
                                                      std::list<nasSubClientConf>& subClients, std::string& err,
                                                      void* tran) = 0;
    // The GUID (property 1103) of a mailbox whose SMTP address (property
    // 1100) is smtpAddress, current rows only, a non-empty GUID. 0 with guid
    // set; 100 when there is none, or the read's code (guid untouched).
    virtual unsigned int GetGUIDFromSMTPAdd(std::string smtpAddress, std::string& guid, void* tran) = 0;
    // ---- job error decision rules (no caller transaction: each works in one
    // of its own, committed only by setJobErrorRules). The merged rule list
    // for a client (a serialised entity of type 3) and agent type: the
    // client's, its client groups' (unless returnRulesTill is 3) and the
    // Orvane's (unless 3 or 28) enabled rules and thresholds, serialised.
    virtual int getJobErrorRules(const std::string& entityString, unsigned long appType, std::string& errorRules,
                                 int returnRulesTill) = 0;
    // What is stored for one owner (entity type 1, 3 or 28), one element per
    // target; empty text when nothing is.
    virtual int getJobErrorRules(const std::string& entityString, std::string& errorRules) = 0;
    // Replaces everything stored for one owner, all or nothing.
    virtual int setJobErrorRules(const std::string& entityString, const std::string& errorRules) = 0;

    // ---- Orvane, client and client-group lists (continued)
    virtual unsigned int getClientListByAppGroup(std::list<unsigned long>& ids, std::list<std::string>& names,
                                                 std::string& err, unsigned long orvaneId, unsigned long appGroupId,
                                                 void* tran) = 0;

    virtual unsigned int getPhysicalClientIdfromRACClientId(unsigned long pseudoClientId, int appTypeId,
                                                            unsigned long& physicalClientId, std::string& err,
                                                            void* tran) = 0;

    // ---- declared, not implemented (continued)
    virtual unsigned int lookupkeys(KrEntities::EntityType entityType, unsigned long entityId, std::string& keys,
                                    std::string& err, void* tran) = 0;
    virtual unsigned int updatekeys(KrEntities::EntityType entityType, unsigned long entityId, std::string keys,
                                    std::string& err, void* tran) = 0;

    // Clients outside the central server's network, appended to `out`.
    virtual unsigned int getListOfClientsOutsideHBNetwork(std::vector<FirewallTrivialConf>& out, std::string& err,
                                                          void* tran) = 0;
    // Clients outside a media agent's network, appended to `out`.
    virtual unsigned int getClientsForMAOutsideMANetwork(std::vector<FirewallTrivialConf>& out,
                                                         unsigned long mediaAgentId, std::string& err,
                                                         void* tran) = 0;
    // The client and port through which port `port` of a directory domain is
    // reached; client 1 "NO CLIENT" port 0 when there is none.
    virtual unsigned int getTppmMapping(std::string entityName, int port, unsigned long& clientId,
                                        std::string& clientName, int& mappedPort, std::string& err,
                                        void* tran) = 0;
    // The current mappings of an entity's port (type 4: a directory provider's,
    // on port 389), appended to `out`.
    virtual unsigned int getTppmMapping(std::vector<proxyTPPM>& out, TPPMType type, unsigned long entityId,
                                        int port, std::string& err, void* tran) = 0;
    // The same for an entity known by its name (a client's name, a provider's
    // host name); an unknown provider: 0, nothing appended, err the name.
    virtual unsigned int getTppmMapping(std::vector<proxyTPPM>& out, TPPMType type, std::string entityName,
                                        int port, std::string& err, void* tran) = 0;
    // Appends the web search server (property 1029, data type 10) of each
    // client group of the client that has one. 0, or the code of a
    // transaction that cannot be started; reads the committed rows.
    virtual unsigned int getWebSearchServerList(unsigned long& clientId, std::string& err,
                                                std::vector<WebServerData>& servers, void* tran) = 0;
    virtual unsigned int getOrvaneLogFilesDirectory(std::string& directory, std::string& err, void* tran) = 0;
    virtual unsigned int getSyncContent(unsigned long subclientId, std::vector<unsigned long>& folderIds,
                                        std::vector<std::string>& contents) = 0;
    // ---- job-manager options and statistics. One option row of a job
    // written (update of the job's rows of the item type and attribute, or
    // insert; item types 29, 37 and 45 always insert, 29 only for an active
    // job: 0xA00016 not active, 0xA00017 no such job).
    virtual unsigned int setMiscOption(long long jobId, int itemType, std::string& err, int attribute, int intData,
                                       const char* data, unsigned int orvaneId, void* tran) = 0;
    // One option row of a job and item type (the lowest id); the outputs are
    // written only when a row is found.
    virtual unsigned int getMiscOption(long long jobId, int itemType, std::string& err, int& attribute,
                                       int& intData, std::string& data, unsigned int& orvaneId, void* tran) = 0;
    // The newest successful disaster-recovery backup: its job id and end time,
    // written only when one is found.
    virtual unsigned int getLastSuccessFulDRBackup(long long& jobId, long& servEnd, std::string& err,
                                                   void* tran) = 0;
    virtual unsigned int executeSetStoredProcedure(unsigned long messageId, const std::string& inputXml,
                                                   std::string& outputXml, std::string& err, void* tran) = 0;
    virtual unsigned int executeGetStoredProcedure(unsigned long messageId, const std::string& inputXml,
                                                   std::string& outputXml, std::string& err, void* tran) = 0;
    // ---- virtual-server archive-file and job links. The parent index
    // archive file of a child archive file and the copies through which both
    // are reached; 100 when the child has no link in the Orvane.
    virtual unsigned int LookupVSAAFLink(VSAAFLinkInfo& link, std::string& err, void* tran) = 0;
    // Sets the flags of the matching archive-file links, or inserts the link.
    virtual unsigned int setVSAAFLink(const VSAAFLinkInfo& link, std::string& err, void* tran) = 0;
    // Sets the flags of the matching job links, or inserts the link.
    virtual unsigned int setVSAJobLink(const VSAJobLinkInfo& link, std::string& err, void* tran) = 0;
    // Appends the job links the filter's first positive selector chooses
    // (child application, child job, parent application, parent job; none:
    // every link); every entry carries Orvane 2.
    virtual unsigned int getVSAJobLink(const VSAJobLinkInfo& filter, std::vector<VSAJobLinkInfo>& links,
                                       std::string& err, void* tran) = 0;
    // The preview clouds of a source cloud: when at least one is read they
    // replace previewClouds (also the ones read before a failure), else the
    // list is left as it was. 0, or the read's code with its text in err.
    // Runs on tran as passed.
    virtual unsigned int getPreviewCloudInfo(unsigned long sourceCloudId, std::list<PreviewCloudInfo>& previewClouds,
                                             std::string& err, void* tran) = 0;
    // Runs an admitted request message through the generic stored-procedure
    // call and parses the reply into a new message (the caller's). 100 when the
    // type is not admitted from the requesting client.
    virtual unsigned int processXMLRequest(CNMessageBase& request, CNMessageBase*& reply, std::string& err,
                                           void* tran) = 0;
    virtual unsigned int getClientAdvancedSetting(int entityId, int entityType, std::string keyName,
                                                  std::string relativePath, std::string& value, void* tran) = 0;
    virtual unsigned int getClientAdvancedSetting(int entityId, int entityType, std::string keyName,
                                                  std::string relativePath, bool& value, void* tran) = 0;
    virtual unsigned int getClientAdvancedSetting(int entityId, int entityType, std::string keyName,
                                                  std::string relativePath, int& value, void* tran) = 0;

    // ---- declared, not implemented (continued)
    virtual unsigned int purgeAppCache(KrEntities::EntityType entityType, unsigned long entityId,
                                       krsDatabuf_v2* data) = 0;

    // Credential associations (APP_CredentialAssoc): removal of the row that
    // matches all three ids (100 when none), its credential and entity, and a
    // new association (its id in assocId). No error text: failures are logged.
    virtual unsigned int deleteAssocIdForEntity(int assocId, int entityId, int entityType, void* tran) = 0;
    virtual unsigned int getCredentialIdFromAssocIdForEntity(int assocId, int& credentialId, int& entityId,
                                                             int& entityType, void* tran) = 0;
    virtual unsigned int setAssocIdforEntity(int& assocId, int credentialId, int entityId, int entityType,
                                             void* tran) = 0;
    // The credential behind an association (credentialId 0 when the caller
    // has none): user name and password as stored (empty when null), the
    // credential-information XML (left as passed when null), flags and record
    // type. 0, or the read's code (100: no such association) with the
    // outputs untouched. Commits nothing; the password is never logged.
    virtual unsigned int getCredentialsFromAssocIdForEntity(int assocId, int credentialId, int& recordType,
                                                            std::string& userName, std::string& password,
                                                            std::string& credentialInfo, int& flags,
                                                            void* tran) = 0;
    // Whether a user has rights on a credential (0 when the read fails), and a
    // credential's name.
    virtual unsigned int getRightsOnCredentialsForUser(int userId, int credentialId, int& hasRights,
                                                       void* tran) = 0;
    virtual unsigned int getCredentialNameForId(int credentialId, std::string& credentialName, void* tran) = 0;
    // One rule written: id 0 makes a new rule (the largest id plus 1,
    // written back into id), another id replaces that rule's rows; one row
    // per position of the five lists (the shortest sets the count).
    virtual unsigned int setOpRule(unsigned long clientId, unsigned long appTypeId, unsigned long instanceId,
                                   unsigned long backupsetId, unsigned long subclientId, unsigned long clientGroupId,
                                   unsigned long opType, std::list<unsigned long> daysOfWeek, unsigned long startDate,
                                   unsigned long endDate, std::list<unsigned long> startTime,
                                   std::list<unsigned long> endTime, std::list<unsigned long> utilization,
                                   std::list<unsigned long> weekOfTheMonth, bool doNotSubmitJob,
                                   std::string& description, unsigned long& id, bool enable, void* tran,
                                   unsigned long schedulePolicyId) = 0;
    // Installs (installFlag) or removes the client's content-analyzer
    // pseudo client through the configuration library "LibConfig_App",
    // loaded for the call. 0: done, or nothing to do; 1: any failure (told
    // only in the logs). tran is handed only to the library's entry points.
    virtual unsigned int configureContentAnalyzerCloud(unsigned long clientId, unsigned long userId, bool installFlag,
                                                       void* tran) = 0;
    // The access-control answer for a remote client and a client (0, 1, 2).
    virtual int canAccess(unsigned long remoteClient, unsigned long clientId) = 0;
    // Whether two clients belong to related companies; errorCode and err carry
    // the procedure's own outcome, or the database's on a failed read.
    virtual bool checkClientsBelongToRelatedCompanies(unsigned long requestingClientId, unsigned long targetClientId,
                                                      int& errorCode, std::string& err, void* tran) = 0;
    // The HTTP proxy settings, asked through the gateway (type 507064075).
    virtual long GetHTTPProxySettings(App::GetHTTPProxySettingsReq& req, App::HTTPProxySettings& settings,
                                      std::string& err) = 0;
};
