// Implementation of LogMonitorInterface (log-monitoring policies and requests) on the configuration database.
// Objects belong to the caller; an object carries no lock. It carries its
// requester (m_remoteClientId, 2 by default: the central server's own
// client, and m_remoteConnectionStr): a host that relays an agent's request
// sets the agent's client id first, since the web-service relay serves
// only a requester that is a server.
// Every operation takes the caller's transaction (a DBtran*, or null) as its
// last parameter and hands it as passed to its bindings: none starts,
// commits or rolls back a transaction. The virtual operations are in the
// host's slot order; "// @ops:" lines mark where operations not written yet
// go.
#pragma once
#include "foundation/Export.h"
#include "foundation/ResultCodes.h"
#include "logmonitor/LogMonitorInterface.h"

#include <string>
#include <vector>

class ApplProperty;
class DBtran;
namespace LogMonitoring {
class AssociationsList;
class MonitoringPolicy;
}  // namespace LogMonitoring

class APPMGR_EXPORT LogMonitorInterfaceDB : public LogMonitorInterface {
public:
    LogMonitorInterfaceDB();
    ~LogMonitorInterfaceDB() override;

    // Slot 2: the request dispatcher (LogMonitorDispatcher.cpp).
    unsigned int logMonitoringOperation(unsigned long orvaneId, unsigned long messageType,
                                        std::string& xml) override;
    // Slot 3: one setting, or the names answered without the settings table
    // ("MonitorPolicyName", "isChunkQueueFull", "Length of header",
    // " Orvane GUID"). Password settings come back in clear.
    unsigned int getProperties(unsigned long orvaneId, unsigned int policyId, const std::string& name,
                               std::string& value, std::string& errorText, void* tran) override;

    // Slots 4 to 12: the rows of a policy (LogMonitorPolicyRows.cpp). A
    // name over 510 characters, a description over 4096 are refused
    // (kRecordTextTooLong) before anything is written.
    virtual unsigned int insertInMonitoringPolicyTable(unsigned long orvaneId, std::string name,
                                                       std::string description, bool status,
                                                       std::string& errorText, unsigned long& newPolicyId,
                                                       void* tran);
    virtual unsigned int insertInCriteriaTable(const unsigned long& orvaneId, const unsigned long& policyId,
                                               const unsigned long& templateId, const std::string& criteriaXml,
                                               unsigned int severity, unsigned long& newCriteriaId,
                                               std::string& errorText, void* tran);
    virtual unsigned int updateCriteriaTable(const unsigned long& orvaneId, const unsigned long& policyId,
                                             const unsigned long& templateId, const unsigned long& criteriaId,
                                             const std::string& criteriaXml, unsigned int severity,
                                             std::string& errorText, void* tran);
    virtual unsigned int insertInMonitorAssocEntityTable(const unsigned long& orvaneId, const unsigned long& policyId,
                                                         const unsigned long& flags, const unsigned long& clientGroupId,
                                                         const unsigned int& clientId, int& exclude,
                                                         std::string& errorText, void* tran);
    virtual unsigned int insertInMonitorTemplateAssocTable(const unsigned long& orvaneId,
                                                           const unsigned long& policyId,
                                                           const unsigned long& templateId, std::string& errorText,
                                                           void* tran);
    virtual unsigned int updateMonitoringPolicyTable(unsigned long orvaneId, unsigned int policyId, std::string name,
                                                     std::string description, bool status, std::string& errorText,
                                                     void* tran);
    virtual unsigned int removeMonitorTemplateEntryForMonitoringPolicyId(unsigned long orvaneId, unsigned int policyId,
                                                                         std::string& errorText, void* tran);
    virtual unsigned int removeCriteriaEntryForMonitoringPolicyId(unsigned long orvaneId, unsigned int policyId,
                                                                  std::string& errorText, void* tran);
    virtual unsigned int removeMonitorTemplateAssocTableForMonitoringPolicyId(unsigned long orvaneId,
                                                                              unsigned int policyId,
                                                                              std::string& errorText, void* tran);
    // Slot 13: writes one setting (in place when it exists). The password
    // settings are stored strongly encrypted; without a password key they
    // are refused (kPasswordError) and nothing is stored.
    virtual unsigned int setProperties(unsigned long orvaneId, unsigned int policyId, const ApplProperty& property,
                                       std::string& errorText, void* tran);
    // Slot 14: 0 when no live policy has the name; 0xFFFFFFFF (taken, or a
    // failed fetch) with the id found; or the open's code.
    virtual unsigned int isMonitoringPolicyNameInUse(std::string name, int& policyId, std::string& errorText,
                                                     void* tran);
    // Slots 15 to 19: templates and their columns (LogMonitorTemplates.cpp).
    // New ids are the identities the inserts leave; a name over 510
    // characters is refused (kRecordTextTooLong) before anything is written.
    virtual unsigned int insertInTemplateTable(const unsigned long& orvaneId, std::string name, std::string xml,
                                               std::string description, unsigned long& newTemplateId,
                                               const unsigned long& monitoringType, int status,
                                               std::string& errorText, void* tran);
    virtual unsigned int insertInTemplateColTable(const unsigned long& orvaneId, unsigned long& templateId,
                                                  const std::string& columnName, unsigned long& newColumnId,
                                                  std::string& errorText, void* tran);
    virtual unsigned int updateTemplateXML(unsigned long orvaneId, unsigned int templateId, std::string xml,
                                           std::string& errorText, void* tran);
    // The live templates as a LogMonitoring::GetListOfTemplatesResp in
    // `text` (or the failure text): a policy's linked ones, or one monitoring
    // type's, in database order; with neither, all of them sorted by name.
    virtual unsigned int getListOfTemplates(unsigned long orvaneId, unsigned long policyId,
                                            unsigned long monitoringType, std::string& text);
    // The XML of the first template with the id or the name; `xml` is left
    // as it was when none has (100).
    virtual unsigned int getTemplateXML(unsigned long templateId, std::string name, std::string& xml);
    // Slot 20 (LogMonitorPolicyList.cpp): `messageType` 0x23B28B8E (`xml` a
    // LogMonitoring::GetMonitoringPolicyReq) answers one policy as a
    // GetMonitoringPolicyResp; 0x23519BB2 (a GetMonitoringPoliciesListReq,
    // optionally filtering by ids and monitoring type; a request that does
    // not parse lists everything) the policies the caller may see as a
    // GetMonitoringPoliciesListResp, deleted ones left out. Each policy comes
    // with its criteria, templates, associations, settings, task, alerts and
    // applicable-association count. 0 with the reply in `xml`; 1 with the
    // event text of a policy that does not exist; kXmlUnserializeFailed for a
    // request or answer that does not parse; otherwise the failure's code,
    // with `xml` holding its text where one is known, else the request.
    virtual unsigned int getMonitoringPoliciesList(unsigned long orvaneId, unsigned long userId,
                                                   unsigned int contextId, unsigned long messageType,
                                                   std::string& xml);

