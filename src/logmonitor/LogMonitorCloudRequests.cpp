// Requests that turn one procedure answer into an XML reply: the client
// information of an analytics cloud and the monitoring settings of a
// subclient. Both only read, each on no transaction.
#include "logmonitor/LogMonitorInterfaceDB.h"

#include "Db/Proc/GetMIFIDMonitoringPolicyProp.h"
#include "Db/Proc/LMGetCloudInfo.h"
#include "event/EvDebug.h"
#include "foundation/OperationFrame.h"
#include "xmlmsg/Messages.h"

#include <string>
#include <vector>

namespace {

constexpr unsigned int kBadRequest = 0xFFFFFFFF;  // -1: the request is not usable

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
            return kLogMonitorXmlError;
        }
        return static_cast<unsigned int>(rc);
    }
    resp.setlistobject(1, 1, &clients, respId, 0);
    if (resp.serialize(xml, false) != 0) {
        EvDebug::DebugLvl(f.name(), -1, "XML serialize failed");
        return kLogMonitorXmlError;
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
        return kBadRequest;
    }
    if (!req.isSet(1, id, 0)) {
        EvDebug::Error(f.name(), "SubclientId is not set in the input XML [%s]", logXML(xml).c_str());
        return kBadRequest;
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
