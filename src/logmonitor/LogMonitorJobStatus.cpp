// Job status of the monitoring agents: one LMCurrentStatus row per job,
// policy, client, Orvane and type, the quit flag each report is answered
// with, the sizes of newly indexed data added to a policy's total, and
// whether a policy is enabled. The reads run on the caller's transaction as
// passed (or on none). The writes (a job's row, an addition to a total) run
// on the caller's transaction, committing nothing, or else in a transaction
// of their own that runs again after a conflict lost to another writer.
#include "logmonitor/LogMonitorInterfaceDB.h"

#include "Db/Proc/LMPopulateSizeOfIndexedData.h"
#include "Db/Tbl/APP_MonitoringPolicy.h"
#include "Db/Tbl/LMCurrentStatus.h"
#include "event/EvDebug.h"
#include "event/EvEventWrapper.h"
#include "foundation/OperationFrame.h"
#include "foundation/SqlSafe.h"
#include "foundation/StringTransform.h"
#include "foundation/TableWrapper.h"
#include "xmlmsg/Messages.h"

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace {

using StatusRows = TableWrapper<LMCurrentStatus, LMCurrentStatus_t>;

constexpr int kRunning = 3;
constexpr const char* kEmptyJobInfoList = "<LogMonitoring_LogMonitoringJobInfoList/>";

FrameOptions statusOptions(int level) { return FrameOptions().noGuard().success(nullptr).level(level); }

// A job whose row says it ended (or never ran) may not be reported running again.
bool isFinalStatus(int status) {
    return status == 0 || status == 1 || status == 4 || status == 5 || status == 8;
}

// The fields of a job report (LogMonitoring::LogMonitoringJobInfo).
struct JobReport {
    explicit JobReport(const CNMessageBase& m) : id(m.getTagID()), msg(m) {}
    bool has(int field) const { return msg.isSet(field, id, 0); }
    long long number(int field) const { return msg.getint64(field, id, 0); }
    int jobId() const { return static_cast<int>(number(1)); }
    int type() const { return static_cast<int>(number(2)); }
    int policyId() const { return static_cast<int>(number(3)); }
    long long criteriaId() const { return number(4); }
    int clientId() const { return static_cast<int>(number(5)); }
    // The client file id as stored: the reported number cut to an integer.
    long long clientFileId() const { return static_cast<long long>(msg.getfloat(14, id, 0)); }
    int jobStatus() const { return static_cast<int>(number(7)); }
    int linesMatched() const { return static_cast<int>(number(8)); }
    std::string jobInfoList() const { return msg.getstring(12, 12, id, 0); }
    int reason() const { return static_cast<int>(number(13)); }

    unsigned long id;
    const CNMessageBase& msg;
};

// The assignments of a later report: the fields it carries, in a fixed
// order, with the bit of each present one in `mask`.
std::string assignments(const JobReport& r, int& mask, long long now) {
    std::string set;
    mask = 0;
    if (r.has(4)) {
        set += " criteriaId =" + std::to_string(r.criteriaId()) + " , ";
        mask |= 1;
    }
    if (r.has(6)) {
        // The same integer the first report stores, in decimal.
        set += " clientFileId =" + std::to_string(r.clientFileId()) + " , ";
        mask |= 2;
    }
    if (r.has(8)) {
        set += " NoOfLineMatched =" + std::to_string(r.linesMatched()) + " , ";
        mask |= 4;
    }
    if (r.has(7)) {
        set += " JobStatus =" + std::to_string(r.jobStatus()) + " , ";
        mask |= 8;
    }
    if (r.has(12)) {
        set += " xmlString = N'" + krdb::sqlText(r.jobInfoList()) + "' ,";
        mask |= 16;
    }
    if (r.has(13)) {
        set += " Reason = " + std::to_string(r.reason()) + " ,";
        mask |= 32;
    }
    set += " modified =" + std::to_string(now) + " ";
    return set;
}

}  // namespace

