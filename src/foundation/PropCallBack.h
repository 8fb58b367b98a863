// Caller-supplied sink of the properties that a property read delivers.
#pragma once
#include <string>

class PropCallBack {
public:
    virtual ~PropCallBack() = default;
    // One property; the result is not used by the readers.
    virtual int getPropertiesCallback(std::string name, unsigned long type, std::string value,
                                      unsigned long id) = 0;
    // One property offered as an update of a cached one. A sink that does not
    // take updates answers 0.
    virtual int getPropertiesCallbackUpdate(std::string /*name*/, unsigned long /*type*/,
                                            std::string /*value*/, unsigned long /*id*/, bool /*flag*/) {
        return 0;
    }
};
