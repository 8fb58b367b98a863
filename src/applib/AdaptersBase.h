// Stand-in for the base of the platform's adapter classes: a name and a
// virtual destructor.
#pragma once
#include <string>

class AdaptersBase {
public:
    AdaptersBase() = default;
    explicit AdaptersBase(const std::string& name) : m_name(name) {}
    virtual ~AdaptersBase() = default;
    const std::string& getName() const { return m_name; }

private:
    std::string m_name;
};
