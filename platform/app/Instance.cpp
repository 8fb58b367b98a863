// Bodies of the instance entity stand-in's sinks.
#include "app/Instance.h"

int Instance::getPropertiesCallback(std::string name, unsigned long type, std::string value,
                                    unsigned long id) {
    return addToPropCache(name, static_cast<int>(type), value, static_cast<int>(id));
}

int Instance::getPropertiesCallbackUpdate(std::string name, unsigned long type, std::string value,
                                          unsigned long id, bool /*flag*/) {
    return updatePropCache(ApplProperty(name, static_cast<int>(type), value, static_cast<int>(id)));
}

void Instance::initContentCallback(unsigned long id, std::string text) {
    addToContentCache(static_cast<int>(id), text);
}

void Instance::SetCaseSensitive(bool caseSensitive) {
    if (caseSensitive) setContentCaseSensitive();
    else setContentCaseInsensitive();
}

int Instance::initContent(void* /*tran*/, bool /*withProperties*/, bool /*refresh*/) {
    return 0;
}
