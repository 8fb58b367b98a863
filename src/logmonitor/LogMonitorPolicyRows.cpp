// The rows that make up a monitoring policy: the policy row, its criteria,
// its scope (client and client-group associations) and its template links,
// and the check whether a policy name is taken. Each runs on the caller's
// transaction as passed (or on none) and commits nothing.
#include "logmonitor/LogMonitorInterfaceDB.h"
#include "logmonitor/LogMonitorPropertyNames.h"

#include "Db/Tbl/APP_Criteria.h"
#include "Db/Tbl/APP_MonitorAssocEntity.h"
#include "Db/Tbl/APP_MonitorTemplateAssoc.h"
#include "Db/Tbl/APP_MonitoringPolicy.h"
#include "foundation/RecordTextFit.h"
#include "foundation/OperationFrame.h"
#include "foundation/ResultCodes.h"
#include "foundation/SqlSafe.h"
#include "foundation/StringTransform.h"
#include "foundation/TableWrapper.h"

#include <ctime>

namespace {

using Policies = TableWrapper<APP_MonitoringPolicy, APP_MonitoringPolicy_t>;
using Criteria = TableWrapper<APP_Criteria, APP_Criteria_t>;
using Scope = TableWrapper<APP_MonitorAssocEntity, APP_MonitorAssocEntity_t>;
using TemplateLinks = TableWrapper<APP_MonitorTemplateAssoc, APP_MonitorTemplateAssoc_t>;


// The frame of these operations: the caller's transaction as passed, no
// success line; `level` is that of the operation's one trace.
FrameOptions rowOptions(int level = 5) { return FrameOptions().noGuard().success(nullptr).level(level); }

// Times are kept in 32 bits in these tables.
int now32() { return static_cast<int>(std::time(nullptr)); }

// The limits are the sizes of the row's own character arrays, so they follow the record definition
// if a column changes. Insert and update both pass through here before they write, so a name or
// description refused by one is refused by the other.
bool policyTextsFit(OperationFrame& f, const std::string& name, const std::string& description) {
    return recordTextsFit(f, {{"MonitorPolicyName", &name, sizeof(APP_MonitoringPolicy_t::MonitorPolicyName)},
                              {"description", &description, sizeof(APP_MonitoringPolicy_t::description)}});
}

// Deletes every row of the policy under "MonitorPolicyId = %ld "; the
// caller's error text is left as it was.
template <class W>
unsigned int removeRowsOfPolicy(const char* name, unsigned int policyId, void* tran) {
    // The removal methods that call this leave their error text parameter unnamed, so the frame
    // gets a local string to write to. Their callers learn of a failure from the return code
    // alone.
    std::string ignored;
    OperationFrame f(name, tran, ignored, rowOptions(4));
    f.enter("called with monitoringPolicyId [%ld]", static_cast<long>(policyId));
    if (int rc = f.begin()) return static_cast<unsigned int>(rc);
    // W alone decides which table loses rows. A type used here must have a MonitorPolicyId column,
    // because the filter is fixed. The Orvane id is no part of that filter, so rows of the policy
    // go whatever Orvane they carry.
    W t(f.name(), f.tran());
    t.setWhere("MonitorPolicyId = %ld ", static_cast<long>(policyId));
    return static_cast<unsigned int>(f.end(t.rowDelete(nullptr)));
}

}  // namespace

