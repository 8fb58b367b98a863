// Implementation of AdaptersInterface (the main facade over the entity tree
// and its feature groups) on the configuration database. Objects belong to
// the caller; an object carries no lock and keeps no state between calls:
// every operation runs in its own OperationFrame on the caller's stack.
//
// The operations are in the order of AdaptersInterface; "// @ops:" lines mark
// where operations not written yet go (see AdaptersInterface.h).
#pragma once
#include "foundation/Export.h"
#include "foundation/ResultCodes.h"
#include "catalog/AdaptersInterface.h"

#include <list>
#include <string>

class CNMessageBase;
class DBtran;

// True when a client row is dropped by a list's hide mask: 0x80 drops special
// flag 0x2, 0x2 drops status 0x2, 0x10 drops status 0x40 or 0x80; other bits
// have no effect, 0 keeps every client.
bool hideClient(int hide, int status, int specialClientFlags);

class APPMGR_EXPORT AdaptersInterfaceDB : public AdaptersInterface {
public:
    AdaptersInterfaceDB();
    ~AdaptersInterfaceDB() override;


    virtual unsigned int getProvidersList(std::list<unsigned long>& ids, std::list<std::string>& hostNames,
                                          std::list<std::string>& domainNames, std::list<bool>& enabled,
                                          std::list<unsigned long>& flags, std::string& err, unsigned long serviceType,
                                          void* tran) override;
    virtual unsigned int getAppIdList(std::list<std::string>& appIdStrings, std::string& err, unsigned long orvaneId,
                                      unsigned long clientId, unsigned long appTypeId, unsigned long instanceId,
                                      unsigned long backupsetId, void* tran, bool showAll) override;

    // ---- Orvane, client and client-group lists
    virtual unsigned int getOrvaneList(std::list<unsigned long>& ids, std::list<std::string>& names,
                                       std::string& err, unsigned long parentOrvaneId, void* tran,
                                       bool showAll) override;
    virtual unsigned int getClientList(std::list<unsigned long>& ids, std::list<std::string>& names,
                                       std::string& err, unsigned long orvaneId, void* tran, int hide) override;
    virtual unsigned int getClientList(std::list<unsigned long>& ids, std::list<std::string>& names,
                                       std::list<unsigned long>& osIds, std::string& err, void* tran,
                                       bool showAll) override;
    virtual unsigned int getClientList(std::list<unsigned long>& ids, std::list<std::string>& names,
                                       std::string& err, unsigned long orvaneId, unsigned long clientGrpId,
                                       void* tran, int hide) override;
    virtual unsigned int getClientGroupList(std::list<unsigned long>& ids, std::list<std::string>& names,
                                            std::string& err, unsigned long orvaneId, void* tran, int hide) override;
    virtual unsigned int getClientGroupList(std::list<unsigned long>& ids, std::list<std::string>& names,
                                            std::string& err, unsigned long orvaneId, unsigned long clientId,
                                            void* tran, int hide) override;

    // ---- client-group membership
    virtual unsigned int setClientGroupList(unsigned long clientId, std::list<unsigned long> groupIds,
                                            unsigned long flag, std::string& err, void* tran) override;
    virtual unsigned int setClientList(unsigned long clientGrpId, std::list<unsigned long> clientIds,
                                       unsigned long flag, std::string& err, void* tran) override;
    virtual unsigned int removeClientGroup(unsigned long clientId, std::list<unsigned long> groupIds,
                                           std::string& err, void* tran) override;
    virtual unsigned int removeClient(unsigned long clientGrpId, std::list<unsigned long> clientIds,
                                      std::string& err, void* tran) override;

    virtual unsigned int getClientListOfType(std::list<unsigned long>& ids, std::list<std::string>& names,
                                             std::string& err, unsigned long orvaneId, unsigned long platType,
                                             void* tran, bool showAll) override;

    // ---- agent-type, instance and backup-set lists
    virtual unsigned int getApplicationTypes(std::list<unsigned long>& codes, std::list<std::string>& names,
                                             std::string& err, unsigned long clientId, void* tran, int hide) override;
    virtual unsigned int getInstanceList(std::list<unsigned long>& ids, std::list<std::string>& names,
                                         std::string& err, unsigned long orvaneId, unsigned long clientId,
                                         unsigned long appTypeId, void* tran, int hide) override;
    virtual unsigned int getInstanceList(std::list<unsigned long>& ids, std::list<std::string>& names,
                                         std::string& err, unsigned long orvaneId, unsigned long appTypeId,
                                         void* tran, int hide) override;
    virtual unsigned int getInstanceList(unsigned long clientId, unsigned long appTypeId,
                                         std::list<unsigned long>& ids, std::list<std::string>& names,
                                         std::string& err, void* tran, int hide) override;
    virtual unsigned int getBackupSetList(std::list<unsigned long>& ids, std::list<std::string>& names,
                                          std::list<bool>& defaultFlags, std::string& err, unsigned long clientId,
                                          unsigned long appTypeId, unsigned long instanceId, void* tran,
                                          int hide) override;
    // ---- subclient lists
    virtual unsigned int getSubclientList(std::list<unsigned long>& ids, std::list<std::string>& names,
                                          std::list<bool>& defaultFlags, std::string& err, unsigned long appTypeId,
                                          unsigned long backupsetId, void* tran, int hide) override;
    virtual unsigned int getSubclientList(std::list<unsigned long>& ids, std::list<std::string>& names,
                                          std::string& err, unsigned long clientId, unsigned long appTypeId,
                                          unsigned long instanceId, unsigned long backupsetId, void* tran,
                                          int hide) override;
    virtual unsigned int getSiblingSubclientList(unsigned long subclientId, std::list<unsigned long>& ids,
                                                 std::list<std::string>& names, unsigned long& orvaneId,
                                                 unsigned long& clientId, unsigned long& appTypeId,
                                                 unsigned long& instanceId, unsigned long& backupsetId,
                                                 std::string& err, void* tran, bool showAll) override;
    virtual unsigned int getSimOSType(unsigned long clientId, std::string& err, unsigned long& simOSId,
                                      std::string& simOSName, std::string& simOSRelease, std::string& simOSVersion,
                                      int& clientOSType, void* tran) override;

