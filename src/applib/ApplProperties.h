// Stand-in for the application library's property cache of an entity:
// properties by name (exact comparison), as a property read delivers them.
// An entity class that keeps its properties in the database reads one
// property afresh through readProperty (the cache answers otherwise).
#pragma once
#include "applib/ApplProperty.h"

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
    // The property `name` read afresh (and kept in the cache): the property
    // with code 0; null with code 0 when the entity has no such property;
    // null with the database layer's code when the read failed. The pointer
    // stays valid until the cache is changed. `tran` is a DBtran* and may be null.
    ApplProperty* getProperty(const std::string& name, int& code, void* tran);
    const std::map<std::string, ApplProperty>& properties() const { return m_props; }
    void clearPropCache() { m_props.clear(); }

protected:
    // One property of the entity: 0 with `out` filled, 100 when it has none,
    // otherwise a failure code. The cache itself answers here.
    virtual int readProperty(const std::string& name, ApplProperty& out, void* tran);

private:
    std::map<std::string, ApplProperty> m_props;
};
