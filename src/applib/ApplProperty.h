// Stand-in for the application library's property value: one named, typed
// property of an entity with the id of its row.
#pragma once
#include <string>

class ApplProperty {
public:
    ApplProperty() : m_type(0), m_id(0) {}
    ApplProperty(const std::string& name, int type, const std::string& value, int id)
        : m_name(name), m_type(type), m_value(value), m_id(id) {}

    const std::string& getName() const { return m_name; }
    int getType() const { return m_type; }
    const std::string& getValue() const { return m_value; }
    int getId() const { return m_id; }
    // The value as a flag: true for the text "true" in any letter case and
    // for a number other than 0 (leading blanks and a sign allowed); false
    // for anything else, the empty text included.
    bool getBooleanValue() const;

private:
    std::string m_name;
    int m_type;
    std::string m_value;
    int m_id;
};
