// Operations whose options keep a read's failure out of the caller's error
// text still answer a failure to reach the database (a database that cannot
// be opened) or to start their transaction with a text naming it: only a
// statement's own failure may be reported by its code alone.
#include "../support/TestDatabase.h"

#include "catalog/AdaptersInterfaceDB.h"
#include "db/layer/DBcodes.h"
#include "db/layer/DBconnection.h"
#include "db/layer/DBfault.h"
#include "entities/appids/AppTypeInterfaceDB.h"
#include "entities/clients/clientinterfacedb.h"
#include "entities/instances/SCInterfaceDB.h"
#include "logmonitor/LogMonitorInterfaceDB.h"
#include "server/ServerInterfaceDB.h"

#include <functional>
#include <list>
#include <vector>

namespace {

using krdb::DBfault;

class OpenFailureText : public TestDatabase {};

struct Operation {
    const char* name;
    // Whether the operation starts a transaction of its own (an injected
    // start failure then ends it); without one it reads on none.
    bool startsOwn;
    std::function<unsigned(std::string& err)> call;
};

std::vector<Operation> operations() {
    return {
        {"getVSAJobLink", false,
         [](std::string& err) {
             AdaptersInterfaceDB a;
             VSAJobLinkInfo filter;
             filter.childAppId = 7;
             std::vector<VSAJobLinkInfo> links;
             return a.getVSAJobLink(filter, links, err, nullptr);
         }},
        {"GetAllCDRDestinationPathsByClient", false,
         [](std::string& err) {
             AdaptersInterfaceDB a;
             std::list<std::string> paths;
             return static_cast<unsigned>(a.GetAllCDRDestinationPathsByClient(3, paths, err));
         }},
        {"getCurrentSRMActionSubClient (agent)", false,
         [](std::string& err) {
             AppTypeInterfaceDB a;
             unsigned long subclient = 0;
             return a.getCurrentSRMActionSubClient(3, 33, subclient, err, nullptr);
         }},
        {"LogMonitor getProperties", false,
         [](std::string& err) {
             LogMonitorInterfaceDB lm;
             std::string value;
             return lm.getProperties(2, 1, "Remote Monitor User Name", value, err, nullptr);
         }},
        {"getTableFiltersList", true,
         [](std::string& err) {
             ServerInterfaceDB s;
             std::string xml;
             return s.getTableFiltersList(1, 0, 0, xml, err, nullptr);
         }},
        {"getSubclientDeletedTime", true,
         [](std::string& err) {
             AdaptersInterfaceDB a;
             long when = 0;
             return a.getSubclientDeletedTime(5, when, err, nullptr);
         }},
        {"getSCdataPaths", true,
         [](std::string& err) {
             SCInterfaceDB s;
             std::list<AppToDataPathItem> paths;
             return s.getSCdataPaths(5, paths, err, nullptr);
         }},
        {"getWebSearchServerList", true,
         [](std::string& err) {
             AdaptersInterfaceDB a;
             unsigned long client = 3;
             std::vector<WebServerData> servers;
             return a.getWebSearchServerList(client, err, servers, nullptr);
         }},
        {"opDCvolProp", true,
         [](std::string& err) {
             AppTypeInterfaceDB a;
             unsigned long volId = 0, capacity = 1, runStatus = 0, state = 0, flags = 0;
             std::string volName = "v";
             long refTime = 0;
             return a.opDCvolProp(3, 33, 1, volId, volName, capacity, runStatus, state, refTime, flags, err, nullptr);
         }},
        {"setClientPostInstallProperties", true,
         [](std::string& err) {
             ClientInterfaceDB c(0, "");
             return c.setClientPostInstallProperties(3, 1, "<a/>", err, nullptr);
         }},
    };
}

TEST_F(OpenFailureText, a_failure_to_reach_the_database_or_start_is_named_in_err_whatever_the_options) {
    const std::string missing = path() + ".missing/config.db";
    for (const Operation& op : operations()) {
        SCOPED_TRACE(op.name);
        {
            // The database cannot be opened: every operation fails and says so.
            std::string err;
            krdb::setDatabasePath(missing);
            const unsigned rc = op.call(err);
            krdb::setDatabasePath(path());
            EXPECT_NE(0u, rc);
            EXPECT_NE(std::string::npos, err.find("cannot open")) << err;
        }
        {
            // The transaction's start is refused: an operation that starts one
            // fails with the start's code and text; one that reads on none
            // never meets the refusal.
            std::string err;
            DBfault::failNth(DBfault::Start, 1, DB_ERR_INJECTED, "start refused");
            const unsigned rc = op.call(err);
            const bool stillArmed = DBfault::armed(DBfault::Start);
            DBfault::reset();
            if (op.startsOwn) {
                EXPECT_EQ(unsigned(DB_ERR_INJECTED), rc);
                EXPECT_NE(std::string::npos, err.find("start refused")) << err;
            } else {
                EXPECT_TRUE(stillArmed) << "no transaction was started";
            }
        }
        EXPECT_EQ(nullptr, krdb::threadOpenTransaction()) << "nothing is left open on the thread";
    }
}

}  // namespace
