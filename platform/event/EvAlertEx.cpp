// Bodies of the alert record stand-in and its in-memory outbox.
#include "event/EvAlertEx.h"

#include "event/EvEventWrapper.h"

#include <mutex>

namespace {
std::mutex g_outboxMutex;
std::vector<EvSentAlert>& outbox() {
    static std::vector<EvSentAlert> sent;
    return sent;
}
}  // namespace

EvAlertEx& EvAlertEx::Clear() {
    m_alertType = m_alertCriteria = m_alertStatus = 0;
    m_libraryId = 0;
    m_sparePoolId = m_driveId = 0;
    m_mediaId = m_mediaAgentId = 0;
    m_mountPathId = 0;
    m_orvaneId = m_clientGroupId = m_clientId = m_subClientId = m_backupsetId = 0;
    m_appTypeId = m_instanceId = m_storPolicyId = m_alertId = m_condition = m_jobId = 0;
    m_conditionCleared = false;
    for (auto& t : m_texts) t.clear();
    m_whomId = m_lastActivity = 0;
    m_msgArgs.clear();
    m_commentMsgId = 0;
    m_msgCode = 0;
    m_seqNum = 0;
    m_sourceRDN.clear();
    m_msgParameters.clear();
    m_comment.clear();
    m_phases.clear();
    return *this;
}

void EvAlertEx::SetComments(unsigned long messageId) {
    m_commentMsgId = messageId;
    m_msgCode = kCommentMessageCode;
    ++m_seqNum;
    m_msgArgs.emplace_back(m_msgCode, static_cast<int64_t>(m_commentMsgId),
                           AlertEventMsg::kCommentOpen, m_seqNum, std::string());
}

EvAlertEx& EvAlertEx::operator<<(const char* text) {
    m_msgArgs.emplace_back(m_msgCode, static_cast<int64_t>(m_commentMsgId), AlertEventMsg::kText,
                           m_seqNum, text ? std::string(text) : std::string());
    return *this;
}

int EvAlertEx::sendAlert(int a, int b, int c) const {
    {
        std::lock_guard<std::mutex> lock(g_outboxMutex);
        outbox().push_back(EvSentAlert{*this, a, b, c});
    }
    EvEventWrapper::DebugLvl("EvAlertEx::sendAlert", 5, "Alert type [%d] criteria [%d] sent", m_alertType,
                             m_alertCriteria);
    return 0;
}

std::vector<EvSentAlert> EvAlertEx::sentAlerts() {
    std::lock_guard<std::mutex> lock(g_outboxMutex);
    return outbox();
}

void EvAlertEx::clearSentAlerts() {
    std::lock_guard<std::mutex> lock(g_outboxMutex);
    outbox().clear();
}
