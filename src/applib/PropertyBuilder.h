// Stand-in for the application library's property factory: makes a property
// object from its parts. The caller owns the object and deletes it.
#pragma once
#include "applib/ApplProperty.h"

#include <string>

class PropertyBuilder {
public:
    // A new property with the name, type and value; the last argument (the
    // row id of a stored property) is the id it carries.
    static ApplProperty* build(const std::string& name, int type, const std::string& value, int id);
};