    // The typed setting reads and writes (LogMonitorProperties.cpp). Reads:
    // a missing text reads empty (100); a missing boolean or integer leaves
    // `value` as it was. Writes store type 1 (text), 2 ("1"/"0"), 7 (decimal).
    unsigned int getLogMonitorPolicyStringProperty(unsigned long orvaneId, unsigned int policyId, std::string name,
                                                   std::string& value, std::string& errorText, void* tran);
    unsigned int getLogMonitorPolicyBooleanProperty(unsigned long orvaneId, unsigned int policyId, std::string name,
                                                    bool& value, std::string& errorText, void* tran);
    unsigned int getLogMonitorPolicyIntegerProperty(unsigned long orvaneId, unsigned int policyId, std::string name,
                                                    int& value, std::string& errorText, void* tran);
    unsigned int setLogMonitorPolicyStringProperty(unsigned long orvaneId, unsigned int policyId, std::string name,
                                                   const std::string& value, std::string& errorText, void* tran);
    unsigned int setLogMonitorPolicyBooleanProperty(unsigned long orvaneId, unsigned int policyId, std::string name,
                                                    const bool& value, std::string& errorText, void* tran);
    unsigned int setLogMonitorPolicyIntegerProperty(unsigned long orvaneId, unsigned int policyId, std::string name,
                                                    const int& value, std::string& errorText, void* tran);
    // A policy's criteria as a LogMonitoring::GetCriteriaListResp in `reply`.
    unsigned int getLogMonitorPolicyCriterias(unsigned int orvaneId, unsigned int policyId, std::string& reply,
                                              std::string& errorText, void* tran);
    // Job status rows and indexed sizes (LogMonitorJobStatus.cpp). `xml`
    // holds a LogMonitoring::LogMonitoringJobInfo on entry and the
    // LogMonitoringJobInfoResp (quit flag) on return; 1 refuses to set a
    // finished job back to running.
    unsigned int setLMjobInfoStatus(int orvaneId, std::string& xml, void* tran);
    // Adds a size above 0 to the policy's indexed total; failures are logged.
    void populateSizeOfIndexedData(long long size, int policyId, int clientId);
    unsigned int getLMjobInfoStatus(int orvaneId, int jobId, int policyId, int clientId, std::string& xml,
                                    void* tran);
    // 0 for an enabled policy; 1 when disabled, deleted, missing or unreadable.
    unsigned int isMonitoringPolicyDeletedOrDisabled(int& policyId, std::string& errorText, void* tran);
    // The entities a policy is associated with (LogMonitorPolicyLookups.cpp)
    // as KrEntities::GenericEntity messages with their names, in row order,
    // into `list`'s associations: 0 (none gives an empty list); -1 when the
    // rows cannot be opened; a fetch failure's code with `list` unchanged. A
    // client, client group or media agent whose name cannot be found is left
    // out (one error line); a provider without a row keeps its id only.
    unsigned int getAssociationsForMonitoringPolicy(unsigned long monitoringPolicyId,
                                                    LogMonitoring::AssociationsList& list);
    // The short policy list (LogMonitorBasicList.cpp): one
    // LogMonitoring::MonitoringPolicy per row of AppGetMonitoringPolicyBasicProp
    // for `userId`, with templates, associations, monitoring type, cloud,
    // subclient, schedule task and applicable-association count, as a
    // LogMonitoring::GetMonitoringPoliciesListResp in `xml` (the request is
    // only logged; `messageType` is not used). 0; a task lookup's code with
    // `xml` unchanged; kXmlUnserializeFailed; or a failing procedure read's
    // code with the reply of the policies built before it.
    unsigned int getMonitoringPolicyBasicPropertiesList(unsigned long orvaneId, unsigned long userId,
                                                        unsigned int contextId, unsigned long messageType,
                                                        std::string& xml);