// Fills the wrapper's row buffer, inserts it and reads the new identity back from the same buffer.
// It does not ask whether the name is taken; isMonitoringPolicyNameInUse is the separate question
// for that.
unsigned int LogMonitorInterfaceDB::insertInMonitoringPolicyTable(unsigned long orvaneId, std::string name,
                                                                  std::string description, bool status,
                                                                  std::string& errorText, unsigned long& newPolicyId,
                                                                  void* tran) {
    OperationFrame f("LogMonitorInterfaceDB::insertInMonitoringPolicyTable", tran, errorText, rowOptions());
    // Set before the first return, so a refused or failed insert leaves the largest unsigned long
    // here and not an id from an earlier call.
    newPolicyId = static_cast<unsigned long>(-1);
    if (int rc = f.begin()) return static_cast<unsigned int>(rc);
    if (!policyTextsFit(f, name, description)) return kRecordTextTooLong;
    // The clock is read once, so a new row has created equal to modified; two readings could fall
    // on either side of a second.
    const int now = now32();
    Policies t(f.name(), f.tran());
    // The buffer belongs to t: rowInsert takes no row argument and sends what stands here. Fill it
    // before the insert, and do not use r once t is gone.
    APP_MonitoringPolicy_t* r = t.getDataPtr();
    r->orvaneId = static_cast<int>(orvaneId);
    copyText(r->MonitorPolicyName, name);
    r->created = now;
    r->modified = now;
    copyText(r->description, description);
    // Only 1 or 0 is written here. The name check leaves out status 3 only, so a policy holds its
    // name with either value.
    r->status = status ? 1 : 0;
    // A failed insert returns its own code at once, with newPolicyId still at the value set at the
    // top.
    if (int rc = t.rowInsert(true, &errorText)) return static_cast<unsigned int>(rc);
    // The identity the insert left in the row: two policies made in one
    // second each get their own.
    newPolicyId = static_cast<unsigned long>(static_cast<long>(r->monitorPolicyId));
    return static_cast<unsigned int>(f.end(0));
}

// Overwrites the Orvane, name, description, status and modification time of one policy and leaves
// created as it was. All the values are replaced together, so a caller who wants to change one
// must pass the present values of the others.
unsigned int LogMonitorInterfaceDB::updateMonitoringPolicyTable(unsigned long orvaneId, unsigned int policyId,
                                                                std::string name, std::string description,
                                                                bool status, std::string& errorText, void* tran) {
    OperationFrame f("LogMonitorInterfaceDB::updateMonitoringPolicyTable", tran, errorText, rowOptions());
    if (int rc = f.begin()) return static_cast<unsigned int>(rc);
    if (!policyTextsFit(f, name, description)) return kRecordTextTooLong;
    Policies t(f.name(), f.tran());
    // The policy id alone picks the row. The Orvane id is a value to be written, so passing a
    // different one moves the policy to that Orvane.
    t.setWhere("monitorPolicyId = %ld ", static_cast<long>(policyId));
    // The texts stand inside quoted SQL literals and must go through krdb::sqlText: the apostrophe
    // in a name like Bob's hosts would otherwise end the literal. The arguments must keep the
    // order and width of the format, hence the casts to long for %ld.
    int rc = t.rowUpdate("orvaneId = %ld , MonitorPolicyName = N'%s' , modified = %ld , description = N'%s' , status = %d",
                         static_cast<long>(orvaneId), krdb::sqlText(name).c_str(), static_cast<long>(now32()),
                         krdb::sqlText(description).c_str(), status ? 1 : 0);
    // Copied after success as well as failure, so whatever text the caller had before the update
    // is replaced.
    errorText = t.getErrorString();
    return static_cast<unsigned int>(f.end(rc));
}

