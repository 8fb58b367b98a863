// Abstract interface of global parameters: what a host sees of the
// object that getLibraryInterface(9) returns; the host
// deletes it through this base.
#pragma once
#include "foundation/Export.h"
#include <string>

class ApplProperty;

class APPMGR_EXPORT GlobalParamInterface {
public:
    virtual ~GlobalParamInterface() {}

    // The value of a global parameter, current (refTime 0) or as it stood at
    // refTime. 0 with the value; 100 with an empty value and err untouched
    // when no row exists; otherwise the database code with its text in err.
    virtual unsigned int getProperty(const std::string& name, std::string& value, std::string& err, long refTime,
                                     void* tran) = 0;
    // Stores the property's name and value as a global parameter; with
    // preservePIT a changed value keeps the old row as history.
    virtual unsigned int setProperty(const ApplProperty& property, std::string& err, bool preservePIT,
                                     void* tran) = 0;
    // Deletes every row (current and retired) of the property's name.
    virtual unsigned int removeProperty(const ApplProperty& property, std::string& err, void* tran) = 0;
    virtual unsigned int removeProperty(const std::string& name, std::string& err, void* tran) = 0;
    // One per-agent-type setting (propType 1-8) as text; 1, 5, 6 and 7 are
    // read from the agent type's group row.
    virtual unsigned int getAppProperty(unsigned long appType, unsigned long propType, std::string& value,
                                        std::string& err, void* tran) = 0;
    // Writes one per-agent-type setting of the type's own row.
    virtual unsigned int setAppProperty(unsigned long appType, unsigned long propType, const std::string& value,
                                        std::string& err, void* tran) = 0;
};
