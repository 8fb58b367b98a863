// Stands in for the application library's global-parameter reader: current
// values of global parameters (QVGlobalParam rows with modified = 0). The
// global workstation-backup configuration, which client property reads hand
// on to clients that do not override it, is the parameter "WBA Configuration
// Parameters"; whether subclients may keep local content instead of their
// policy's is the parameter "Allow Subclient Local Content" (a non-zero
// number allows it).
#pragma once
#include <string>

class KRGlobalParam {
public:
    static constexpr const char* kWbaConfiguration = "WBA Configuration Parameters";
    static constexpr const char* kAllowLocalContent = "Allow Subclient Local Content";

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
};
