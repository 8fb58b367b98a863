#include "event/EvEvent.h"

#include <string>

void ArgumentInfo::AddArgument(const void* value, int kind) {
    Argument a;
    a.kind = kind;
    if (kind == kText && value) a.text = static_cast<const char*>(value);
    m_args.push_back(a);
}