unsigned int LogMonitorInterfaceDB::setLMjobInfoStatus(int orvaneId, std::string& xml, void* tran) {
    std::string err;
    // The sizes the report adds to its policies' totals, each in a
    // transaction of its own once the status is written (not after a report
    // refused or unreadable).
    struct SizeAdded {
        long long size;
        int policyId;
    };
    std::vector<SizeAdded> sizes;
    int clientId = 0;
    // The row is read, then added or changed: in a transaction of its own
    // where the caller passes none, run again after a conflict lost to
    // another report of the job.
    const unsigned int result = OperationFrame::run(
        "LogMonitorInterfaceDB::setLMjobInfoStatus", tran, err,
        FrameOptions().writes().success(nullptr).level(4).restores(xml),
        [&](OperationFrame& f) -> unsigned int {
        sizes.clear();
        f.enter("Update LM Status with xml [%s]", xml.c_str());
        LogMonitoring::LogMonitoringJobInfo message;
        if (message.unserialize(xml) != 0) {
            f.traceAt(-1, "XML unserialize failed");
            return kXmlUnserializeFailed;
        }
        if (int rc = f.begin()) return static_cast<unsigned int>(rc);
        const JobReport report(message);
        const long long now = static_cast<long long>(std::time(nullptr));
        int result = 0;
        {
            StatusRows t(f.name(), f.tran());
            t.setWhere("jobId = %d AND monitorPolicyId = %ld AND  clientId = %ld AND orvaneId = %d and type = %ld ",
                       report.jobId(), static_cast<long>(report.policyId()), static_cast<long>(report.clientId()),
                       orvaneId, static_cast<long>(report.type()));
            LMCurrentStatus_t stored{};
            int rc = f.fetchOnce(t, [&](const LMCurrentStatus_t& r) {
                stored.jobId = r.jobId;
                stored.JobStatus = r.JobStatus;
                stored.quitFlag = r.quitFlag;
            });
            std::optional<int> quitFlag;
            bool reply = true;
            if (rc != 0 && f.failedStep() == OperationFrame::ReadStep::Open) {
                f.error("Unable to open LMCurrentStatus  ");
                reply = false;
                result = rc;
            } else if (rc == DB_NO_DATA) {
                LMCurrentStatus_t* r = t.getDataPtr();
                r->orvaneId = orvaneId;
                r->jobId = report.jobId();
                r->monitorPolicyId = report.policyId();
                r->type = report.type();
                r->criteriaId = static_cast<int>(report.criteriaId());
                r->clientId = report.clientId();
                r->clientFileId = static_cast<int>(report.clientFileId());
                r->JobStatus = report.jobStatus();
                r->NoOfLineMatched = report.linesMatched();
                r->Reason = report.reason();
                r->created = now;
                r->modified = now;
                r->quitFlag = 0;
                setHeapText(r->xmlString, report.has(12) ? report.jobInfoList() : std::string(kEmptyJobInfoList));
                result = t.rowInsert(true, nullptr);
                if (result == 0)
                    f.trace("inserted LM status %d for clientId = %lu", report.jobStatus(),
                            static_cast<unsigned long>(report.clientId()));
                quitFlag = 0;
            } else if (rc == 0) {
                quitFlag = stored.quitFlag != 0 ? 1 : 0;
                if (stored.jobId != 0 && report.jobStatus() == kRunning && isFinalStatus(stored.JobStatus)) {
                    f.error("Already %d status set, can't set to running ", stored.JobStatus);
                    return 1;
                }
                int mask = 0;
                const std::string set = assignments(report, mask, now);
                if (mask != 0) {
                    f.trace("The request xml is [%d][%s]", mask, xml.c_str());
                    result = t.rowUpdate("%s", set.c_str());
                    if (result == 0)
                        f.trace("updated LM status %d for clientId = %lu", report.jobStatus(),
                                static_cast<unsigned long>(report.clientId()));
                } else {
                    EvDebug::Debug(f.name(), "The request xml is empty [%s]", xml.c_str());
                }
            } else {
                f.error("Unable to fetch LMCurrentStatus cursor ");
                result = rc;
            }
            if (reply) {
                LogMonitoring::LogMonitoringJobInfoResp resp;
                if (quitFlag) resp.setint64(1, 1, *quitFlag, resp.getTagID(), 0);
                std::string out;
                if (resp.serialize(out) != 0) {
                    f.traceAt(-1, " response XML serialize failed");
                    return kXmlUnserializeFailed;
                }
                xml = out;
            }
        }
        clientId = report.has(5) ? report.clientId() : 0;
        if (report.jobId() != 0) {
            if (report.has(4)) sizes.push_back({report.criteriaId(), report.policyId()});
        } else if (report.has(12)) {
            LogMonitoring::LogMonitoringJobInfoList list;
            const unsigned long lid = list.getTagID();
            if (list.unserialize(report.jobInfoList()) == 0 && list.isSet(1, lid, 0)) {
                for (const CNMessageBase& element : list.getlistobject(1, 1, lid, 0)) {
                    const JobReport item(element);
                    if (item.has(4)) sizes.push_back({item.criteriaId(), item.policyId()});
                }
            }
        }
        return static_cast<unsigned int>(f.end(result));
    });
    for (const SizeAdded& s : sizes) populateSizeOfIndexedData(s.size, s.policyId, clientId);
    return result;
}

