// What the policy-detail builders of log monitoring share: a subclient's
// dump location, the NAS clients merged into a policy's content list, the
// analytics clouds by id, the built-in template's name, the condition naming
// a policy's linked templates, and one policy's typed setting reads. The free functions read on no transaction of the
// caller's and commit nothing; any thread.
#pragma once
#include <map>
#include <string>

class DBtran;
class LogMonitorInterfaceDB;

// The file name of the subclient's current content row: 0 with `location`
// set (empty for a row without one); 100 without a row, or the open's code,
// with `location` left as it was.
unsigned int getLogMonitoringDumpLocation(int subclientId, std::string& location);

// `contentXml` holds a LogMonitoring::SysMonContentList; on success (0) its
// NAS part is replaced by the NAS clients the policy covers now (made when
// it had none). A failure gives its code with `contentXml` as it was, except
// when the merged list cannot be written.
unsigned int getUpdatedNASContent(unsigned long policyId, int orvaneId, std::string& contentXml);

// Analytics cloud id -> name, for ids above 0; a repeated id keeps the later
// name. Failures end the map where they happen.
void populateCloudMap(std::map<int, std::string>& nodes);

// The name the built-in template (id 1) is shown under: the product name the
// platform reports, followed by " Logs". Traced at level 8 under `source`.
std::string builtInTemplateName(const char* source);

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
