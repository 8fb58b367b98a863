// What the policy-detail builders of log monitoring share: the exported
// helpers (PolicyDetailHelpers.h), the built-in template's name, the bound of
// the scalability factor, the condition naming a policy's linked templates,
// and one policy's typed setting reads.
#pragma once
#include "logmonitor/PolicyDetailHelpers.h"

#include <string>

class DBtran;
class LogMonitorInterfaceDB;
namespace LogMonitoring {
class MonitoringPolicy;
}

// The name the built-in template (id 1) is shown under: the product name the
// platform reports, followed by " Logs". Traced at level 8 under `source`.
std::string builtInTemplateName(const char* source);

// Puts the "Factor" setting into the policy's factor field when it is a
// factor an agent can scale by (1 to 3); any other value (0 when it is not
// stored) leaves the field unset. The policy list and the agent's policy
// details both decide through this one rule.
void setMonitoringFactor(LogMonitoring::MonitoringPolicy& policy, int factor);

// The ids of a policy's linked templates as a condition of the template
// read: `head`, each id followed by `separator`, and the last separator's
// last character turned into ')' (" templateId in ( 4,7)"). The ids are the
// database's numbers: the text holds digits and the caller's parts only.
class TemplateIdsIn {
public:
    TemplateIdsIn(const char* head, const char* separator) : m_text(head), m_separator(separator) {}
    void add(int templateId) {
        m_text += std::to_string(templateId) + m_separator;
        m_any = true;
    }
    bool empty() const { return !m_any; }
    // Only when an id was added.
    std::string condition() const {
        std::string text = m_text;
        text.back() = ')';
        return text;
    }

private:
    std::string m_text;
    const char* m_separator;
    bool m_any = false;
};

// One policy's settings read by name through the typed reads of the object.
// An integer or boolean that is not stored reads as the default given, never
// as a value an earlier read left; a text not stored reads empty. Each read
// answers 0 (found), 100 (not stored) or the failure's code, with its text
// in error(). A read runs on `tran` when it asks for it, else on none.
class PolicySettingReads {
public:
    PolicySettingReads(LogMonitorInterfaceDB& lm, unsigned long orvaneId, unsigned int policyId,
                       DBtran* tran = nullptr)
        : m_lm(lm), m_orvaneId(orvaneId), m_policyId(policyId), m_tran(tran) {}

    unsigned int integer(const std::string& name, int absent, int& value, bool onTran = false);
    unsigned int boolean(const std::string& name, bool absent, bool& value, bool onTran = false);
    unsigned int text(const std::string& name, std::string& value, bool onTran = false);
    // The last read's failure text (empty when it did not fail).
    const std::string& error() const { return m_err; }

private:
    LogMonitorInterfaceDB& m_lm;
    unsigned long m_orvaneId;
    unsigned int m_policyId;
    DBtran* m_tran;
    std::string m_err;
};
