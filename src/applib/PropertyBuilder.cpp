// The property factory stand-in (see the header).
#include "applib/PropertyBuilder.h"

ApplProperty* PropertyBuilder::build(const std::string& name, int type, const std::string& value, int id) {
    return new ApplProperty(name, type, value, id);
}
