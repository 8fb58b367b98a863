// Stand-in for the application library's property cache of an entity:
// properties by name (exact comparison), as a property read delivers them.
#pragma once
#include "app/ApplProperty.h"

#include <map>
#include <string>

class ApplProperties {
public:
    ApplProperties() = default;
    virtual ~ApplProperties() = default;

    // Adds (or replaces) one property. Returns 0.
    int addToPropCache(const std::string& name, int type, const std::string& value, int id);
    // Replaces the cached property of the same name, or adds it: 1 when one
    // was replaced, 0 when it was added.
    int updatePropCache(const ApplProperty& property);
    // True and the property when it is cached.
    bool getProperty(const std::string& name, ApplProperty& out) const;
    const std::map<std::string, ApplProperty>& properties() const { return m_props; }
    void clearPropCache() { m_props.clear(); }

private:
    std::map<std::string, ApplProperty> m_props;
};
