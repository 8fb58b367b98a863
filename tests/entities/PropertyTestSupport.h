// Test support for the versioned properties of the entity interfaces: a
// callback that records what it is handed, an access-control object of the
// test's own installed as the process's one for the test's lifetime, one
// text from a query of the committed database, the check of the version-3
// form of read passwords, and the wrapped write procedure with the table of
// write calls it answers.
#pragma once
#include "../support/OwnConnection.h"
#include "../support/TestPasswordKey.h"

#include "access/AppMgrAccessControl.h"
#include "applib/ApplProperty.h"
#include "db/tsql/Tsql.h"
#include "entities/AppPropertyHolder.h"
#include "event/EvLog.h"
#include "foundation/PropCallBack.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace proptest {

using ::scalar;  // one text read as another process reads it (support/OwnConnection.h)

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


// The remote caller of the access tests and its connection text.
constexpr unsigned long kRemote = 3;
constexpr const char* kConnection = "10.0.0.7 host7 agentproc(4411)";

// A stored password property comes out of a read in the version-3 form when
// it is stored in the version-5 form, and as stored otherwise. store(text)
// makes text the only stored value; readBack() reads and gives the value
// delivered.
template <class Store, class ReadBack>
void expectPasswordsInVersion3Form(const std::string& clear, Store store, ReadBack readBack) {
    TestPasswordKey key;
    const std::string legacy = TestPasswordKey::stored(clear, KRPassword::ENC_LEGACY5);
    ASSERT_GE(legacy.size(), 32u);
    struct Case {
        const char* what;
        std::string stored;
        bool converted;
    } cases[] = {
        {"version 5", legacy, true},
        {"shorter than 32", "5short", false},
        {"not starting with 5", "x" + legacy.substr(1), false},
    };
    for (const Case& c : cases) {
        store(c.stored);
        const std::string got = readBack();
        if (c.converted) {
            EXPECT_EQ('S', got[0]) << c.what;
            EXPECT_EQ(clear, TestPasswordKey::clear(got)) << c.what;
        } else {
            EXPECT_EQ(c.stored, got) << c.what;
        }
    }
}

// The parameters of the property write procedures.
constexpr const char* kWriteParams =
    "@owner int, @preservePIT int, @time int, @name nvarchar(2048), @type int, @value nvarchar(max)";

// SQL that keeps the body of procedure `name` under the name `keptAs`.
inline std::string keepProcedureAs(const std::string& name, const std::string& keptAs) {
    return "INSERT INTO krdb_procedure (name, params, body) SELECT '" + keptAs + "', params, body"
           " FROM krdb_procedure WHERE name = '" + name + "';";
}

// The body of a property write procedure, wrapped: "refused" answers errCode 7
// and "noted" an information text; every other name is written by the real
// body, kept under the name `real`.
inline std::string wrappedWriteBody(const std::string& real) {
    return "IF @name = N'refused'\n"
           "    SELECT 7 AS errCode, 0 AS hasChanged, 0 AS propId, N'value refused' AS errString\n"
           "ELSE IF @name = N'noted'\n"
           "    SELECT 0 AS errCode, 0 AS hasChanged, 0 AS propId, N'kept as it was' AS errString\n"
           "ELSE\n"
           "    EXEC " + real + " @owner, @preservePIT, @time, @name, @type, @value";
}

// One property write call and what it gives: result code, change flags, error
// text ("untouched" when none is set) and a line the event log should hold.
struct WriteCase {
    const char* what;
    std::list<const ApplProperty*> props;
    unsigned int rc;
    int changed;
    const char* err;
    const char* logLine;
};

// Runs each case through write(props, &changed), err set to "untouched"
// before each, and checks what it gives.
template <std::size_t N, class Write>
void expectWrites(const WriteCase (&cases)[N], std::string& err, Write write) {
    for (const WriteCase& c : cases) {
        err = "untouched";
        int changed = -1;
        platform::EvLogCapture log;
        EXPECT_EQ(c.rc, write(c.props, &changed)) << c.what;
        EXPECT_EQ(c.changed, changed) << c.what;
        EXPECT_EQ(c.err, err) << c.what;
        if (c.logLine) {
            EXPECT_TRUE(log.contains(c.logLine)) << c.what;
        }
    }
}

}  // namespace proptest
