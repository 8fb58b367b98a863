// Availability-group settings of a SQL Server instance through the object the
// factory hands out (code 6), on a real database: replicas and the group get
// the client found by endpoint host, by network host name or by instance
// name (from the server's SQL client list, answered by the database through
// the generic stored-procedure call); unresolved replicas are left out, an
// unresolved group or an undecodable text stores nothing.
#include "../../support/CallersTransaction.h"
#include "../../support/TestDatabase.h"

#include "foundation/AppConstants.h"
#include "applib/ApplProperty.h"
#include "catalog/AdaptersInterfaceDB.h"
#include "db/layer/DBtran.h"
#include "entities/instances/InstInterfaceDB.h"
#include "xmlmsg/Messages.h"

#include <memory>
#include <string>
#include <vector>

// Declared by hand with C linkage. The void pointer carries no type, so the caller must cast it to
// the interface that belongs to the code it passed.
extern "C" void* getLibraryInterface(int code);

namespace {

using Rows = std::vector<std::string>;
using platform::EvLogCapture;

// Clients: 10 nodeA (nodea.corp.local), 11 nodeB (NODEB), 12 goneC
// (nodec.corp.local, deleted), 13 nodeC2 (nodec.corp.local), 14 sqlOnly
// (sqlonly.example), 15 O'Hara & Co (ohara.example). SQL Server instances
// (agent type 81): 50 'NODEA' of 10 (the instance whose properties are set),
// 51 'Inst14' of 14, 52 'GONEINST' of the deleted 12, 53 'Shared' of 15.
class InstanceAvailabilityGroupsTest : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        // The static_cast is unchecked and relies on code 6 giving an InstInterface. The
        // unique_ptr owns the object and deletes it after the test.
        inst.reset(static_cast<InstInterface*>(getLibraryInterface(6)));
        // Clients 12 and 13 share a host name and differ in status, 2 marking the deleted one. The
        // quote and the ampersand in client 15's name have to survive both SQL and XML.
        sql("INSERT INTO APP_Client (id, name, net_hostname, status) VALUES (10, 'nodeA', 'nodea.corp.local', 0),"
            " (11, 'nodeB', 'NODEB', 0), (12, 'goneC', 'nodec.corp.local', 2), (13, 'nodeC2', 'nodec.corp.local', 0),"
            " (14, 'sqlOnly', 'sqlonly.example', 0), (15, 'O''Hara & Co', 'ohara.example', 0)");
        sql("INSERT INTO APP_wLAType (type, name) VALUES (81, 'SQL Server')");
        sql("INSERT INTO APP_InstanceName (id, name) VALUES (50, 'NODEA'), (51, 'Inst14'), (52, 'GONEINST'),"
            " (53, 'Shared')");
        sql("INSERT INTO APP_BackupSetName (id, name) VALUES (60, 'defaultBackupSet')");
        // These rows tie an instance to its client. The search by instance name depends on them:
        // 'Inst14' leads to client 14 through row 71.
        sql("INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, subclientName) VALUES"
            " (70, 10, 81, 50, 60, 'default'), (71, 14, 81, 51, 60, 'default'), (72, 12, 81, 52, 60, 'default'),"
            " (73, 15, 81, 53, 60, 'default')");
    }

    // The list holds pointers into props, so it is valid just as long as the caller's vector,
    // which outlives this call. Properties go to instance 50 of the fixture's object unless a
    // target replaces it, and the error text lands in err.
    unsigned int set(const std::vector<ApplProperty>& props, void* tran = nullptr, InstInterface* target = nullptr) {
        std::list<const ApplProperty*> list;
        for (const ApplProperty& p : props) list.push_back(&p);
        int flags = 0;
        return (target ? target : inst.get())->setMSSQLAGProperties(50, list, false, err, tran, &flags);
    }
    // The current value of one of instance 50's properties ("" when none).
    std::string stored(const std::string& name) {
        // The name is pasted in as it is, so a caller has to double a quote itself, as in
        // stored("O''Text"). Rows with modified 0 are the current ones.
        Rows rows = queryRows("SELECT attrVal FROM APP_InstanceProp WHERE componentNameId = 50 AND modified = 0 AND "
                              "attrName = '" + name + "'");
        return rows.empty() ? "" : rows[0];
    }
    // Counts the rows of every instance, old versions included, so 0 means that nothing at all was
    // written.
    long long propertyRows() { return queryNumber("SELECT COUNT(*) FROM APP_InstanceProp"); }

    // "name:clientId:clientName" of each replica of a stored replica list.
    static Rows replicaClients(const std::string& xml) {
        App::SQLAvailabilityReplicas m;
        Rows out;
        // The marker equals no expected entry, so a text that cannot be decoded fails the
        // comparison visibly.
        if (m.unserialize(xml) != 0) return {"<undecodable>"};
        // Entries keep the order of the stored list, which lets a test check the order as well as
        // the clients.
        for (CNMessageBase& r : m.getlistobject(1, 1, 0, 0)) {
            CNMessageBase& c = r.getObjectAccessor(false, false, 7, 7, 0, 0, 18, 4);
            out.push_back(r.getstring(1, 1, 0, 0) + ":" + std::to_string(c.getint64(0, 0, 0)) + ":" +
                          c.getstring(1, 1, 0, 0));
        }
        return out;
    }
    static std::string groupClient(const std::string& xml) {
        App::SQLAvailabilityGroup m;
        if (m.unserialize(xml) != 0) return "<undecodable>";
        // Asking first whether field 5 is set keeps a group without a client apart from one with a
        // wrong client.
        if (!m.isSet(5, 0, 0)) return "<none>";
        CNMessageBase& c = m.getObjectAccessor(false, false, 5, 5, 0, 0, 18, 4);
        return std::to_string(c.getint64(0, 0, 0)) + ":" + c.getstring(1, 1, 0, 0);
    }
    // Nothing is escaped here, so name and endpoint must be free of quotes, '<' and '&'. An empty
    // endpoint leaves the attribute out instead of writing an empty one.
    static std::string replica(const std::string& name, const std::string& endpoint) {
        return "<replicas name=\"" + name + "\"" + (endpoint.empty() ? "" : " endpointURL=\"" + endpoint + "\"") +
               "/>";
    }
    // The entries are the joined results of replica(); the root element around them must be the
    // one the replica message expects, or decoding fails.
    static ApplProperty replicas(const std::string& entries) {
        return ApplProperty(KR_MSSQL_AG_AVAILABILITY_REPLICAS, 1,
                            "<App_SQLAvailabilityReplicas>" + entries + "</App_SQLAvailabilityReplicas>", 0);
    }
    static ApplProperty group(const std::string& name, const std::string& endpoint) {
        return ApplProperty(KR_MSSQL_AG_AVAILABILITY_GROUP, 1,
                            "<App_SQLAvailabilityGroup name=\"" + name + "\"" +
                                (endpoint.empty() ? "" : " endpointURL=\"" + endpoint + "\"") + "/>",
                            0);
    }

    std::unique_ptr<InstInterface> inst;
    std::string err;
};

