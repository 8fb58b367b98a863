// A small audit library that the alert tests place in the library directory
// as the XML-difference audit library: its entry point records each call.
#include "../modules/AuditProbe.h"

#include "event/EvAlertEx.h"
#include "event/EvMessageContainer.h"

namespace {
std::vector<AuditProbeCall> g_calls;
}

extern "C" std::vector<AuditProbeCall>* auditProbeCalls() { return &g_calls; }

extern "C" void KrXmlDiffManagedSerializedAudit(unsigned int operation, unsigned int userId, const char* oldXml,
                                                const char* newXml, std::vector<EvMessageContainer>* messages,
                                                EvAlertEx* alert) {
    AuditProbeCall c{};
    c.operation = operation;
    c.userId = userId;
    c.oldXml = oldXml ? oldXml : "(null)";
    c.newXml = newXml ? newXml : "(null)";
    c.messageCount = messages ? static_cast<int>(messages->size()) : -1;
    if (messages && !messages->empty()) {
        c.messageId = messages->front().GetMessageID();
        for (const auto& a : messages->front().arguments().arguments())
            c.messageText += (c.messageText.empty() ? "" : "|") + a.text;
    }
    if (alert) {
        c.alertId = alert->getAlertId();
        c.orvaneId = alert->getOrvaneId();
        c.whomId = alert->getWhomId();
        c.comment = alert->getComment();
    }
    g_calls.push_back(c);
}