// The return code is the answer: 0 means the name is free, kOperationFailed that it counts as
// taken, and another code that the query could not be started. If row 7 has the name with status
// 1, policyId becomes 7 and the result is kOperationFailed. If its status is 3, the filter drops
// it, the result is 0 and policyId keeps the caller's value.
unsigned int LogMonitorInterfaceDB::isMonitoringPolicyNameInUse(std::string name, int& policyId,
                                                                std::string& errorText, void* tran) {
    OperationFrame f("LogMonitorInterfaceDB::isMonitoringPolicyNameInUse", tran, errorText,
                     rowOptions().fetchError(nullptr));
    if (int rc = f.begin()) return static_cast<unsigned int>(rc);
    Policies t(f.name(), f.tran());
    // Whether two spellings count as the same name is decided by the database's comparison, not by
    // C++ string equality.
    t.setWhere("MonitorPolicyName = N'%s' and status != 3", krdb::sqlText(name).c_str());
    int rc = f.fetchOnce(t, [&](const APP_MonitoringPolicy_t& r) { policyId = r.monitorPolicyId; });
    // No row is the good outcome here, so the frame is ended with 0 and not with the fetch's code.
    if (rc == DB_NO_DATA) return static_cast<unsigned int>(f.end(0));
    // A query that did not open says nothing about the name, so its own code goes back and the
    // caller can tell it from a taken name.
    if (rc != 0 && f.failedStep() == OperationFrame::ReadStep::Open) return static_cast<unsigned int>(rc);
    // A live policy has the name; a failed fetch counts as taken too.
    return kOperationFailed;
}

// Adds one criteria row and hands back its identity. Nothing here checks that the policy or
// template exists; the ids are stored as given.
unsigned int LogMonitorInterfaceDB::insertInCriteriaTable(const unsigned long& orvaneId,
                                                          const unsigned long& policyId,
                                                          const unsigned long& templateId,
                                                          const std::string& criteriaXml, unsigned int severity,
                                                          unsigned long& newCriteriaId, std::string& errorText,
                                                          void* tran) {
    OperationFrame f("LogMonitorInterfaceDB::insertInCriteriaTable", tran, errorText, rowOptions(8));
    f.enter("called with monitoringPolicyId [%ld]", static_cast<long>(policyId));
    if (int rc = f.begin()) return static_cast<unsigned int>(rc);
    Criteria t(f.name(), f.tran());
    APP_Criteria_t* r = t.getDataPtr();
    r->orvaneId = static_cast<int>(orvaneId);
    r->monitorPolicyId = static_cast<int>(policyId);
    r->templateId = static_cast<int>(templateId);
    // The XML column is a pointer to heap text and not a fixed array, so it is set with
    // setHeapText and needs no length check like that of the policy texts.
    setHeapText(r->criteriaXML, criteriaXml);
    r->severity = static_cast<int>(severity);
    r->created = now32();
    // Set only once the frame has begun: if begin fails, the caller's value stays, and if the
    // insert fails it is the largest unsigned long.
    newCriteriaId = static_cast<unsigned long>(-1);
    int rc = t.rowInsert(true, &errorText);
    if (rc == 0) newCriteriaId = static_cast<unsigned long>(static_cast<long>(r->criteriaId));
    return static_cast<unsigned int>(f.end(rc));
}

// The first two arguments are ignored: criteriaId alone finds the row, and the policy and Orvane
// it belongs to do not change. XML, severity and template are replaced together.
unsigned int LogMonitorInterfaceDB::updateCriteriaTable(const unsigned long&, const unsigned long&,
                                                        const unsigned long& templateId,
                                                        const unsigned long& criteriaId,
                                                        const std::string& criteriaXml, unsigned int severity,
                                                        std::string& errorText, void* tran) {
    OperationFrame f("LogMonitorInterfaceDB::updateCriteriaTable", tran, errorText, rowOptions());
    if (int rc = f.begin()) return static_cast<unsigned int>(rc);
    Criteria t(f.name(), f.tran());
    t.setWhere("criteriaId = %ld  ", static_cast<long>(criteriaId));
    // XML may hold apostrophes, for instance around attribute values, so it needs krdb::sqlText
    // before it goes into the literal.
    int rc = t.rowUpdate("criteriaXML = N'%s',severity = %d , templateId = %d ", krdb::sqlText(criteriaXml).c_str(),
                         static_cast<int>(severity), static_cast<int>(templateId));
    errorText = t.getErrorString();
    return static_cast<unsigned int>(f.end(rc));
}