TEST_F(InstanceAvailabilityGroupsTest, replicas_are_resolved_in_three_ways_and_unresolved_ones_left_out) {
    // The capture has to exist before the call whose log lines are checked.
    EvLogCapture log;
    const std::string entries =
        replica("r1", "TCP://nodea.corp.local:5022") +  // endpoint host names a live client
        replica("r2", "TCP://nodeb.corp.local:5022") +  // no such host: the short host matches NODEB, any case
        replica("r3", "TCP://nodec.corp.local:5022") +  // the host's first client is deleted: the next live one
        replica("inst14", "nodeless") +                  // no "//": by instance name, any case
        replica("lost", "a:1//b") +                      // "//" after the last ":": by name only, none matches
        replica("GONEINST", "") +                        // only a deleted client has the instance
        replica("r7", "TCP://nobody.example:1");         // nothing anywhere
    ASSERT_EQ(0u, set({replicas(entries)})) << err;
    // Seven replicas go in and four come out, in input order. The three unresolved ones are
    // dropped without turning the result into an error, unlike an unresolved group.
    EXPECT_EQ((Rows{"r1:10:nodeA", "r2:11:nodeB", "r3:13:nodeC2", "inst14:14:sqlOnly"}),
              replicaClients(stored(KR_MSSQL_AG_AVAILABILITY_REPLICAS)));
    // The deleted client 12 is met first for r3's host and logged, and then the search moves on to
    // client 13.
    EXPECT_TRUE(log.contains("Client [12 - nodec.corp.local] is either deleted or uninstalled.", "setMSSQLAGProperties"));
    // This line belongs to r2, which is resolved in the end: the failed search by full host name
    // is logged before the short name 'nodeb' is tried.
    EXPECT_TRUE(log.contains("Failed to find client id/name for hostname [nodeb.corp.local], endpoint "
                             "[TCP://nodeb.corp.local:5022]. ErrorCode [100], [100]"));
    EXPECT_TRUE(log.contains("called with instanceId [50], [1] properties and preservePIT [False]"));
}

