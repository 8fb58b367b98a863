// Names of agent-type settings, shared by their writers and the removal that
// matches them by pattern.
#include "entities/appids/AppTypeInterface.h"

#include "foundation/AppConstants.h"

std::string AppTypeInterface::buildAppTypePropName(unsigned long appType, const std::string& propName) {
    return KR_PROP_APPTYPE_PREFIX + KR_APPTYPE_PROP_DELIM + propName + KR_APPTYPE_PROP_DELIM + std::to_string(appType);
}
