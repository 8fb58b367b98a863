// Test support for the versioned property reads of the entity interfaces: a
// callback that records what it is handed, an access-control object of the
// test's own installed as the process's one for the test's lifetime, and
// one text from a query of the committed database.
#pragma once
#include "access/AppMgrAccessControl.h"
#include "db/tsql/Tsql.h"
#include "entities/AppPropertyHolder.h"
#include "foundation/PropCallBack.h"

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

namespace proptest {

// Records each property the read delivers, in order.
class Collected : public PropCallBack {
public:
    int getPropertiesCallback(std::string name, unsigned long type, std::string value, unsigned long id) override {
        AppPropertyHolder h;
        h.id = static_cast<int>(id);
        h.type = static_cast<int>(type);
        h.name = std::move(name);
        h.value = std::move(value);
        got.push_back(std::move(h));
        return 0;
    }
    // The names delivered, joined by ','.
    std::string names() const {
        std::string s;
        for (const auto& h : got) s += (s.empty() ? "" : ",") + h.name;
        return s;
    }
    // The value delivered under name ("<none>" when it was not delivered).
    std::string value(const std::string& name) const {
        for (const auto& h : got)
            if (h.name == name) return h.value;
        return "<none>";
    }
    std::vector<AppPropertyHolder> got;
};

// An access-control object loaded from the test's database, made the
// process's one while this lives; the previous one comes back afterwards.
class InstalledAccess {
public:
    InstalledAccess() : m_ac(new AppMgrAccessControl()) {
        m_ac->load();
        m_previous = AppMgrAccessControl::m_instance.exchange(m_ac.get());
    }
    ~InstalledAccess() { AppMgrAccessControl::m_instance.store(m_previous); }
    InstalledAccess(const InstalledAccess&) = delete;
    InstalledAccess& operator=(const InstalledAccess&) = delete;

private:
    std::unique_ptr<AppMgrAccessControl> m_ac;
    AppMgrAccessControl* m_previous = nullptr;
};

// One text from a query of the committed database ("" for no row or NULL).
inline std::string scalar(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        tsql::registerExtensions(db);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
            const unsigned char* t = sqlite3_column_text(st, 0);
            if (t) out = reinterpret_cast<const char*>(t);
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

// The remote caller of the access tests and its connection text.
constexpr unsigned long kRemote = 3;
constexpr const char* kConnection = "10.0.0.7 host7 agentproc(4411)";

}  // namespace proptest
