// Stand-in for the application library's list of content paths: the object
// owns the path texts; begin() and end() walk the pointers to them in the
// order they were added. Copies are deep.
#pragma once
#include <list>
#include <string>

class BackupContent {
public:
    using const_iterator = std::list<std::string*>::const_iterator;

    BackupContent() = default;
    BackupContent(const BackupContent& other) { copyFrom(other); }
    BackupContent& operator=(const BackupContent& other) {
        if (this != &other) {
            clear();
            copyFrom(other);
        }
        return *this;
    }
    virtual ~BackupContent() { clear(); }

    void add(const std::string& path) { m_paths.push_back(new std::string(path)); }
    void clear() {
        for (std::string* p : m_paths) delete p;
        m_paths.clear();
    }
    size_t size() const { return m_paths.size(); }
    const_iterator begin() const { return m_paths.begin(); }
    const_iterator end() const { return m_paths.end(); }

private:
    void copyFrom(const BackupContent& other) {
        for (const std::string* p : other.m_paths) add(*p);
    }

    std::list<std::string*> m_paths;
};
