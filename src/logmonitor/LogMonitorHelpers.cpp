// The shared free functions of log monitoring: dump location, NAS content
// merge, the analytics cloud map, the built-in template's name and the
// scalability factor's bound.
#include "logmonitor/LogMonitorHelpers.h"
#include "logmonitor/LogMonitorInterfaceDB.h"

#include "Db/Proc/AppGetLMAnalyticsNodes.h"
#include "Db/Proc/LMGetNASClientsForPolicy.h"
#include "Db/Tbl/APP_ScFilterFile.h"
#include "applib/KRCsl.h"
#include "applib/KRPI_Focus.h"
#include "event/EvDebug.h"
#include "event/EvEventWrapper.h"
#include "foundation/OperationFrame.h"
#include "foundation/SprocWrapper.h"
#include "xmlmsg/Messages.h"

namespace {

constexpr int kLogMonitoringNs = 35;
constexpr int kNasContentClass = 101;

FrameOptions helperOptions() { return FrameOptions().noGuard().success(nullptr); }

}  // namespace

// Runs on no transaction. The path is collected in a local first, so a read that returns a
// non-zero code leaves the caller's location as it was.
unsigned int getLogMonitoringDumpLocation(int subclientId, std::string& location) {
    std::string err;
    OperationFrame f("getLogMonitoringDumpLocation", nullptr, err, helperOptions());
    APP_ScFilterFile rows(nullptr);
    rows.setWhere("componentNameId = %d and modified = %d ", subclientId, 0);
    std::string found;
    // A null file name becomes empty text, since a std::string cannot be assigned from a null
    // pointer.
    int rc = f.fetchOnce(rows, [&](const APP_ScFilterFile_t& r) { found = r.fileName ? r.fileName : ""; });
    if (rc == 0) location = found;
    return static_cast<unsigned int>(rc);
}

// Works in place: contentXml is parsed, its NAS part is swapped for the client list the procedure
// returns for this policy, and the result is written back over it. Each step that fails logs its
// own line and returns that step's code.
unsigned int getUpdatedNASContent(unsigned long policyId, int orvaneId, std::string& contentXml) {
    const char* source = "getUpdatedNASContent";
    LogMonitoring::SysMonContentList content;
    if (int rc = content.unserialize(contentXml)) {
        EvDebug::Error(source, "Error in unserializing SysMonContentList %s", contentXml.c_str());
        return static_cast<unsigned int>(rc);
    }
    SprocWrapper<LMGetNASClientsForPolicy, LMGetNASClientsForPolicy_t> p(source, nullptr);
    p.getCursor()->setValues(static_cast<int>(policyId), orvaneId);
    std::string nasText;
    if (int rc = p.getXMLFromCursor(nasText, nullptr, false, true)) {
        EvDebug::Error(source, "Error in retrieving NASClients name");
        return static_cast<unsigned int>(rc);
    }
    LogMonitoring::SysMonNasContent nas;
    if (int rc = nas.unserialize(nasText)) {
        EvDebug::Error(source, "Error in unserializing sysMonNasContent %s", nasText.c_str());
        return static_cast<unsigned int>(rc);
    }
    const unsigned long cid = content.getTagID(), nid = nas.getTagID();
    // A reference into content, not a separate message: what is set on nasPart is what
    // content.serialize writes out below.
    CNMessageBase& nasPart =
        content.getObjectAccessor(true, true, 7, 7, cid, 0, kLogMonitoringNs, kNasContentClass);
    // Replaced, never extended: the clients the policy covers now.
    nasPart.setlistobject(1, 1, &nas.getlistobject(1, 1, nid, 0), nasPart.getTagID(), 0);
    // Failures before this point return with the caller's text untouched; from here on the old
    // text is gone, so a caller that needs it after a failed serialize must keep a copy.
    contentXml.clear();
    if (int rc = content.serialize(contentXml)) {
        EvDebug::Error(source, "Error in unserializing sysMonContentList");
        return static_cast<unsigned int>(rc);
    }
    return 0;
}

// Clears the map before reading, so entries of an earlier call never survive. No result is
// returned: an empty map can mean no nodes or a failed read.
void populateCloudMap(std::map<int, std::string>& nodes) {
    nodes.clear();
    std::string err;
    OperationFrame f("populateCloudMap", nullptr, err, helperOptions());
    AppGetLMAnalyticsNodes p(nullptr);
    p.setValues(1);
    int rows = 0;
    f.getNextRows(p, rows, [&](const AppGetLMAnalyticsNodes_t& r) {
        // Ids of 0 or below are skipped; if an id comes twice, the later row's name wins.
        if (r.id > 0) nodes[r.id] = r.name;
    });
}

std::string builtInTemplateName(const char* source) {
    KRPI_Focus::setFocus(KRPI_Focus::getFocus());
    int oemId = -1;
    // Puts back -1 whatever the failed call left in oemId; the name is then still looked up, with
    // -1.
    if (!KRCsl::getOEMID(oemId)) oemId = -1;
    std::string product;
    KRCsl::getOemName(oemId, product, 0, nullptr);
    EvEventWrapper::DebugLvl(source, 8, "oemId=[%d], getOemName=[%s]", oemId, product.c_str());
    return product + " Logs";
}

void setMonitoringFactor(LogMonitoring::MonitoringPolicy& policy, int factor) {
    constexpr int kLowestFactor = 1;
    constexpr int kHighestFactor = 3;
    // Both bounds are inclusive: 1 and 3 are written, 0 and 4 are not. A rejected factor does not
    // clear the field, so a value already in the message stays.
    if (factor >= kLowestFactor && factor <= kHighestFactor) policy.setint64(35, 59, factor, policy.getTagID(), 0);
}

unsigned int PolicySettingReads::integer(const std::string& name, int absent, int& value, bool onTran) {
    // The default goes in before the read because the typed read leaves value alone when the
    // setting is missing: with absent 5 and a result of 100, the caller gets 5.
    value = absent;
    // Emptied before each read so that error() never shows the text of an earlier failure.
    m_err.clear();
    return m_lm.getLogMonitorPolicyIntegerProperty(m_orvaneId, m_policyId, name, value, m_err,
                                                   onTran ? m_tran : nullptr);
}

unsigned int PolicySettingReads::boolean(const std::string& name, bool absent, bool& value, bool onTran) {
    value = absent;
    m_err.clear();
    // Asking for the transaction has no effect when the object was built without one: m_tran is
    // then null too.
    return m_lm.getLogMonitorPolicyBooleanProperty(m_orvaneId, m_policyId, name, value, m_err,
                                                   onTran ? m_tran : nullptr);
}

unsigned int PolicySettingReads::text(const std::string& name, std::string& value, bool onTran) {
    // Cleared up front, so the caller's previous text cannot be mistaken for the setting.
    value.clear();
    m_err.clear();
    return m_lm.getLogMonitorPolicyStringProperty(m_orvaneId, m_policyId, name, value, m_err,
                                                  onTran ? m_tran : nullptr);
}
