// One property row as a property read collects it before delivery: the rows
// are read whole and the cursor closed before any property is converted,
// checked or handed to the caller's callback. Plain value; owns nothing else.
#pragma once
#include <string>

struct AppPropertyHolder {
    int id = 0;
    int type = 0;
    std::string name;
    std::string value;
};
