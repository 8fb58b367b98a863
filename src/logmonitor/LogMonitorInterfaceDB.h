// Implementation of LogMonitorInterface (log-monitoring policies and requests) on the configuration database.
// Objects belong to the caller; an object carries no lock and no state.
// Every operation takes the caller's transaction (a DBtran*, or null) as its
// last parameter and hands it as passed to its bindings: none starts,
// commits or rolls back a transaction. The virtual operations are in the
// host's slot order; "// @ops:" lines mark where operations not written yet
// go.
#pragma once
#include "logmonitor/LogMonitorInterface.h"

#include <string>

class ApplProperty;

// A password setting that cannot be stored encrypted (no password key).
constexpr unsigned int kLogMonitorPasswordError = 0xa0002;

class LogMonitorInterfaceDB : public LogMonitorInterface {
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
    // are refused (kLogMonitorPasswordError) and nothing is stored.
    virtual unsigned int setProperties(unsigned long orvaneId, unsigned int policyId, const ApplProperty& property,
                                       std::string& errorText, void* tran);
    // Slot 14: 0 when no live policy has the name; 0xFFFFFFFF (taken, or a
    // failed fetch) with the id found; or the open's code.
    virtual unsigned int isMonitoringPolicyNameInUse(std::string name, int& policyId, std::string& errorText,
                                                     void* tran);
    // @ops: insertInTemplateTable, insertInTemplateColTable, updateTemplateXML, getListOfTemplates, getTemplateXML (templates)
    // @ops: getMonitoringPoliciesList (policy list and detail XML)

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
    // @ops: populateSizeOfIndexedData, setLMjobInfoStatus, getLMjobInfoStatus, isMonitoringPolicyDeletedOrDisabled (job status)
    // @ops: getAssociationsForMonitoringPolicy, getMonitoringPolicyBasicPropertiesList (basic list and associations)
    // @ops: getSynchedMonitoringPolicyDetails (agent policy details)
    // @ops: getContinuousMonitoringPolicyIDListForClient, getMonitoringPolicyIDListForContinuous, isAlertNameInUse, isMonitoringPolicyAssocClient, getCriteria, removeLogMonitoringProperty, getListOfOnDemandUploadPolicies (small checks)
    // @ops: getGlobalMonitoringPolicyList (cloud-wide policies)
    // @ops: webServiceRequest (web-service relay)
    // @ops: getCICloudClientsinfo, getMIFIDPolicyProp, getHyperVPolicyProp, isTemplateNameInUse (cloud clients, MIFID, Hyper-V)
};
