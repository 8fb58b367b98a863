// Bodies of the property cache stand-in.
#include "applib/ApplProperties.h"

// Properties sit in one map keyed by exact name, and the pointer-returning lookup goes through the
// virtual readProperty, stores what it read in the map and hands out the address of the stored
// entry.
int ApplProperties::addToPropCache(const std::string& name, int type, const std::string& value, int id) {
    m_props[name] = ApplProperty(name, type, value, id);
    return 0;
}

int ApplProperties::updatePropCache(const ApplProperty& property) {
    auto it = m_props.find(property.getName());
    if (it != m_props.end()) {
        it->second = property;
        return 1;
    }
    m_props.emplace(property.getName(), property);
    return 0;
}

bool ApplProperties::getProperty(const std::string& name, ApplProperty& out) const {
    auto it = m_props.find(name);
    if (it == m_props.end()) return false;
    out = it->second;
    return true;
}

ApplProperty* ApplProperties::getProperty(const std::string& name, int& code, void* tran) {
    ApplProperty read;
    code = readProperty(name, read, tran);
    // Code 100 says the entity has no such property, which is an answer and not a failure, so the
    // caller gets null with code 0.
    if (code == 100) code = 0;
    if (code != 0 || read.getName().empty()) return nullptr;
    updatePropCache(read);
    return &m_props.find(name)->second;
}

int ApplProperties::readProperty(const std::string& name, ApplProperty& out, void* /*tran*/) {
    auto it = m_props.find(name);
    if (it == m_props.end()) return 100;
    out = it->second;
    return 0;
}