TEST_F(InstanceAvailabilityGroupsTest, the_group_gets_its_client_or_nothing_is_stored) {
    struct Case {
        const char* what;
        ApplProperty groupProp;
        unsigned int rc;
        const char* client;  // null: nothing stored
    };
    // The second case fails by endpoint and falls back to the instance name 'Shared', which leads
    // to client 15. The last two have neither a known host nor a known instance name, so the whole
    // call is refused.
    const std::vector<Case> cases = {
        {"endpoint host", group("ag1", "TCP://nodea.corp.local:5022"), 0u, "10:nodeA"},
        {"short host of a host without a dot matches nothing, then by name", group("Shared", "tcp://host:1"), 0u,
         "15:O'Hara & Co"},
        {"network host name, first live of two", group("ag3", "TCP://nodec.corp.local:5022"), 0u, "13:nodeC2"},
        {"unresolved", group("nowhere", "TCP://nobody.example:1"), 0xFFFFFFFFu, nullptr},
        {"unresolved without an endpoint", group("nowhere", ""), 0xFFFFFFFFu, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one database, so rows of the case before would spoil the count of 0
        // below.
        sql("DELETE FROM APP_InstanceProp");
        EvLogCapture log;
        const ApplProperty other("Other Setting", 1, "kept", 0);
        // The group comes last, behind two properties that could be stored on their own. If rows
        // were written while the list is walked, these two would remain after the group is
        // refused.
        EXPECT_EQ(c.rc, set({other, replicas(replica("r1", "TCP://nodea.corp.local:5022")), c.groupProp}));
        if (c.client) {
            EXPECT_EQ(c.client, groupClient(stored(KR_MSSQL_AG_AVAILABILITY_GROUP)));
            EXPECT_EQ("kept", stored("Other Setting"));
        } else {
            EXPECT_EQ(0, propertyRows()) << "no property of the list is stored";
            EXPECT_TRUE(log.contains("Availability Group cannot be saved as primary Replicas is not configured on HB:"));
        }
    }
}

TEST_F(InstanceAvailabilityGroupsTest, undecodable_texts_store_nothing_and_give_0xB0002) {
    struct Case {
        const char* what;
        ApplProperty prop;
    };
    // The first text is a start tag that is never closed; the second is well-formed XML whose root
    // belongs to another message. Both must end in the same error.
    const std::vector<Case> cases = {
        {"replicas not XML", ApplProperty(KR_MSSQL_AG_AVAILABILITY_REPLICAS, 1, "<App_SQLAvailabilityReplicas>", 0)},
        {"group of another class", ApplProperty(KR_MSSQL_AG_AVAILABILITY_GROUP, 1, "<App_GenericResp/>", 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EvLogCapture log;
        err.clear();
        // A valid property stands before the undecodable one, so the count of 0 below covers it
        // too.
        EXPECT_EQ(0xB0002u, set({ApplProperty("Other Setting", 1, "v", 0), c.prop}));
        EXPECT_EQ("XML Message unserilization failed", err);
        EXPECT_EQ(0, propertyRows());
        EXPECT_TRUE(log.contains("Unserialize Failed.Input XML["));
    }
    // The server's reply itself cannot be read.
    procedure("AppGetSqlClientsAndInstances", "@messageId int, @inputXml nvarchar(max)", "SELECT N'<broken'");
    err.clear();
    // The list holds no availability-group property, yet the call fails: the server's client list
    // is fetched and decoded whatever properties are passed.
    EXPECT_EQ(0xB0002u, set({ApplProperty("Other Setting", 1, "v", 0)}));
    EXPECT_EQ("XML Message unserilization failed", err);
    EXPECT_EQ(0, propertyRows());
}

TEST_F(InstanceAvailabilityGroupsTest, other_properties_pass_through_to_setProperties) {
    EvLogCapture log;
    // Quotes in both the name and the value check that neither breaks the SQL that stores them.
    ASSERT_EQ(0u, set({ApplProperty("Plain", 7, "12", 0), ApplProperty("O'Text", 1, "it's", 0)})) << err;
    EXPECT_EQ("12", stored("Plain"));
    EXPECT_EQ("it's", stored("O''Text"));
    EXPECT_TRUE(log.contains("Get MSSQL Instances InputXML passed to SP:[<App_GetSqlClientAndInstanceReq"));
}

// A class that replaces setProperties gets the resolved list.
class RecordingInstance : public InstInterfaceDB {
public:
    // Copies each name and value as text, because the pointers belong to the caller's list. It
    // stores nothing itself.
    unsigned int setProperties(unsigned long, const std::list<const ApplProperty*>& properties, bool,
                               std::string&, void*, int*) override {
        for (const ApplProperty* p : properties) seen.push_back(p->getName() + "=" + p->getValue());
        // An arbitrary result, different from 0 and from the error codes checked above, so a
        // caller that sees 77 got it from here.
        return 77;
    }
    std::vector<std::string> seen;
};

TEST_F(InstanceAvailabilityGroupsTest, the_objects_own_setProperties_stores_and_its_result_is_returned) {
    RecordingInstance recording;
    // The recording object stands in for the fixture's one, so the resolving code runs on it and
    // reaches its override of setProperties.
    EXPECT_EQ(77u, set({ApplProperty("Plain", 7, "12", 0), group("ag1", "TCP://nodea.corp.local:5022")}, nullptr,
                       &recording));
    ASSERT_EQ(2u, recording.seen.size());
    EXPECT_EQ("Plain=12", recording.seen[0]);
    // The value starts after the first '='. That works while the property name holds none, since
    // the XML behind it has several.
    EXPECT_EQ("10:nodeA", groupClient(recording.seen[1].substr(recording.seen[1].find('=') + 1)));
    // The override is the sole place where the list arrives; no second path writes to the table.
    EXPECT_EQ(0, propertyRows());
}

TEST_F(InstanceAvailabilityGroupsTest, a_callers_transaction_is_not_committed) {
    // The group resolves and is stored, so the call really writes inside the transaction it was
    // handed.
    expectCallersTransactionKept(path(), {
        {"setMSSQLAGProperties", [&](DBtran* t) { return set({group("ag1", "TCP://nodea.corp.local:5022")}, t); }},
    });
}

TEST_F(InstanceAvailabilityGroupsTest, the_server_lists_live_sql_clients_with_their_instances) {
    AdaptersInterfaceDB facade;
    std::string reply;
    // Asks for the client list directly through the generic call, so a fault in the list itself
    // can be told from one in the matching done by set().
    ASSERT_EQ(0u, facade.executeStoredProcedure(519970037, "<App_GetSqlClientAndInstanceReq flags=\"0\"/>", reply, err,
                                                nullptr))
        << err;
    App::GetSqlClientAndInstanceResp resp;
    ASSERT_EQ(0, resp.unserialize(reply)) << reply;
    Rows clients;
    for (CNMessageBase& c : resp.getlistobject(1, 1, 0, 0)) {
        CNMessageBase& client = c.getObjectAccessor(false, false, 1, 1, 0, 0, 18, 4);
        std::string row = std::to_string(client.getint64(0, 0, 0)) + ":" + client.getstring(1, 1, 0, 0);
        // A client entry carries its own list of instances; each name is appended after a blank,
        // giving rows such as "10:nodeA NODEA".
        for (CNMessageBase& i : c.getlistobject(2, 2, 0, 0)) row += " " + i.getstring(1, 1, 0, 0);
        clients.push_back(row);
    }
    // Clients 11 and 13 are live but have no SQL Server instance, and client 12 has one but is
    // deleted, so all three are missing.
    EXPECT_EQ((Rows{"10:nodeA NODEA", "14:sqlOnly Inst14", "15:O'Hara & Co Shared"}), clients);
}

}  // namespace
