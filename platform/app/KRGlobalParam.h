// Stands in for the application library's global-parameter reader: the
// global workstation-backup configuration that client property reads hand
// on to clients which do not override it. The stand-in keeps that text as
// the current value of the global parameter "WBA Configuration Parameters".
#pragma once
#include <string>

class KRGlobalParam {
public:
    // Replaces text with the configuration (empty when the parameter is not
    // set). Reads on tran (a DBtran*, or null: no transaction). 0, or the
    // database layer's code of a failed read (text then empty).
    int getGlobalConfigurationForWBA(std::string& text, void* tran);
};