    virtual unsigned int getClientListByAppType(std::list<unsigned long>& ids, std::list<std::string>& names,
                                                std::string& err, unsigned long orvaneId, unsigned long apptypeId,
                                                void* tran) override;

    virtual unsigned int getDefaultBackupsetInstanceId(std::string& clientName, unsigned long appTypeId,
                                                       unsigned long& clientId, unsigned long& serverClientId,
                                                       std::string& serverHostName, unsigned long& instanceId,
                                                       unsigned long& backupsetId, std::string& err, void* tran) override;
    virtual unsigned int getAssociatedSubclient(std::list<unsigned long>& appIds, std::string& err,
                                                unsigned long orvaneId, unsigned long subclientId, void* tran) override;
    // ---- snapshot volume workflows
    virtual unsigned int getSnapshotWorkflowList(unsigned long clientId, std::list<unsigned long>& workflowIds,
                                                 std::string& err, void* tran) override;
    // ---- Exchange and SharePoint support
    virtual unsigned int getExLMClientDomainList(const std::string& userName, std::list<unsigned long>& clientIds,
                                                 std::list<unsigned long>& appTypeIds,
                                                 std::list<unsigned long>& instanceIds,
                                                 std::list<unsigned long>& backupsetIds,
                                                 std::list<std::string>& clientNames,
                                                 std::list<std::string>& domainNames, std::string& err, void* tran,
                                                 bool isMB) override;

    virtual unsigned int getAllClientNetHostName(unsigned long orvaneId, std::list<unsigned long>& ids,
                                                 std::list<std::string>& hostNames, std::string& err,
                                                 void* tran) override;