// Writes one scope row for each call, with the client group id and client id side by side as
// given. The exclude argument is a non-const reference but is only read. No existing row is looked
// for, so replacing a scope means deleting the old rows first.
unsigned int LogMonitorInterfaceDB::insertInMonitorAssocEntityTable(const unsigned long& orvaneId,
                                                                    const unsigned long& policyId,
                                                                    const unsigned long& flags,
                                                                    const unsigned long& clientGroupId,
                                                                    const unsigned int& clientId, int& exclude,
                                                                    std::string& errorText, void* tran) {
    OperationFrame f("LogMonitorInterfaceDB::insertInMonitorAssocEntityTable", tran, errorText, rowOptions(8));
    f.enter("called with monitoringPolicyId [%ld]", static_cast<long>(policyId));
    if (int rc = f.begin()) return static_cast<unsigned int>(rc);
    Scope t(f.name(), f.tran());
    APP_MonitorAssocEntity_t* r = t.getDataPtr();
    r->orvaneId = static_cast<int>(orvaneId);
    r->monitorPolicyId = static_cast<int>(policyId);
    r->flags = static_cast<int>(flags);
    r->created = now32();
    r->clientGroupId = static_cast<int>(clientGroupId);
    r->clientId = static_cast<int>(clientId);
    r->exclude = exclude;
    return static_cast<unsigned int>(f.end(t.rowInsert(true, &errorText)));
}

// The link is just three ids. The new row's own identity is not handed back, and links are removed
// by policy, not singly.
unsigned int LogMonitorInterfaceDB::insertInMonitorTemplateAssocTable(const unsigned long& orvaneId,
                                                                      const unsigned long& policyId,
                                                                      const unsigned long& templateId,
                                                                      std::string& errorText, void* tran) {
    OperationFrame f("LogMonitorInterfaceDB::insertInMonitorTemplateAssocTable", tran, errorText, rowOptions(4));
    f.enter("called with monitoringPolicyId [%ld]", static_cast<long>(policyId));
    if (int rc = f.begin()) return static_cast<unsigned int>(rc);
    TemplateLinks t(f.name(), f.tran());
    APP_MonitorTemplateAssoc_t* r = t.getDataPtr();
    r->orvaneId = static_cast<int>(orvaneId);
    r->monitorPolicyId = static_cast<int>(policyId);
    r->templateId = static_cast<int>(templateId);
    return static_cast<unsigned int>(f.end(t.rowInsert(true, &errorText)));
}

// Deletes all criteria of the policy at once; the Orvane id and the error text are ignored.
unsigned int LogMonitorInterfaceDB::removeCriteriaEntryForMonitoringPolicyId(unsigned long, unsigned int policyId,
                                                                             std::string&, void* tran) {
    return removeRowsOfPolicy<Criteria>("LogMonitorInterfaceDB::removeCriteriaEntryForMonitoringPolicyId", policyId,
                                        tran);
}

// Removes the links made by insertInMonitorTemplateAssocTable. The templates themselves are not
// touched.
unsigned int LogMonitorInterfaceDB::removeMonitorTemplateEntryForMonitoringPolicyId(unsigned long,
                                                                                    unsigned int policyId,
                                                                                    std::string&, void* tran) {
    return removeRowsOfPolicy<TemplateLinks>("LogMonitorInterfaceDB::removeMonitorTemplateEntryForMonitoringPolicyId",
                                             policyId, tran);
}

// The rows deleted are those of the Scope table, the client and client-group associations written
// by insertInMonitorAssocEntityTable. Template links are deleted by
// removeMonitorTemplateEntryForMonitoringPolicyId.
unsigned int LogMonitorInterfaceDB::removeMonitorTemplateAssocTableForMonitoringPolicyId(unsigned long,
                                                                                         unsigned int policyId,
                                                                                         std::string&, void* tran) {
    return removeRowsOfPolicy<Scope>("LogMonitorInterfaceDB::removeMonitorTemplateAssocTableForMonitoringPolicyId",
                                     policyId, tran);
}
