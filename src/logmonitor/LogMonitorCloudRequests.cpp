// Requests answered from the database into an XML reply: the client
// information of an analytics cloud, the monitoring settings of a subclient
// (each from one procedure, on no transaction) and the agent details of the
// Hyper-V policy. All only read.
#include "logmonitor/LogMonitorInterfaceDB.h"
#include "logmonitor/LogMonitorPropertyNames.h"

#include "Db/Proc/GetMIFIDMonitoringPolicyProp.h"
#include "Db/Proc/LMGetCloudInfo.h"
#include "Db/Tbl/APP_MonitoringPolicyProp.h"
#include "applib/KRClient.h"
#include "event/EvDebug.h"
#include "foundation/OperationFrame.h"
#include "foundation/ResultCodes.h"
#include "xmlmsg/Messages.h"

#include <string>
#include <vector>

namespace {

constexpr unsigned long kClientEntityId = 0x122FD3AE;
constexpr int kHyperVMonitoringType = 9;
// A row callback's answer that ends the walk at the policy taken.
constexpr int kTaken = -2;

}  // namespace

unsigned int LogMonitorInterfaceDB::getCICloudClientsinfo(unsigned long cloudId, std::string& xml) {
    std::string err;
    OperationFrame f("LogMonitorInterfaceDB::getCICloudClientsinfo", nullptr, err,
                     FrameOptions().noGuard().success(nullptr));
    LMGetCloudInfo proc(nullptr);
    proc.setValues(static_cast<int>(cloudId), 0);
    LogMonitoring::GetCloudClientInfoListResp resp;
    const unsigned long respId = resp.getTagID();
    std::vector<LogMonitoring::cloudClientInfo> clients;
    const int rc = f.getOneRow(proc, [&](const LMGetCloudInfo_t& r) {
        LogMonitoring::cloudClientInfo c;
        const unsigned long id = c.getTagID();
        c.setint64(1, 1, r.o_cloudClientId, id, 0);
        c.setint64(5, 5, r.o_attributes, id, 0);
        c.setstring(6, 6, r.o_url, id, 0);
        c.setstring(7, 10, r.o_baseport, id, 0);
        clients.push_back(c);
    });
    if (rc != 0) {
        // A cloud without a row (100) is answered like a failure: the caller
        // reads the code from the reply as well as from the result.
        EvDebug::DebugLvl(f.name(), -1, "ErrorCode [%d] retruned for cloudId [%lu]", rc, cloudId);
        resp.setint64(2, 2, rc, respId, 0);
        resp.setstring(3, 3, "Failed to get cloud client information list", respId, 0);
        if (resp.serialize(xml, false) != 0) {
            EvDebug::DebugLvl(f.name(), -1, "XML serialize failed");
            return kXmlUnserializeFailed;
        }
        return static_cast<unsigned int>(rc);
    }
    resp.setlistobject(1, 1, &clients, respId, 0);
    if (resp.serialize(xml, false) != 0) {
        EvDebug::DebugLvl(f.name(), -1, "XML serialize failed");
        return kXmlUnserializeFailed;
    }
    EvDebug::DebugLvl(f.name(), 10, "XML returning is %s", logXML(xml).c_str());
    return 0;
}

unsigned int LogMonitorInterfaceDB::getMIFIDPolicyProp(std::string& xml) {
    std::string err;
    OperationFrame f("LogMonitorInterfaceDB::getMIFIDPolicyProp", nullptr, err,
                     FrameOptions().noGuard().success(nullptr));
    LogMonitoring::GetMIFIDPolicyProp req;
    const unsigned long id = req.getTagID();
    if (req.unserialize(xml) != 0) {
        EvDebug::Error(f.name(), "Failed to unserialize the input XML [%s]", logXML(xml).c_str());
        return kOperationFailed;
    }
    if (!req.isSet(1, id, 0)) {
        EvDebug::Error(f.name(), "SubclientId is not set in the input XML [%s]", logXML(xml).c_str());
        return kOperationFailed;
    }
    GetMIFIDMonitoringPolicyProp proc(nullptr);
    proc.setValues(static_cast<int>(req.getint64(1, id, 0)));
    std::string reply;
    // A null answer is an empty reply, never a failure.
    const int rc = f.getOneRow(proc, [&](const GetMIFIDMonitoringPolicyProp_t& r) {
        reply = r.r_xml ? r.r_xml : "";
    });
    if (rc != 0) {
        EvDebug::Error(f.name(), "Error returned by GetMIFIDPolicyProp [%d]", rc);
        return static_cast<unsigned int>(rc);
    }
    EvDebug::DebugLvl(f.name(), 10, "Output XML [%s][%lu]", logXML(reply).c_str(),
                      static_cast<unsigned long>(reply.size()));
    xml = reply;
    return 0;
}

unsigned int LogMonitorInterfaceDB::getHyperVPolicyProp(int orvaneId, std::string& xml) {
    std::string err;
    OperationFrame f("LogMonitorInterfaceDB::getHyperVPolicyProp", nullptr, err,
                     FrameOptions().noGuard().success(nullptr));
    EvDebug::DebugLvl(f.name(), 4, "Input request [%s]", logXML(xml).c_str());
    LogMonitoring::HyperVPolicyReq req;
    const unsigned long id = req.getTagID();
    if (req.unserialize(xml) != 0) {
        EvDebug::DebugLvl(f.name(), -1, "XML unserialize failed for inputXML [%s]", logXML(xml).c_str());
        return kXmlUnserializeFailed;
    }
    // The details are seen as the named client sees them; a request without
    // a known client name is answered as for client 0.
    unsigned long clientId = 0;
    if (req.isSet(1, id, 0)) {
        CNMessageBase& client = req.getObjectAccessor(true, false, 1, 1, id, 0, 18, 4);
        if (client.isSet(1, kClientEntityId, 0)) {
            KRClient named(client.getstring(1, 1, kClientEntityId, 0), false, 0);
            if (named.getClientId(clientId, nullptr) != 0) clientId = 0;
        }
    }

    // A read-only transaction of its own, never started.
    DBtran own(false);
    own.setHint(2);
    std::vector<unsigned long> taken;
    APP_MonitoringPolicyProp types(&own);
    types.setWhere("attrName = '%s' and attrval=%ld ", LM_MONITORING_TYPE.c_str(),
                   static_cast<long>(kHyperVMonitoringType));
    const int rc = f.fetchAll(types, [&](const APP_MonitoringPolicyProp_t& r) -> int {
        int policyId = r.monitorPolicyId;
        std::string checkError;
        if (isMonitoringPolicyDeletedOrDisabled(policyId, checkError, nullptr) != 0) return 0;
        taken.push_back(static_cast<unsigned long>(r.monitorPolicyId));
        return kTaken;
    });
    // A walk that could not be read is not "no live policy": the agent
    // would drop the policy it runs.
    if (rc != 0 && rc != kTaken) {
        EvDebug::DebugLvl(f.name(), -1, "Failed to read the Hyper-V policies [%d] [%s]", rc, f.err().c_str());
        return static_cast<unsigned int>(rc);
    }
    if (taken.empty()) EvDebug::DebugLvl(f.name(), 2, "All HyperV policies are disabled or deleted [%d]", 0);
    return getSynchedMonitoringPolicyDetails(static_cast<unsigned long>(orvaneId), clientId, taken, xml, &own);
}