    virtual unsigned int getMAList(unsigned long orvaneId, std::string& xml, std::string& err, void* tran) override;
    virtual unsigned int getApplications(std::list<std::string>& appIdStrings, unsigned long orvaneId,
                                         unsigned long aGroupNumber, bool& haveEzBset, std::string& err,
                                         void* tran) override;
    virtual unsigned int verifyRetTimesForLossmireSP(std::list<std::string>& appIdStrings,
                                                     std::list<std::string>& nameChains, std::string& err,
                                                     unsigned long arGroupNumber, unsigned long retTime,
                                                     void* tran) override;
    virtual unsigned int getInstanceList(std::list<unsigned long>& instanceIds, unsigned long orvaneId,
                                         unsigned long aGroupNumber, std::string& err, void* tran) override;
    virtual unsigned int getApplicationTypeName(unsigned long appTypeId, std::string& name, std::string& err,
                                                void* tran) override;
    virtual unsigned int getClientIdFromGUID(std::string guid, unsigned long& clientId, std::string& err,
                                             void* tran) override;
    virtual unsigned int getOrvaneIdFromGUID(std::string guid, unsigned long& orvaneId, std::string& err,
                                             void* tran) override;
    virtual unsigned int getClientId(unsigned long instanceId, unsigned long& clientId, unsigned long& appTypeId,
                                     std::string& err, void* tran) override;
    virtual unsigned int updateAppIdsSPs(unsigned long sp1, unsigned long sp2, std::string& err, void* tran) override;
    virtual unsigned int pruneUnusedData(unsigned long appId, std::string& err, void* tran) override;
    // ---- searches by property and content
    virtual unsigned int getIdsWithProp(std::list<unsigned long>& ids, std::string& err, PropTableType table,
                                        const std::string& propName, const std::string& propValue, bool wildcard,
                                        void* tran) override;
    virtual unsigned int getIdsWithContent(std::list<unsigned long>& ids, std::string& err, ContentTableType table,
                                           const std::string& fileName, int fileType, bool wildcard,
                                           void* tran) override;
    virtual unsigned int getActiveApplicationInfo(unsigned long clientId, const std::string& instanceName,
                                                  unsigned long& appTypeId, unsigned long& instanceId,
                                                  std::string& err, void* tran) override;
    // ---- operation windows. Rules of a client and agent type (or of a
    // schedule policy) replaced by parallel lists, one row per opType entry
    // (the shortest list sets the count); 0 or the database code.
    virtual unsigned int setOpRules(unsigned long clientId, unsigned long appTypeId, unsigned long instanceId,
                                    unsigned long backupsetId, unsigned long subclientId,
                                    std::list<unsigned long> opType, std::list<unsigned long> daysOfWeek,
                                    std::list<unsigned long> startDate, std::list<unsigned long> endDate,
                                    std::list<unsigned long> startTime, std::list<unsigned long> endTime,
                                    std::list<unsigned long> utilization, std::list<std::string>& description,
                                    std::list<bool> enable, void* tran, unsigned long schedulePolicyId) override;
    // Not implemented: returns kApiNotImplemented and changes nothing.
    virtual unsigned int setOpRule(unsigned long clientId, unsigned long appTypeId, unsigned long instanceId,
                                   unsigned long backupsetId, unsigned long subclientId, unsigned long clientGroupId,
                                   unsigned long opType, unsigned long startDate, unsigned long endDate,
                                   unsigned long reserved, std::list<unsigned long> daysOfWeek,
                                   std::list<unsigned long> startTime, std::list<unsigned long> endTime,
                                   std::string& description, unsigned long& id, bool enable, void* tran,
                                   unsigned long schedulePolicyId) override;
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
                                    unsigned long schedulePolicyId) override;
    // Whether the rules forbid an operation now: isOperationAllowed, the
    // level and utilization of the rule that forbade it (utilization 100 when
    // none did; level written only on a match), err on failure.
    virtual unsigned int IsOperationAllowed(unsigned long clientId, unsigned long appTypeId, unsigned long opType,
                                            unsigned long daysOfWeek, unsigned long timeOfDay,
                                            bool& isOperationAllowed, bool& ignoreOrvaneRules,
                                            unsigned long* utilization, OpwindowRuleLevel& level, std::string& err,
                                            void* tran, int instanceId, int backupsetId, int subclientId,
                                            unsigned long currentTime, long schedulePolicyId) override;
    // Deletes every row of one rule; 0 also when it had none.
    virtual unsigned int deleteOpRules(unsigned long ruleId, void* tran) override;
    // The client's local day of the week, time of day and the start of its
    // local day (the server's own time when the database knows no zone).
    virtual unsigned int GetUTCToClientLocalTime(unsigned long clientId, unsigned long& dayOfWeek,
                                                 unsigned long& timeOfDay, unsigned long& localMidnight,
                                                 void* tran) override;

    // ---- declared, not implemented
    virtual unsigned int getEntitiesList(std::list<EntityInfo>& entities, std::string& err, void* tran) override;
    virtual unsigned int getEntityMembersList(unsigned long entityId, std::list<EntityMemberInfo>& members,
                                              std::string& err, void* tran) override;
    virtual unsigned int setEntityMembersList(const std::list<EntityMemberInfo>& members, std::string& err,
                                              void* tran) override;
    virtual unsigned int removeEntityMembersList(unsigned long entityId, const std::list<EntityMemberInfo>& members,
                                                 bool flag, std::string& err, void* tran) override;
    virtual unsigned int getAssociatedEntityInfo(EntityInfo& entity, AssocLevel& level,
                                                 const EntityMemberInfo& member, std::string& err, void* tran) override;
    virtual unsigned int getCostCategories(std::list<CostCategoryInfo>& categories, std::string& err,
                                           void* tran) override;

    // ---- snapshot volume workflows (continued)
    virtual unsigned int snapshotVolWorkFlowLookup(_SnapshotVolWorkFlowInfo& info, std::string& err, void* tran) override;
    virtual unsigned int snapshotVolWorkFlowCreate(_SnapshotVolWorkFlowInfo& info, std::string& err, void* tran) override;
    virtual unsigned int snapshotVolWorkFlowUpdate(_SnapshotVolWorkFlowInfo& info, std::string& err, void* tran) override;
    virtual unsigned int snapshotVolWorkFlowRemove(unsigned long workflowId, std::string& err, void* tran) override;
    virtual unsigned int setWorkFlowOperation(unsigned long workflowId, std::list<unsigned long> operationTypes,
                                              std::list<unsigned long> operationValues,
                                              std::list<unsigned long> orderIds,
                                              std::list<unsigned long> displayOrders, void* tran) override;
    virtual unsigned int getWorkFlowOperation(unsigned long workflowId, std::list<unsigned long>& operationTypes,
                                              std::list<unsigned long>& operationValues,
                                              std::list<unsigned long>& orderIds,
                                              std::list<unsigned long>& displayOrders, void* tran) override;
    virtual unsigned int GetAppTypeNameIdPair(unsigned long& appTypeId, std::string& name, std::string& err,
                                              void* tran) override;
    virtual unsigned int getIndexingSubclient(unsigned long clientId, unsigned long appTypeId, unsigned long instanceId,
                                              unsigned long& subclientId, std::string& err, void* tran) override;
    // ---- alerts and advisories (src/features/alerts)
    // The console's alert and advisory requests: msgType is the request
    // message's id, xml the request on entry and the reply on return.
    virtual unsigned int controlALertsSystem(unsigned long orvaneId, unsigned long localId, unsigned long userId,
                                             unsigned long msgType, std::string& xml, std::string& err,
                                             void* tran) override;
    virtual unsigned int getEncryptedClientCount(unsigned long& count, std::string& err, void* tran) override;
    virtual unsigned int getMultipleStreamSublientCount(unsigned long& count, std::string& err, void* tran) override;
    virtual unsigned int getDefaultSubclient(unsigned long clientId, unsigned long appTypeId,
                                             unsigned long& subclientId, std::string& err, void* tran) override;
    virtual unsigned int getDefaultSubclient(unsigned long clientId, unsigned long appTypeId, unsigned long instanceId,
                                             unsigned long& subclientId, std::string& err, void* tran) override;
    // ---- Oracle RAC instance records
    virtual unsigned int getRacInstanceList(unsigned long instanceId, std::list<OracleRacInstanceInfo>& records,
                                            std::string& err, void* tran) override;
    virtual unsigned int setRacInstanceList(const std::list<OracleRacInstanceInfo>& records, std::string& err,
                                            void* tran) override;
    virtual unsigned int removeRacInstanceList(const std::list<OracleRacInstanceInfo>& records, std::string& err,
                                               void* tran) override;
    virtual unsigned int getRacClientInstanceId(unsigned long clientId, unsigned long dbid, std::string& dbName,
                                                unsigned long& racClientId, unsigned long& instanceId,
                                                std::list<long>& nodeIds, std::string& err, void* tran) override;
    virtual unsigned int getDocumentumInstanceId(unsigned long dbClientId, const std::string& instanceName,
                                                 unsigned long& clientId, unsigned long& instanceId,
                                                 std::string& err, void* tran) override;
    // Alerts raised by other components, stored for notification: 0, or
    // 0xB0007 "Failed to store the detected data" (the list stops there).
    virtual unsigned int SendAlert(EvAlertEx& alert, std::string& err) override;
    virtual unsigned int SendAlert(KRGui::AlertEvAlertExList& alerts, std::string& err) override;
    // Advisories, on no transaction: the procedure's errorCode and errorMessage.
    virtual unsigned int controlAdvisories(KRGui::ControlSRMAdvisories& request, std::string& err) override;
    virtual unsigned int syncSRMClientAdvisories(KRGui::SyncSRMClientAdvisories& request, std::string& err) override;
    virtual unsigned int syncSRMSourceAdvisories(KRGui::SyncSRMSourceAdvisories& request, std::string& err) override;
    virtual unsigned int getSRMAdvisoryTypes(KRGui::AlertSRMAdvisoryTypeListReq& request,
                                             KRGui::AlertSRMAdvisoryTypeListResp& resp, std::string& err) override;
    // ---- calendar day questions about one month of a calendar (0: the
    // standard one): day receives the answer as a Unix time, and keeps the
    // caller's value when the database gives no row.
    virtual unsigned int getStartDay(unsigned long year, unsigned long month, unsigned long calendarId,
                                     unsigned long& day, std::string& err, void* tran) override;
    virtual unsigned int getEndDay(unsigned long year, unsigned long month, unsigned long calendarId,
                                   unsigned long& day, std::string& err, void* tran) override;
    virtual unsigned int getDay(long dayStartOffset, long weekOffset, long dayOfweekOffset, unsigned long year,
                                unsigned long month, unsigned long calendarId, unsigned long& day, std::string& err,
                                void* tran) override;
    virtual unsigned int getLastWeekDay(unsigned long year, unsigned long month, unsigned long calendarId,
                                        unsigned long& day, std::string& err, void* tran) override;
    virtual unsigned int getLastWeekDayOfMonth(long selector, unsigned long year, unsigned long month,
                                               unsigned long calendarId, unsigned long& day, std::string& err,
                                               void* tran) override;
    virtual unsigned int getLastWeekend(unsigned long year, unsigned long month, unsigned long calendarId,
                                        unsigned long& day, std::string& err, void* tran) override;
    virtual unsigned int getNthWeekDay(long offset, unsigned long year, unsigned long month,
                                       unsigned long calendarId, unsigned long& day, std::string& err,
                                       void* tran) override;
    virtual unsigned int getNthWeekendDay(long offset, unsigned long year, unsigned long month,
                                          unsigned long calendarId, unsigned long& day, std::string& err,
                                          void* tran) override;
    // The fiscal month, year, half-year and quarter that hold a moment in a
    // custom calendar: their first days (Unix times), the fiscal month and
    // year; 0xC0003 when no start is found (after the commit).
    virtual unsigned int getStartDayTime(long stdCalTime, unsigned long calendarId, unsigned long& startMonthDay,
                                         unsigned long& startYearDay, unsigned long& startHalfYrDay,
                                         unsigned long& startQtrDay, unsigned long& month, unsigned long& year,
                                         std::string& err, void* tran) override;
    // ---- custom calendars and their fiscal months (src/features/calendars)
    // Appends every stored calendar (id > 0).
    virtual unsigned int getCustomCalList(std::list<CustomCalendarInfo>& calendars, std::string& err,
                                          void* tran) override;
    // Stores one calendar (inserted when its id is 0, the new id written
    // back into the record); a default calendar clears the others' flag.
    virtual unsigned int setCustomCalList(const CustomCalendarInfo& calendar, std::string& err, void* tran) override;
    // Deletes the calendars and their months; 0xC0001 when a schedule
    // pattern names one, 0xC0002 when a storage-policy copy does.
    virtual unsigned int removeCustomCalList(const std::list<CustomCalendarInfo>& calendars, std::string& err,
                                             void* tran) override;
    // Appends the months of one calendar.
    virtual unsigned int getCustomCalMonthList(unsigned long calendarId, std::list<CustomCalendarMonthInfo>& months,
                                               std::string& err, void* tran) override;
    // Adds or changes months; sets bit 1 of changeFlags for a changed month,
    // bit 2 for an added one (never clears a bit).
    virtual unsigned int setCustomCalMonthList(const std::list<CustomCalendarMonthInfo>& months, long& changeFlags,
                                               std::string& err, void* tran) override;
    virtual unsigned int removeCustomCalMonthList(const std::list<CustomCalendarMonthInfo>& months,
                                                  std::string& err, void* tran) override;
    // Extended properties: ExtendedProperties.cpp.
    virtual unsigned int getProperties(const AppIdInfo& appId, long refTime, std::string& err, PropCallBack* callback,
                                       void* tran) override;
    virtual unsigned int setProperties(const AppIdInfo& appId, const std::list<const ApplProperty*>& props,
                                       bool preservePIT, std::string& err, void* tran, int* changeFlags) override;
    virtual unsigned int removeProperties(const AppIdInfo& appId, const std::list<const ApplProperty*>& props,
                                          bool preservePIT, std::string& err, void* tran, int* changeFlags) override;
    virtual unsigned int removeProperties(const AppIdInfo& appId, const std::list<std::string>& names,
                                          bool preservePIT, std::string& err, void* tran, int* changeFlags) override;
    virtual unsigned int getBackupSetContent(unsigned long backupsetId, KR_FILTERS_TYPES contentType,
                                             std::list<SubclientContentInfo>& entries, std::string& err,
                                             void* tran) override;
    virtual unsigned int getTimeZone(TimeZoneInfo& timeZone, std::string& err, void* tran) override;
    virtual unsigned int moveInstance(const std::string& instanceName, const std::string& sourceClientName,
                                      const std::string& targetClientName, const long& appType, long& retCode,
                                      std::string& infoString, void* tran) override;
    virtual unsigned int getSubclientDeletedTime(unsigned long subclientId, long& deletedTime, std::string& err,
                                                 void* tran) override;
    virtual unsigned int getCloudClientList(std::list<unsigned long>& clientIds, std::list<unsigned long>& roles,
                                            unsigned long cloudId, std::string& err, void* tran) override;
    virtual unsigned int setCloudClientList(std::list<unsigned long>& clientIds, std::list<unsigned long>& roles,
                                            unsigned long cloudId, std::string& err, void* tran) override;
    virtual unsigned int addCloudClient(unsigned long clientId, unsigned long role, unsigned long cloudId,
                                        std::string& err, void* tran) override;
    virtual unsigned int delCloudClient(unsigned long clientId, unsigned long cloudId, std::string& err,
                                        void* tran) override;
    virtual unsigned int getContentIndexEngineForCloud(unsigned long& engineClientId, unsigned long& coreId,
                                                       unsigned long cloudId, unsigned long maClientId,
                                                       unsigned long third, unsigned long fourth, unsigned long fifth,
                                                       unsigned long sixth, unsigned long seventh, std::string& err,
                                                       void* tran) override;
    virtual unsigned int getCIEntityTagListBlob(unsigned long firstId, unsigned long secondId, std::string& xml,
                                                std::string& err, void* tran) override;
    virtual unsigned int getCloudList(std::list<unsigned long>& cloudIds, std::list<std::string>& cloudNames,
                                      unsigned long orvaneId, std::string& err, void* tran) override;
    virtual unsigned int getComponentProp(unsigned long propertyTypeId, ComponentTypeEnum componentType,
                                          unsigned long componentId, PROPERTY_ENUM dataType, unsigned long& longVal,
                                          long long& longlongVal, std::string& stringVal, unsigned long& id,
                                          unsigned long atTime, std::string& err, void* tran) override;
    virtual unsigned int setComponentProp(unsigned long& id, unsigned long propertyTypeId,
                                          ComponentTypeEnum componentType, const unsigned long& componentId,
                                          PROPERTY_ENUM dataType, bool keepHistory, unsigned long longVal,
                                          long long longlongVal, const std::string& stringVal, std::string& err,
                                          bool matchByValue, void* tran) override;
    virtual unsigned int delComponentProp(unsigned long& id, unsigned long propertyTypeId,
                                          ComponentTypeEnum componentType, const unsigned long& componentId,
                                          std::string& err, bool, unsigned long, void* tran) override;
    virtual unsigned int deleteCloud(unsigned int cloudId, std::string& err, void* tran) override;
    virtual unsigned int getExchMailBoxHistory(std::string& mailboxName, std::list<MailBoxHistory>& history,
                                               std::string& err, long fromTime, long endTime,
                                               unsigned long backupsetId, void* tran) override;
    virtual unsigned int getGUIDList(std::string namePart, std::list<GUIDNameInfo>& entries, std::string& err,
                                     void* tran) override;
    virtual unsigned int setGUIDList(std::list<GUIDNameInfo>& entries, std::string& err, void* tran) override;
    virtual unsigned int getJavaGUIWebURL(std::string& address, std::string& err, void* tran) override;
    virtual unsigned int setAddInSessionInfo(const std::string& guid, const std::wstring& pid, unsigned long type,
                                             std::string& err, void* tran) override;
    virtual unsigned int setMSSQLInstanceList(std::list<MSSQLInstanceInfo90>& instances, unsigned long& clientId,
                                              std::string& err, void* tran) override;
    virtual unsigned int getFileSystemDefaultSCArchGrpId(unsigned long clientId, unsigned long& dataArchGrpId,
                                                         std::string& err, void* tran) override;
    virtual unsigned int executeStoredProcedure(unsigned long messageId, const std::string& inputXml,
                                                std::string& outputXml, std::string& err, void* tran) override;
    virtual unsigned int getModifiedFileList(const std::string& inputXml, std::string& outputXml, std::string& err,
                                             void* tran) override;
    virtual unsigned int getMSSQLAuthentication(unsigned long instanceId, unsigned long& authType,
                                                std::string& userName, std::string& userPassword, std::string& err,
                                                bool flag, int* level, void* tran) override;
    virtual unsigned int getSubclientClientAppTypeInfo(unsigned long subclientId, std::string& clientName,
                                                       unsigned long& appTypeId, unsigned long& clientId,
                                                       bool& siloCopy, std::string& err, void* tran) override;
    virtual int GetAllCDRDestinationPathsByClient(unsigned int destClientId, std::list<std::string>& destPaths,
                                                  std::string& err) override;
    virtual int GetAllCDRSourcePathsByClient(unsigned int clientId, std::list<std::string>& srcPaths,
                                             std::string& err) override;
    virtual int CleanCDRJobByPairId(unsigned long pairId, unsigned long jobId, std::string& err, void* tran) override;
    virtual long LookupFirewallRelationships(int clientId, FirewallConfigurations& cfg, void* tran) override;
    virtual int GetCDRDestinationVolsByDestClient(unsigned int destClientId, std::list<DestVolumesInfo>& volumes,
                                                  std::string& err) override;
    virtual unsigned int deletePlatformInfo(unsigned long clientId, unsigned long platformType, void* tran) override;
    virtual unsigned int getPlatformInfo(unsigned long& clientId, unsigned long& platformType, std::string& installDir,
                                         long& refTime, void* tran) override;
    virtual unsigned int setPlatformInfo(unsigned long clientId, unsigned long platformType,
                                         const std::string& installDir, long unused, void* tran) override;
    virtual unsigned int getClientFileContent(unsigned long clientId, const std::string& clientFileName,
                                              const std::string& clientFileContent, void* tran) override;
    virtual unsigned int setClientFileContent(unsigned long clientId, const std::string& clientFileName,
                                              const std::string& clientFileContent, void* tran) override;
    virtual int pushVSData(unsigned long clientId, unsigned long instanceId, unsigned long appId,
                           unsigned long jobId, const std::string& masterFileName, int flags, void* tran) override;
    // See src/features/clouds/ReplicationSetConfig.cpp.
    virtual int configRepsetForDDRSnapSubclient(unsigned long subclientAppId, EvMessageContainer& box,
                                                void* tran) override;
    virtual unsigned int getBackupSetList(std::list<unsigned long>& ids, std::list<std::string>& names,
                                          std::list<int>& statusValues, std::string& err, unsigned long clientId,
                                          unsigned long appTypeId, unsigned long instanceId, void* tran,
                                          int hide) override;
    virtual unsigned int getRacInstanceInfo(unsigned long instanceId, unsigned long id, OracleRacInstanceInfo& record,
                                            std::string& err, void* tran) override;
    virtual long handleXMLReq(unsigned long kind, unsigned long msgType, std::string& xml, std::string& err,
                              std::string feature, unsigned long flags) override;
    virtual int GetTurboNASsubClientsUsingProxyClient(unsigned int proxyClientId,
                                                      std::list<nasSubClientConf>& subClients, std::string& err,
                                                      void* tran) override;
    virtual unsigned int GetGUIDFromSMTPAdd(std::string smtpAddress, std::string& guid, void* tran) override;
    // ---- job error decision rules (no caller transaction: each works in one
    // of its own, committed only by setJobErrorRules). The merged rule list
    // for a client (a serialised entity of type 3) and agent type: the
    // client's, its client groups' (unless returnRulesTill is 3) and the
    // Orvane's (unless 3 or 28) enabled rules and thresholds, serialised.
    virtual int getJobErrorRules(const std::string& entityString, unsigned long appType, std::string& errorRules,
                                 int returnRulesTill) override;
    // What is stored for one owner (entity type 1, 3 or 28), one element per
    // target; empty text when nothing is.
    virtual int getJobErrorRules(const std::string& entityString, std::string& errorRules) override;
    // Replaces everything stored for one owner, all or nothing.
    virtual int setJobErrorRules(const std::string& entityString, const std::string& errorRules) override;

    // ---- Orvane, client and client-group lists (continued)
    virtual unsigned int getClientListByAppGroup(std::list<unsigned long>& ids, std::list<std::string>& names,
                                                 std::string& err, unsigned long orvaneId, unsigned long appGroupId,
                                                 void* tran) override;

    virtual unsigned int getPhysicalClientIdfromRACClientId(unsigned long pseudoClientId, int appTypeId,
                                                            unsigned long& physicalClientId, std::string& err,
                                                            void* tran) override;

    // ---- declared, not implemented (continued)
    virtual unsigned int lookupkeys(KrEntities::EntityType entityType, unsigned long entityId, std::string& keys,
                                    std::string& err, void* tran) override;
    virtual unsigned int updatekeys(KrEntities::EntityType entityType, unsigned long entityId, std::string keys,
                                    std::string& err, void* tran) override;

    virtual unsigned int getListOfClientsOutsideHBNetwork(std::vector<FirewallTrivialConf>& out, std::string& err,
                                                          void* tran) override;
    virtual unsigned int getClientsForMAOutsideMANetwork(std::vector<FirewallTrivialConf>& out,
                                                         unsigned long mediaAgentId, std::string& err,
                                                         void* tran) override;
    virtual unsigned int getTppmMapping(std::string entityName, int port, unsigned long& clientId,
                                        std::string& clientName, int& mappedPort, std::string& err,
                                        void* tran) override;
    virtual unsigned int getTppmMapping(std::vector<proxyTPPM>& out, TPPMType type, unsigned long entityId,
                                        int port, std::string& err, void* tran) override;
    virtual unsigned int getTppmMapping(std::vector<proxyTPPM>& out, TPPMType type, std::string entityName,
                                        int port, std::string& err, void* tran) override;
    virtual unsigned int getWebSearchServerList(unsigned long& clientId, std::string& err,
                                                std::vector<WebServerData>& servers, void* tran) override;
    virtual unsigned int getOrvaneLogFilesDirectory(std::string& directory, std::string& err, void* tran) override;
    virtual unsigned int getSyncContent(unsigned long subclientId, std::vector<unsigned long>& folderIds,
                                        std::vector<std::string>& contents) override;
    // ---- job-manager options and statistics. One option row of a job
    // written (update of the job's rows of the item type and attribute, or
    // insert; item types 29, 37 and 45 always insert, 29 only for an active
    // job: 0xA00016 not active, 0xA00017 no such job).
    virtual unsigned int setMiscOption(long long jobId, int itemType, std::string& err, int attribute, int intData,
                                       const char* data, unsigned int orvaneId, void* tran) override;
    // One option row of a job and item type (the lowest id); the outputs are
    // written only when a row is found.
    virtual unsigned int getMiscOption(long long jobId, int itemType, std::string& err, int& attribute,
                                       int& intData, std::string& data, unsigned int& orvaneId, void* tran) override;
    // The newest successful disaster-recovery backup: its job id and end time,
    // written only when one is found.
    virtual unsigned int getLastSuccessFulDRBackup(long long& jobId, long& servEnd, std::string& err,
                                                   void* tran) override;
    virtual unsigned int executeSetStoredProcedure(unsigned long messageId, const std::string& inputXml,
                                                   std::string& outputXml, std::string& err, void* tran) override;
    virtual unsigned int executeGetStoredProcedure(unsigned long messageId, const std::string& inputXml,
                                                   std::string& outputXml, std::string& err, void* tran) override;
    // ---- virtual-server archive-file and job links. The parent index
    // archive file of a child archive file and the copies through which both
    // are reached; 100 when the child has no link in the Orvane.
    virtual unsigned int LookupVSAAFLink(VSAAFLinkInfo& link, std::string& err, void* tran) override;
    // Sets the flags of the matching archive-file links, or inserts the link.
    virtual unsigned int setVSAAFLink(const VSAAFLinkInfo& link, std::string& err, void* tran) override;
    // Sets the flags of the matching job links, or inserts the link.
    virtual unsigned int setVSAJobLink(const VSAJobLinkInfo& link, std::string& err, void* tran) override;
    // Appends the job links the filter's first positive selector chooses
    // (child application, child job, parent application, parent job; none:
    // every link); every entry carries Orvane 2.
    virtual unsigned int getVSAJobLink(const VSAJobLinkInfo& filter, std::vector<VSAJobLinkInfo>& links,
                                       std::string& err, void* tran) override;
    virtual unsigned int getPreviewCloudInfo(unsigned long sourceCloudId, std::list<PreviewCloudInfo>& previewClouds,
                                             std::string& err, void* tran) override;
    virtual unsigned int processXMLRequest(CNMessageBase& request, CNMessageBase*& reply, std::string& err,
                                           void* tran) override;
    virtual unsigned int getClientAdvancedSetting(int entityId, int entityType, std::string keyName,
                                                  std::string relativePath, std::string& value, void* tran) override;
    virtual unsigned int getClientAdvancedSetting(int entityId, int entityType, std::string keyName,
                                                  std::string relativePath, bool& value, void* tran) override;
    virtual unsigned int getClientAdvancedSetting(int entityId, int entityType, std::string keyName,
                                                  std::string relativePath, int& value, void* tran) override;

    // ---- declared, not implemented (continued)
    virtual unsigned int purgeAppCache(KrEntities::EntityType entityType, unsigned long entityId,
                                       krsDatabuf_v2* data) override;

    virtual unsigned int deleteAssocIdForEntity(int assocId, int entityId, int entityType, void* tran) override;
    virtual unsigned int getCredentialIdFromAssocIdForEntity(int assocId, int& credentialId, int& entityId,
                                                             int& entityType, void* tran) override;
    virtual unsigned int setAssocIdforEntity(int& assocId, int credentialId, int entityId, int entityType,
                                             void* tran) override;
    virtual unsigned int getCredentialsFromAssocIdForEntity(int assocId, int credentialId, int& recordType,
                                                            std::string& userName, std::string& password,
                                                            std::string& credentialInfo, int& flags,
                                                            void* tran) override;
    virtual unsigned int getRightsOnCredentialsForUser(int userId, int credentialId, int& hasRights,
                                                       void* tran) override;
    virtual unsigned int getCredentialNameForId(int credentialId, std::string& credentialName, void* tran) override;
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
                                   unsigned long schedulePolicyId) override;
    virtual unsigned int configureContentAnalyzerCloud(unsigned long clientId, unsigned long userId, bool installFlag,
                                                       void* tran) override;
    virtual int canAccess(unsigned long remoteClient, unsigned long clientId) override;
    virtual bool checkClientsBelongToRelatedCompanies(unsigned long requestingClientId, unsigned long targetClientId,
                                                      int& errorCode, std::string& err, void* tran) override;
    virtual long GetHTTPProxySettings(App::GetHTTPProxySettingsReq& req, App::HTTPProxySettings& settings,
                                      std::string& err) override;

    // ---- appended by this class, not declared by the base
    virtual unsigned int getAppIdString(unsigned long appId, std::string& appIdString, std::string& err, void* tran);
    virtual unsigned int getVersionOfClient(unsigned long itemId, unsigned long itemType, std::string& err,
                                            unsigned long& releaseId, void* tran);
    // ---- cascaded delete and undelete of a subtree. level: 1 client, 2 agent
    // type theId on client clientId, 3 instance, 4 backup set, 5 subclient.
    // options (delete only): bit 0 also retires the subtree's full-backup
    // reference times, bit 1 also records and resets its archive groups.
    virtual unsigned int recursiveDelAppIds(unsigned long theId, unsigned long clientId, int level,
                                            std::string& err, void* tran, int options);
    virtual unsigned int recursiveUndelAppIds(unsigned long theId, unsigned long clientId, int level,
                                              std::string& err, void* tran);
    // The rules of the level the inputs select, with the names of their
    // entities; the full form with input 9 = 0. rules is cleared once the
    // guard stands; the procedure runs on no transaction, nothing is
    // committed.
    virtual unsigned int getOpRules(unsigned long clientId, unsigned long appTypeId, unsigned long instanceId,
                                    unsigned long backupsetId, unsigned long subclientId, unsigned long input7,
                                    std::list<OperationWindowsRulesListItem>& rules, void* tran,
                                    unsigned long input6, unsigned long input8);

    // ---- non-virtual operations
    // Runs on no transaction whatever the caller passes; nothing is committed.
    unsigned int getClientInfo(unsigned long itemId, unsigned long itemType, std::string& err, unsigned long& clientId,
                               unsigned long& releaseId, unsigned long& simOSId, void* tran);
    unsigned int getSubclientContent(unsigned long subclientId, KR_FILTERS_TYPES contentType,
                                     std::list<SubclientContentInfo>& entries, std::string& err, void* tran);
    // The record form of the rule listing with all nine procedure inputs
    // (input 6: schedule policy, input 7: client group); see above.
    unsigned int getOpRules(unsigned long clientId, unsigned long appTypeId, unsigned long instanceId,
                            unsigned long backupsetId, unsigned long subclientId, unsigned long input7,
                            std::list<OperationWindowsRulesListItem>& rules, void* tran, unsigned long input6,
                            unsigned long input8, unsigned long input9);
    // Whether jobs of the client may run past an operation window: one of
    // its client groups has the component property 1038 set to 1. 0, or the
    // guard's code.
    unsigned int jobsCanRunPastOperationWindowForClient(unsigned long clientId, bool& jobsCanRunPast, void* tran);
    // Whether a copy is a snapshot copy (flag written only when its row is
    // read): 0, 100 without such a copy, or the database code with its text.
    unsigned int isSnapCopy(int copyId, std::string& err, bool& isSnapCopy, void* tran);
    // The copy through which an archive file is reached: copyId stays when
    // the proposed copy holds the file, else becomes the lowest-numbered
    // copy holding it (the smaller id among equals).
    unsigned int GetAvailableCopyIdForAFileId(int archFileId, int& copyId, std::string& err, void* tran);
    // The cache refresh of a cloud laptop (see CloudLaptopCache.cpp): 0
    // whenever a reply object is handed back in `reply` (the caller owns it;
    // an error reply carries the code and err), 0xB0001 or 0xB0008 when the
    // request never reached the database. What `reply` held is never freed.
    int refreshCacheForCloudLaptop(CNMessageBase& request, CNMessageBase*& reply, std::string& err);
    // Whether conflicting jobs of the client are queued (its client groups
    // decide): 1 for a client id of 1 or less, else the procedure's code.
    unsigned int getQueueConflictingJobsEnabledForCG(int clientId, bool& enabled, void* tran);
    // Works off pending client-group association triggers: the procedure's code.
    unsigned int ProcessCGAssocTriggerRows(int batchId, void* tran);
    // Sets (or with -1 removes) a client group's job start time.
    unsigned int setJobStartTimeForCG(int clientGroupId, int jobStartTime, DBtran* tran);
    // A stored password text of version 5 (at least 32 characters, first
    // '5') replaced in place by the strong form of the same password: 0. Any
    // other text: unchanged, 0. A failed decryption or encryption: the text
    // unchanged and the password class's error code. No database access; the
    // transaction is not used.
    unsigned int getV3Password(std::string& password, void* tran);
    // The aged content-index entries of one cloud node (the id of its
    // property-1008 row), or with nodeRowId 0 of every node of the client:
    // deleted; 100 when none matched. tran null: an own transaction.
    unsigned int delArchContentIndexingAgedInfo(unsigned long clientId, unsigned long nodeRowId, std::string& err,
                                                void* tran);
    // Whether an agent type is a storage-resource-management one: 0, 600 to
    // 602, 604 to 607, 650 and 652.
    static bool isSRMappType(unsigned long appType);
    // ---- replication sets of snapshot subclients
    // (src/features/clouds/ReplicationSetConfig.cpp), on the caller's
    // transaction as given. Writes the set's settings from the snapshot
    // subclient and its storage policy's data path: true, or false with a
    // short text in err (left as it was when the operating system cannot be
    // told).
    bool updateDDRRepsetProperties(unsigned long subclientAppId, unsigned long repSetId, std::string& err,
                                   void* tran);
    // Creates (or finds) the companion of a snapshot subclient on a client
    // with the replication agent and links its backup set to the subclient:
    // true, or false with a short text in err.
    bool createDDRRepset(ApplicationId& snapSubclient, std::string& err, void* tran);
    // ---- replication-set deletion (src/features/clouds/ReplicationSets.cpp).
    // Both work on the caller's transaction as given (null allowed) and never
    // commit or roll back: on a failure the caller rolls back.
    // The archive entries of one application id, and for agent type 93 its
    // online content index too: 0; 1 when its subclient cannot be had; else
    // the failing archive call's code.
    int deleteArchStuffForAppId(int orvaneId, int appTypeId, unsigned long appId, DBtran* tran);
    // Removes every application id of the client's agent (of one instance or
    // backup set when given, 0 meaning all) with its replication pair data,
    // archive entries and, when neither instance nor backup set is given, the
    // consistency points of its replication sets: application ids of
    // non-default backup sets first, then non-default subclients, then
    // default subclients. 0; -1 for client 0 or an entry that cannot be
    // checked; or the failing call's code (what was removed stays removed).
    int deleteRepSet(unsigned long clientId, unsigned long appTypeId, unsigned long instanceId,
                     unsigned long backupSetId, DBtran* tran);
    // With a node client: that client's search client properties and core
    // rows (cloudId only names the cloud in the log). With nodeClientId 0:
    // the whole cloud cloudId (its members' search client properties, its
    // cloud, node and role rows, its core rows). A failed client-property
    // removal or member read is logged and passed over; a failing count or
    // delete ends it with its code and text. tran null: an own transaction.
    unsigned int deleteAppEntriesForCloud(unsigned long nodeClientId, unsigned long cloudId, std::string& err,
                                          void* tran);

    // The readers of the two searches, one instance per table: the current
    // rows whose name and value (or file name and entry type) match; each
    // row's owner id is appended to ids, and row is left at the last row read.
    // 0, or the failing open, fetch or close code (open and fetch failures
    // with the table template's text in err). The transaction is not used.
    template <class W, class Row>
    APPMGR_HIDDEN int getIdsWithPropTempl(W& table, Row*& row, std::list<unsigned long>& ids, std::string& err,
                            const std::string& propName, const std::string& propValue, bool wildcard, void* tran);
    template <class W, class Row>
    APPMGR_HIDDEN int getIdsWithContentTempl(W& table, Row*& row, std::list<unsigned long>& ids, std::string& err,
                               const std::string& fileName, int fileType, bool wildcard, void* tran);

    // The requester on whose behalf operations run (2: the central server's
    // own client) and its connection text; set by the constructor only.
    unsigned long remoteClientId;
    std::string remoteConnectionStr;
};

// Seconds since 1970 of a database timestamp read as the server's local
// standard time (the daylight-saving flag 0; the fraction ignored); -1 for a
// timestamp mktime cannot represent.
struct TIMESTAMP_STRUCT;
APPMGR_EXPORT long getUnixTime(TIMESTAMP_STRUCT& timestamp);