    // What the per-policy lookups of the two policy lists share: the
    // caller's ids and its two log tags (the operation's qualified name and
    // its short name).
    struct PolicyLookupScope {
        unsigned long orvaneId;
        unsigned long userId;
        unsigned int contextId;
        const char* tag;       // e.g. "LogMonitorInterfaceDB::getMonitoringPoliciesList"
        const char* shortTag;  // e.g. "getMonitoringPoliciesList"
    };
    // The policy's schedule task into its taskInfo. `taskId` 0 means no
    // task. 0: taskInfo set, or no task (a task unknown to the task manager
    // and without a TM_Task row has its "lm task id" setting removed, which
    // is final). Otherwise the code that ends the caller's operation:
    // kXmlInitFailed / kXmlUnserializeFailed (message library), or 0xFFFFFFFF (-1:
    // the task read failed, an empty answer while the TM_Task row exists,
    // an answer that does not parse).
    unsigned int lookUpPolicyTask(LogMonitoring::MonitoringPolicy& policy, int taskId,
                                  const PolicyLookupScope& scope);
    // The policy's alerts (APP_MonitorAlertAssoc rows, alert id 0 skipped)
    // into its alerts, each with its detail from the alert system; with the
    // "EventManager"/"LMAddAlertOwnerIDInGetList" setting non-zero, each
    // detail also carries its owner from the alert list. `lastDbResult`
    // gets the alert-list call's result when that call runs. 0, or the code
    // that ends the caller's operation: kXmlUnserializeFailed, a failing
    // detail call's result (then `reply` holds the alert system's text), or
    // a row fetch's code. An alert table that cannot be opened leaves the
    // policy without alerts (0).
    unsigned int lookUpPolicyAlerts(LogMonitoring::MonitoringPolicy& policy, const PolicyLookupScope& scope,
                                    int& lastDbResult, std::string& reply);
    // Sets dataCapturingOptions.applicableAssociationCount (0 on any
    // failure, which only logs a debug line) and returns the count
    // procedure's result (0, 100 or a database code) for the caller to
    // record as its last database result; it never ends the operation.
    int lookUpApplicableAssociationCount(LogMonitoring::MonitoringPolicy& policy, const PolicyLookupScope& scope);
    // What the agent of `clientId` needs to run the policies asked for, in
    // that order (LogMonitorAgentDetails.cpp), as a
    // LogMonitoring::GetSynchedMonitoringPolicyDetailsResp in `xml`. A policy
    // the client does not monitor (or without a row) comes with `disabled` 1
    // and its remote-monitoring details only; the remote-monitor password
    // only to a client that monitors the policy or is its proxy client. A
    // policy whose reads fail is left out. 0; kXmlUnserializeFailed when the
    // reply cannot be written; or the code of a read that fails the whole
    // request (`xml` is then unchanged). Reads only.
    unsigned int getSynchedMonitoringPolicyDetails(unsigned long orvaneId, unsigned long clientId,
                                                   std::vector<unsigned long> policyIds, std::string& xml,
                                                   DBtran* tran);
    // Small checks (LogMonitorChecks.cpp; removeLogMonitoringProperty in
    // LogMonitorProperties.cpp). The continuous policies of a client's agent,
    // read on a transaction of its own: standard types, or (false) the NAS
    // policies of the client and the NAS clients it serves as proxy. 0, or
    // the database code that stopped the list (the ids found so far stay).
    unsigned int getContinuousMonitoringPolicyIDListForClient(unsigned long orvaneId, unsigned long clientId,
                                                              std::vector<unsigned long>& policyIds,
                                                              bool standardTypes);
    // The same list as the procedure answers it (`error` is not written).
    unsigned int getMonitoringPolicyIDListForContinuous(unsigned long orvaneId, unsigned long clientId,
                                                        std::string& xml, std::string& error, bool flag);
    // Whether the policy applies to the client; every failure answers false.
    bool isMonitoringPolicyAssocClient(unsigned long orvaneId, unsigned long policyId, unsigned long clientId,
                                       DBtran* tran);
    bool isAlertNameInUse(const std::string& name, int& alertId);
    // 0 free, -1 taken by a live template (or the fetch failed), or the open's code.
    int isTemplateNameInUse(std::string name, std::string& error, void* tran);
    // One criterion as a LogMonitoring::Criteria; criterion id 0 gives 1.
    unsigned int getCriteria(unsigned long orvaneId, unsigned long policyId, unsigned long criteriaId,
                             std::string& xml, void* tran);
    unsigned int removeLogMonitoringProperty(unsigned long orvaneId, unsigned int policyId, std::string name,
                                             std::string& error, void* tran);
    // The enabled policies of monitoring type 4 (uploaded on demand).
    unsigned int getListOfOnDemandUploadPolicies(std::vector<int>& policyIds, std::string& error, void* tran);
    // The cloud-wide monitoring policies (LogMonitorCloudPolicies.cpp): `xml`
    // holds a LogMonitoring::GlobalMonitoringPolicyListReq (the service's
    // base URL and its account) and on return the
    // LogMonitoring::GetMonitoringPolicyResponse: the policies and the
    // user id, or the error part (code 1 and the failure's text). 0, or 1
    // when the service answered the list request with nothing.
    unsigned int getGlobalMonitoringPolicyList(std::string& xml);
    // The web-service relay (LogMonitorWebRelay.cpp): `xml` holds a
    // LogMonitoring::WebServiceRequest (path, query, method 0 a GET, else a
    // POST, body) and, on 0, the LogMonitoring::WebServiceResponse (the
    // answer body with error code 0, or code 1 and the failure's text). 1:
    // the requester is not a server, the path or query may not be relayed,
    // no session could be made or the web-server list could not be read;
    // 99: no administrator account, or no token library. `xml` is unchanged
    // on 1 and 99.
    unsigned int webServiceRequest(std::string& xml);
    // Requests answered from one procedure (LogMonitorCloudRequests.cpp).
    // The client information of an analytics cloud as a
    // LogMonitoring::GetCloudClientInfoListResp; an unknown cloud gives 100,
    // in the reply too.
    unsigned int getCICloudClientsinfo(unsigned long cloudId, std::string& xml);
    // The monitoring settings of the subclient a GetMIFIDPolicyProp names;
    // -1 for a request without one, the request kept on any failure.
    unsigned int getMIFIDPolicyProp(std::string& xml);
    // The agent details (getSynchedMonitoringPolicyDetails) of the first
    // live Hyper-V policy (monitoring type 9) as the client the
    // HyperVPolicyReq names sees them (client 0 without a known name); an
    // empty policy list when there is none. kXmlUnserializeFailed for a
    // request that does not parse, the code of a failed read of the
    // policies' types, or the details' result; `xml` unchanged on failure.
    unsigned int getHyperVPolicyProp(int orvaneId, std::string& xml);

    // The requester on whose behalf operations run (2: the central server's own
    // client); a host relaying an agent's request sets the agent's client id.
    unsigned long m_remoteClientId;
    std::string m_remoteConnectionStr;
};
