// The property value stand-in's reading of a value as a flag.
#include "applib/ApplProperty.h"

#include <cstdlib>
#include <strings.h>

bool ApplProperty::getBooleanValue() const {
    if (strcasecmp(m_value.c_str(), "true") == 0) return true;
    const char* text = m_value.c_str();
    char* end = nullptr;
    long long n = std::strtoll(text, &end, 10);
    return end != text && n != 0;
}
