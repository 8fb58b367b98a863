// Stand-in for the application library's property list: named, typed
// properties collected in order for one call that takes several at once
// (ClientProperties::removeProperties).
#pragma once
#include "applib/ApplProperty.h"

#include <list>

class PropertiesList {
public:
    // Appends a copy of the property (a name may appear twice). Returns 0.
    int addToPropList(const ApplProperty& property) {
        m_props.push_back(property);
        return 0;
    }
    const std::list<ApplProperty>& properties() const { return m_props; }
    size_t size() const { return m_props.size(); }
    bool empty() const { return m_props.empty(); }
    void clear() { m_props.clear(); }

private:
    std::list<ApplProperty> m_props;
};
