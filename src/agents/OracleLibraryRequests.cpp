// The database-agent requests the Oracle object library answers directly: a
// RAC instance's job-control host, block tracking on a RAC node, the
// redirect paths of a restore, and the proxy's database install directory.
// Each loads the library by name and calls its entry point.
#include "agents/DBUtil.h"
#include "foundation/MessageFields.h"
#include "agents/WlaBackupInterfaceDB.h"
#include "agents/XmlReply.h"

#include "event/EvEvent.h"
#include "foundation/OperationFrame.h"
#include "foundation/ResultCodes.h"
#include "util/Format.h"
#include "util/WinCompat.h"
#include "xmlmsg/Messages.h"

#include <cstdint>
#include <string>

namespace {

constexpr const char* kTag = "WlaBackupInterfaceDB :: handleXMLReq";

const uint32_t kRestoreJobId = xmlmsg::nameHash24("restoreJobId");
const uint32_t kOsType = xmlmsg::nameHash24("osType");
const uint32_t kErrResp = xmlmsg::nameHash24("errResp");
const uint32_t kErrorCode = xmlmsg::nameHash24("errorCode");

// The two RAC requests: the entry point fills the request message in, which
// is the reply. A failed load or lookup answers -2 or -1 itself, a failed
// call 0xFFFFFFFF; the string then keeps the request.
template <class M>
unsigned int racRequest(OperationFrame& f, std::string& xml, const char* symbol) {
    if (f.traces(6)) f.traceAt(6, "XmlStr = [%s]", logXML(xml).c_str());
    M message;
    if (message.unserialize(xml) != 0) {
        f.traceAt(-1, "XML unserialize failed:[%s]", logXML(xml).c_str());
        return kXmlUnserializeFailed;
    }
    EvEvent event;
    void* address = nullptr;
    if (int rc = GetSymAddress(f.name(), event, kOracleObjectLibrary, symbol, address))
        return static_cast<unsigned int>(rc);
    if (!address) return 0;
    if (reinterpret_cast<int (*)(M*)>(address)(&message) != 0) {
        const int code = static_cast<int>(GetLastError());
        f.traceAt(-1, "Function call %s failed with an errorCode = [%d]", symbol, code);
        return kOperationFailed;
    }
    const int rc = agents::writeReply(message, xml);
    if (f.traces(6)) f.traceAt(6, "Resp XmlStr = [%s]", logXML(xml).c_str());
    return static_cast<unsigned int>(rc);
}

unsigned int racJobControlHost(OperationFrame& f, std::string& xml) {
    return racRequest<Wla::GetRacJobControlHostReq>(f, xml, "GetRacJobControlHost");
}

unsigned int blockTrackingOnRacNode(OperationFrame& f, std::string& xml) {
    return racRequest<Wla::DisableBlockLevelOnRacNodeWorkQReq>(f, xml, "DisableBlockTrackingOnRacNode");
}

// The redirect paths of a restore: the entry point gets the restore job id
// to change in place and the message; its reply is written even when the
// call failed (the failure is only logged).
unsigned int oracleRedirectPaths(OperationFrame& f, std::string& xml) {
    Wla::OracleDB2DatabasePaths message;
    if (message.unserialize(xml) != 0) {
        f.traceAt(-1, "XML serialize failed");
        return kXmlUnserializeFailed;
    }
    const unsigned long cls = message.getTagID();
    if (!message.isSet(1, cls, kRestoreJobId) || !message.isSet(2, cls, kOsType)) {
        f.traceAt(-1, "Inputs restore jobId & osType missing from input");
        return kOperationFailed;
    }
    EvEvent event;
    void* address = nullptr;
    if (int rc = GetSymAddress(f.name(), event, kOracleObjectLibrary, "GetOracleRedirectPaths", address))
        return static_cast<unsigned int>(rc);
    if (address) {
        int64_t& restoreJobId = message.getint64ByRef(1, 1, cls, kRestoreJobId);
        using Entry = int (*)(int64_t&, Wla::OracleDB2DatabasePaths*);
        if (reinterpret_cast<Entry>(address)(restoreJobId, &message) != 0) {
            const int code = static_cast<int>(GetLastError());
            f.traceAt(-1, "Function call GetOracleRedirectPaths failed with an errorCode = [%d]", code);
        }
    }
    return static_cast<unsigned int>(agents::writeReply(message, xml));
}

// The proxy's install directory: the entry point replaces the request text
// with its reply. Every failure is answered in a GetProxyDBInstallDirResp
// (-1 the library cannot be loaded, -3 it lacks the entry point, -2 the call
// failed); the row itself always answers 0.
unsigned int proxyDBInstallDir(OperationFrame& f, std::string& xml) {
    std::string errorText;
    int code = 0;
    if (f.traces(6)) f.traceAt(6, "Before Loading OracleObjectAPI , Input XML [%s]", logXML(xml).c_str());
    EvEvent event;
    void* address = nullptr;
    const int rc = GetSymAddress(f.name(), event, kOracleObjectLibrary, "GetProxyDBInstallDir", address);
    if (rc == -2) {
        errorText = platform::format("Failed to load library OracleObjectAPI.dll error = [%d]",
                                     static_cast<int>(GetLastError()));
        f.traceAt(-1, "%s", errorText.c_str());
        code = -1;
    } else if (rc != 0) {
        errorText = "Could not find the symbol GetProxyDBInstallDir in library OracleObjectAPI";
        f.error("%s", errorText.c_str());
        code = -3;
    } else if (address) {
        if (reinterpret_cast<int (*)(std::string&)>(address)(xml) != 0) {
            errorText = platform::format("Function call GetProxyDBInstallDir failed with an errorCode = [%d]",
                                         static_cast<int>(GetLastError()));
            f.traceAt(-1, "%s", errorText.c_str());
            code = -2;
        }
    }
    if (code != 0) {
        Wla::GetProxyDBInstallDirResp reply;
        CNMessageBase& error = reply.getObjectAccessor(true, true, 1, 1, reply.getTagID(), kErrResp,
                                                       Wla::GenericResp::kNamespaceNo, Wla::GenericResp::kClassNo);
        error.setint64(1, 1, code, error.getTagID(), kErrorCode);
        error.setstring(2, 2, errorText, error.getTagID(), kErrorStringField);
        if (int s = agents::writeReply(reply, xml)) f.error("XML serialization failed for the reply, errorCode [%d]", s);
    }
    if (f.traces(6)) f.traceAt(6, "Resp XmlStr = [%s]", logXML(xml).c_str());
    return 0;
}

const bool s_rows = agents::registerXmlRequestHandler(0x16E1C978, kTag, racJobControlHost) &&
                    agents::registerXmlRequestHandler(0x1653DD76, kTag, blockTrackingOnRacNode) &&
                    agents::registerXmlRequestHandler(0x163BA6BD, kTag, oracleRedirectPaths) &&
                    agents::registerXmlRequestHandler(0x1658CA96, kTag, proxyDBInstallDir);

}  // namespace
