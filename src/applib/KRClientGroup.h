// Stand-in for the application library's client-group class: facts about
// one client group read from the configuration database (APP_ClientGroup).
// One object per caller; no lock.
#pragma once
#include <string>

class KRClientGroup {
public:
    explicit KRClientGroup(unsigned long clientGroupId) : m_id(clientGroupId) {}
    virtual ~KRClientGroup() = default;

    // The group's name: 0 with `name` set; 100 when the group does not
    // exist; otherwise the database layer's code (`name` untouched).
    int getName(std::string& name, void* tran = nullptr);

private:
    unsigned long m_id;
};
