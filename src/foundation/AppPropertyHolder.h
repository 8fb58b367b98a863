// One property row collected by a property read before it is handed to the
// caller's sink: id and type, name and value (the value may be rewritten in
// place, e.g. by a password conversion, before delivery).
#pragma once
#include <string>

struct AppPropertyHolder {
    int id = 0;
    int type = 0;
    std::string name;
    std::string value;
};