void LogMonitorInterfaceDB::populateSizeOfIndexedData(long long size, int policyId, int clientId) {
    if (size <= 0) return;
    constexpr const char* kName = "populateSizeOfIndexedData";
    std::string err;
    int errorCode = 0;
    std::string errorMsg;
    // The total is read and written back: in a transaction of its own, run
    // again after a conflict lost to another addition. On a transaction open
    // on the thread (a caller's) it is a part of that one, whose commit
    // answers a conflict lost here.
    const int result = OperationFrame::run(kName, nullptr, err, FrameOptions().writes().success(nullptr).level(10),
                                           [&](OperationFrame& f) -> int {
        errorCode = 0;
        errorMsg.clear();
        if (int rc = f.begin()) return rc;
        LMPopulateSizeOfIndexedData p(f.tran());
        p.setValues(size, policyId, 0);
        const int rc = f.getOneRow(p, [&](const LMPopulateSizeOfIndexedData_t& r) {
            errorCode = r.errorCode;
            errorMsg = r.errorMsg ? r.errorMsg : "";
        });
        return rc != 0 && rc != DB_NO_DATA ? rc : f.end(0);
    });
    // Written once the last run has answered: a run that lost and ran
    // again failed nothing.
    if (result != 0) {
        EvEventWrapper::DebugLvl(kName, -1, "Failed to add size %lld for monitoringPolicyId = %d for clientId = %d",
                                 size, policyId, clientId);
    } else if (errorCode != 0) {
        EvDebug::Error(kName,
                       "Failed to add size %lld for monitoringPolicyId = %d for clientId = %d. ErrorCode = %d, "
                       "ErrorMsg = %s",
                       size, policyId, clientId, errorCode, errorMsg.c_str());
    } else {
        EvEventWrapper::DebugLvl(kName, 10, "added size %lld for monitoringPolicyId = %d", size, policyId);
    }
}

unsigned int LogMonitorInterfaceDB::getLMjobInfoStatus(int orvaneId, int jobId, int policyId, int clientId,
                                                       std::string& xml, void* tran) {
    std::string err;
    OperationFrame f("LogMonitorInterfaceDB::getLMjobInfoStatus", tran, err, statusOptions(4));
    if (int rc = f.begin()) return static_cast<unsigned int>(rc);
    StatusRows t(f.name(), f.tran());
    t.setWhere("jobId =%d and monitorPolicyId =%d and clientId=%d and orvaneId=%d", jobId, policyId, clientId,
               orvaneId);
    LogMonitoring::LogMonitoringJobInfo info;
    const unsigned long id = info.getTagID();
    int rc = f.fetchOnce(t, [&](const LMCurrentStatus_t& r) {
        info.setint64(1, 1, r.jobId, id, 0);
        info.setint64(3, 3, r.monitorPolicyId, id, 0);
        info.setint64(5, 5, r.clientId, id, 0);
        info.setint64(2, 2, r.type, id, 0);
        info.setint64(4, 4, r.criteriaId, id, 0);
        info.setint64(6, 6, r.clientFileId, id, 0);
        info.setint64(7, 7, r.JobStatus, id, 0);
        info.setint64(8, 8, r.NoOfLineMatched, id, 0);
        info.setint64(13, 13, r.Reason, id, 0);
        info.setstring(10, 10, " ", id, 0);
    });
    if (rc != 0) return static_cast<unsigned int>(rc);
    std::string out;
    if (info.serialize(out) != 0) {
        f.traceAt(-1, "XML unserialize failed");
        return kXmlUnserializeFailed;
    }
    xml = out;
    return 0;
}

unsigned int LogMonitorInterfaceDB::isMonitoringPolicyDeletedOrDisabled(int& policyId, std::string& errorText,
                                                                        void* tran) {
    OperationFrame f("LogMonitorInterfaceDB::isMonitoringPolicyDeletedOrDisabled", tran, errorText,
                     statusOptions(4));
    f.options().fetchErrorToErr = false;
    if (f.begin() != 0) return 1;
    TableWrapper<APP_MonitoringPolicy, APP_MonitoringPolicy_t> t(f.name(), f.tran());
    t.setWhere("monitorPolicyId = %d", policyId);
    int status = -1;
    // Only a row read whole says enabled; a failed fetch reads nothing.
    int rc = f.fetchOnce(t, [&](const APP_MonitoringPolicy_t& r) { status = r.status; });
    return rc == 0 && status == 0 ? 0 : 1;
}
