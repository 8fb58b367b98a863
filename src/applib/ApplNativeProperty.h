// Stand-in for the application library's native property: an ApplProperty
// built from a name, a type, a value and the id of its property row.
#pragma once
#include "applib/ApplProperty.h"

class ApplNativeProperty : public ApplProperty {
public:
    ApplNativeProperty(const std::string& name, int type, const std::string& value, int propertyId)
        : ApplProperty(name, type, value, propertyId) {}
};
