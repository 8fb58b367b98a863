// Abstract interface of agents (application types) on clients: what a host sees of the
// object that getLibraryInterface(5) returns; the host
// deletes it through this base.
#pragma once
#include <string>

class AppTypeInterface {
public:
    virtual ~AppTypeInterface() {}

    // The client-property name under which a setting of an agent type is
    // stored: the agent-type prefix, the delimiter, propName, the delimiter,
    // the agent type in decimal. With the database's wildcard as propName it
    // is the LIKE pattern of every setting of that agent type.
    static std::string buildAppTypePropName(unsigned long appType, const std::string& propName);
};
