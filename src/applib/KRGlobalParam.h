// Stands in for the application library's global-parameter reader: current
// values of global parameters (QVGlobalParam rows with modified = 0). The
// global workstation-backup configuration, which client property reads hand
// on to clients that do not override it, is the parameter "WBA Configuration
// Parameters"; whether subclients may keep local content instead of their
// policy's is the parameter "Allow Subclient Local Content" (a non-zero
// number allows it). get reads any parameter as a number.
#pragma once
#include "foundation/ResultCodes.h"

#include <memory>
#include <string>

class DBtable;

class KRGlobalParam {
public:
    static constexpr const char* kWbaConfiguration = "WBA Configuration Parameters";
    static constexpr const char* kAllowLocalContent = "Allow Subclient Local Content";
    // Whether cloud-wide monitoring policies are fetched through a proxy
    // client (not 0), and that client's id.
    static constexpr const char* HUBRIK_SURVEY_PROXYCLIENT_ENABLED = "Diagnostics and Usage Use Proxy Client";
    static constexpr const char* HUBRIK_SURVEY_PROXY_CLIENT = "Diagnostics and Usage Proxy Client";
    // get's answers besides 0 and the database layer's codes.
    static constexpr int kAbsent = static_cast<int>(::kNotFound);        // no current value
    static constexpr int kNotANumber = static_cast<int>(::kNotANumber);  // the value is not a whole number

    // 0 with `value` set to the current value of the global parameter
    // `name`, read as a decimal integer (blanks around it allowed). Otherwise
    // `value` is left as it was: kAbsent, kNotANumber, or the database
    // layer's code. Reads on tran (a DBtran*, or null: no transaction).
    int get(const std::string& name, int& value, void* tran);

    // Replaces text with the configuration (empty when the parameter is not
    // set). Reads on tran (a DBtran*, or null: no transaction). 0, or the
    // database layer's code of a failed read (text then empty).
    int getGlobalConfigurationForWBA(std::string& text, void* tran);
    // The current value of a global parameter: 0 with the value; 100 with an
    // empty value when it is not set; otherwise the database layer's code
    // (value empty). Reads on tran as above.
    int getProperty(const std::string& name, std::string& value, void* tran);
    // Whether subclients may use local content; a failed read answers no.
    bool isSubclientLocalContentAllowed(void* tran);

    // One parameter's read with its binding made first, so that its
    // statement can go along with another read of the operation
    // (DBtable::readAlong); value answers as getProperty.
    class Read {
    public:
        Read(const std::string& name, void* tran);
        ~Read();
        DBtable* binding();
        int value(std::string& out);

    private:
        std::unique_ptr<DBtable> m_param;
    };
};
