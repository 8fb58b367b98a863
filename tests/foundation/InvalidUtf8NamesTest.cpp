// A name that is not valid UTF-8, given to operations that look it up or
// store it. The embedded engine stores and finds the bytes as they are
// (databases may hold such names already: they stay readable); the server
// refuses them, and the operation then answers the refusal's code with a
// text that says what was refused, never an empty one.
#include "../support/TestDatabase.h"

#include "applib/ApplProperty.h"
#include "catalog/AdaptersInterfaceDB.h"
#include "entities/clients/GlobalParamInterfaceDB.h"
#include "logmonitor/LogMonitorInterfaceDB.h"

#include <functional>
#include <vector>

namespace {

class InvalidUtf8Names : public TestDatabase {};

const std::string kBad = std::string("Bad\xff\xfe name");

TEST_F(InvalidUtf8Names, are_stored_as_given_or_refused_with_a_text_saying_so) {
    struct Case {
        const char* what;
        // 0 on the embedded engine: the call works there.
        std::function<unsigned(std::string& err)> call;
    };
    const std::vector<Case> cases = {
        {"a global parameter written",
         [](std::string& err) { return GlobalParamInterfaceDB().setProperty(ApplProperty(kBad, 1, "x", 0), err, false, nullptr); }},
        {"a global parameter read",
         [](std::string& err) {
             std::string value;
             const unsigned rc = GlobalParamInterfaceDB().getProperty(kBad, value, err, 0, nullptr);
             if (rc == 0 && value != "x") err = "read back [" + value + "]";
             return rc == 0 && value != "x" ? 1u : rc;
         }},
        {"a monitoring setting written",
         [](std::string& err) {
             return LogMonitorInterfaceDB().setProperties(2, 1, ApplProperty(kBad, 1, "y", 0), err, nullptr);
         }},
        {"a monitoring setting read",
         [](std::string& err) {
             std::string value;
             const unsigned rc = LogMonitorInterfaceDB().getProperties(2, 1, kBad, value, err, nullptr);
             if (rc == 0 && value != "y") err = "read back [" + value + "]";
             return rc == 0 && value != "y" ? 1u : rc;
         }},
        {"a client looked up by its GUID",
         [](std::string& err) {
             unsigned long id = 0;
             const unsigned rc = AdaptersInterfaceDB().getClientIdFromGUID(kBad, id, err, nullptr);
             return rc == 100 ? 0u : rc;  // no such client is the embedded engine's answer
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string err;
        const unsigned rc = c.call(err);
        if (!testdb::onServer()) {
            EXPECT_EQ(0u, rc) << err;
            continue;
        }
        // The server refuses the bytes: the code of a value of the wrong
        // form, with the refusal said, and the bytes themselves not echoed.
        EXPECT_EQ(1000020u, rc);
        EXPECT_EQ(0u, err.rfind("a text given to the configuration database is not valid UTF-8", 0)) << err;
        EXPECT_EQ(std::string::npos, err.find("Bad")) << err;
    }
}

}  // namespace
