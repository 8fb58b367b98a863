// The replication, NAS and virtualization-inventory procedure records on a
// real database: what their inputs become on either input path, and what
// the inventory procedures keep (keyed upserts, refused XML, the logical
// delete by mask bit).
#include "../../support/TestDatabase.h"

#include "Db/Proc/APPgetTurboNasSubClientsForProxyClient.h"
#include "Db/Proc/AppCleanCDRJobByPairID.h"
#include "Db/Proc/AppGetFRSrcPathsbyClientID.h"
#include "Db/Proc/AppGetFSDMCDRSISContent.h"
#include "Db/Proc/FLRGetDestVolumesByDestClientId.h"
#include "Db/Proc/VMP_AddUpdateDataCenter.h"
#include "Db/Proc/VMP_AddUpdateVM.h"
#include "Db/Proc/VMP_AddUpdateVSHost.h"
#include "Db/Proc/VMP_AddUpdateVSInstanceTypes.h"
#include "Db/Proc/VMP_LogicalDeleteEntity.h"

#include <string>
#include <vector>

namespace {

using Rows = std::vector<std::string>;

// Runs the body with the database layer's procedure input path switched
// to the values text (0) or to typed values (1), and puts it back.
class InputPath {
public:
    // The member initializer runs before the body, so the old setting is saved before it is
    // overwritten. The setting is static and therefore shared by all records, not just those made
    // in the same scope.
    explicit InputPath(int path) : m_saved(DBtable::b_newDBBase) { DBtable::b_newDBBase = path; }
    // Runs on every way out of the scope, including the early return of a failed ASSERT, so a
    // failing test does not leave its input path to the next one.
    ~InputPath() { DBtable::b_newDBBase = m_saved; }

private:
    int m_saved;
};

// Each schema text has one entry per column, and each parameter text one letter per argument of
// setValues. The values text shows what the letters mean: i prints a bare number, q a quoted text
// and N a quoted text with an N in front, so iiiiNi gives 1700000000,-1,9,0,N'',15.
TEST(ReplicationRecordDeclarations, columns_codes_and_parameters_as_the_procedures_answer_them) {
    const struct {
        const krdb::ObjectDecl& decl;
        const char* schema;
        const char* columns;
        const char* version;
        const char* params;
    } cases[] = {
        {AppGetFSDMCDRSISContent::declaration(), "i|s2049|", "npairId, wsDestPath", "00d:0000000000000000", "i"},
        {AppGetFRSrcPathsbyClientID::declaration(), "s2049|", "wsSrcPath", "00d:0000000000000000", "i"},
        {FLRGetDestVolumesByDestClientId::declaration(), "s2049|s2049|", "wsDestPath, wsDestGUID",
         "00d:0000000000000000", "i"},
        {AppCleanCDRJobByPairID::declaration(), "i|s256|", "retCode, infoString", "00010002027600020000", "ii"},
        {APPgetTurboNasSubClientsForProxyClient::declaration(), "i|i|i|s1025|s1025|s1025|",
         "subClientId, filerType, filerId, filerName, userName, userPassword", "00010008018600030000", "i"},
        {VMP_AddUpdateDataCenter::declaration(), "i|s2049|", "o_vDataCenterId, o_errorString",
         "00010023000200060000", "qiii"},
        {VMP_AddUpdateVSHost::declaration(), "i|s2049|", "o_vHostId, o_errorString", "v1.33.34.9.4.1", "qiiii"},
        {VMP_AddUpdateVM::declaration(), "i|s2049|", "o_vmId, o_errorString", "00010049001200130000", "qiii"},
        {VMP_AddUpdateVSInstanceTypes::declaration(), "i|s2049|", "o_errorCode, o_errorString",
         "00010001000200040000", "qiii"},
        {VMP_LogicalDeleteEntity::declaration(), "s2049|", "o_errorString", "00010015005000110000", "iiiiNi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.decl.dbName);
        EXPECT_EQ(c.schema, c.decl.schemaText());
        EXPECT_EQ(c.columns, c.decl.columnList());
        EXPECT_EQ(std::string(c.version), c.decl.version);
        EXPECT_EQ(std::string(c.params), c.decl.paramTypes);
        EXPECT_EQ(std::string("Procedure ") + c.decl.dbName, c.decl.label());
    }
    // The stored password is the one secret among these columns.
    const auto& nas = APPgetTurboNasSubClientsForProxyClient::declaration();
    // Comparing the two booleans checks both directions: it fails if the password is not marked
    // secret, and also if another column is.
    for (int i = 0; i < nas.columnCount; ++i)
        EXPECT_EQ(std::string(nas.columns[i].name) == "userPassword", nas.columns[i].secret) << nas.columns[i].name;
}

// The records are built with a null connection because nothing is executed here; only the text of
// the inputs is formed.
TEST(ReplicationRecordInputs, the_values_text_quotes_texts_with_their_quotes_doubled) {
    InputPath valuesText(0);
    AppCleanCDRJobByPairID clean(nullptr);
    clean.setValues(7, 9);
    EXPECT_EQ("7,9", clean.getValuesClause());
    VMP_AddUpdateDataCenter dc(nullptr);
    dc.setValues("<dc name=\"O'Brien\"/>", 1, -2, 3);
    // Only the single quote is doubled, since it delimits the SQL text: O'Brien becomes O''Brien,
    // while the double quotes of the XML pass unchanged.
    EXPECT_EQ("'<dc name=\"O''Brien\"/>',1,-2,3", dc.getValuesClause());
    VMP_AddUpdateVSHost host(nullptr);
    host.setValues("", 1, 2, 3, 1);
    // An empty text is written as a quoted empty string and keeps its place in the list, so the
    // numbers after it stay in their positions.
    EXPECT_EQ("'',1,2,3,1", host.getValuesClause());
    VMP_LogicalDeleteEntity retire(nullptr);
    retire.setValues(1700000000, -1, 9, 0, "", 15);
    EXPECT_EQ("1700000000,-1,9,0,N'',15", retire.getValuesClause());
}

// Fixture for the add-or-update procedures. Each helper builds one record, fills it with the XML
// and an instance (9 unless given), and returns the answer as "id text", for example "1 Success".
// The fixed 77 is the job id that the tables store.
class InventoryRecords : public TestDatabase {
protected:
    // One add-or-update: "id text" of its row.
    template <class X>
    std::string run(X& p) {
        // The 0 means that the procedure ran and a row was read, not that it accepted the XML. A
        // refusal also arrives as a row, with -1 in the first column and the reason in the text.
        EXPECT_EQ(0, getOneRow(&p, false, -1, 0)) << p.getErrorStr(0);
        const auto* r = p.getDataPtr();
        return std::to_string(firstColumn(*r)) + " " + r->o_errorString;
    }
    // The records name their first column differently, so the overloads let run() read it from any
    // of them. For instance types it is an error code and not an id, which is why their success
    // reads "0 Success".
    static int firstColumn(const VMP_AddUpdateDataCenter_t& r) { return r.o_vDataCenterId; }
    static int firstColumn(const VMP_AddUpdateVSHost_t& r) { return r.o_vHostId; }
    static int firstColumn(const VMP_AddUpdateVM_t& r) { return r.o_vmId; }
    static int firstColumn(const VMP_AddUpdateVSInstanceTypes_t& r) { return r.o_errorCode; }
    std::string dataCenter(const char* xml, int instance = 9) {
        VMP_AddUpdateDataCenter p(nullptr);
        p.setValues(xml, 4, instance, 77);
        return run(p);
    }
    // The kind selects which text of the host is written: 0 the host XML, 1 the network XML and 2
    // the basic information. Other kinds, such as 3, are refused.
    std::string host(const char* xml, int kind, int instance = 9) {
        VMP_AddUpdateVSHost p(nullptr);
        p.setValues(xml, 4, instance, 77, kind);
        return run(p);
    }
    std::string vm(const char* xml, int instance = 9) {
        VMP_AddUpdateVM p(nullptr);
        p.setValues(xml, 4, instance, 77);
        return run(p);
    }
    std::string instanceTypes(const char* xml, int instance = 9) {
        VMP_AddUpdateVSInstanceTypes p(nullptr);
        p.setValues(xml, 4, instance, 77);
        return run(p);
    }
};

// A discovery text with quotes reaches the procedure whole on either path.
TEST_F(InventoryRecords, discovery_xml_with_quotes_is_stored_whole_on_either_input_path) {
    for (int path : {0, 1}) {
        SCOPED_TRACE(path);
        InputPath p(path);
        // The XML mixes both kinds of quote, in the key as well as in the values. The path number
        // is part of the GUID, so each round writes and reads a row of its own.
        const std::string xml = "<vm guid=\"g'" + std::to_string(path) + "\" name=\"O'Brien's\" note='say \"hi\"'/>";
        const std::string answer = vm(xml.c_str());
        // Cuts the answer at its first blank, so the check does not depend on which id the row
        // received.
        EXPECT_EQ(" Success", answer.substr(answer.find(' ')));
        EXPECT_EQ(Rows{xml + " O'Brien's"},
                  queryRows("SELECT discoveryXml, name FROM VMP_VM WHERE guid = 'g''" + std::to_string(path) + "'"));
    }
}

// The second half depends on the first: the refused inputs are judged by the rows that the
// accepted ones left behind.
TEST_F(InventoryRecords, add_or_update_keys_each_entity_on_its_xml_and_refuses_what_it_cannot_use) {
    // First writes, then the same keys again: the ids stay, the texts follow.
    EXPECT_EQ("1 Success", dataCenter("<dc name=\"east\" v=\"1\"/>"));
    EXPECT_EQ("2 Success", dataCenter(""));  // the instance's own record
    // The instance is part of the key: "east" under instance 8 is a new entity with id 3, not an
    // update of id 1.
    EXPECT_EQ("3 Success", dataCenter("<dc name=\"east\"/>", 8));
    // The name is matched without regard to case, so EAST updates record 1. The rows read below
    // show that the stored name stays "east" while the XML becomes the new one.
    EXPECT_EQ("1 Success", dataCenter("<dc name=\"EAST\" v=\"2\"/>"));
    // The three calls share the name h1 and so the id 1, each filling a different column of one
    // row. The element name differs each time and plays no part in the key.
    EXPECT_EQ("1 Success", host("<host name=\"h1\"/>", 0));
    EXPECT_EQ("1 Success", host("<net name=\"h1\"/>", 1));
    EXPECT_EQ("1 Success", host("<basic name=\"h1\"/>", 2));
    EXPECT_EQ("1 Success", vm("<vm guid=\"G-1\" name=\"web\"/>"));
    EXPECT_EQ("1 Success", vm("<vm guid=\"G-1\" name=\"web2\"/>"));
    EXPECT_EQ("0 Success", instanceTypes("<types><t name=\"small\"/></types>"));
    EXPECT_EQ("0 Success", instanceTypes("<types/>"));
    // The second row is the record made from the empty text. Its name and XML are both empty,
    // which leaves three blanks between 9 and 77.
    EXPECT_EQ((Rows{"9 east <dc name=\"EAST\" v=\"2\"/> 77", "9   77", "8 east <dc name=\"east\"/> 77"}),
              queryRows("SELECT instanceId, name, discoveryXml, jobId FROM VMP_DataCenter ORDER BY id"));
    EXPECT_EQ((Rows{"h1 <host name=\"h1\"/> <net name=\"h1\"/> <basic name=\"h1\"/>"}),
              queryRows("SELECT name, hostXml, networkXml, basicInfoXml FROM VMP_VSHost"));
    EXPECT_EQ(Rows{"G-1 web2"}, queryRows("SELECT guid, name FROM VMP_VM"));
    EXPECT_EQ(Rows{"9 <types/>"}, queryRows("SELECT instanceId, discoveryXml FROM VMP_InstanceTypes"));

    // The answers are computed while this table is initialized, so all eight calls have run before
    // the loop checks the first. An empty text is refused for a host, although a data center
    // accepts it.
    const struct {
        const char* what;
        std::string answer;
    } refused[] = {
        {"data center without a name", dataCenter("<dc/>")},
        {"data center with an empty name", dataCenter("<dc name=\"\"/>")},
        {"data center that does not parse", dataCenter("<dc name=\"x\"")},
        {"host without a name", host("<host/>", 0)},
        {"host of an unknown kind", host("<host name=\"h2\"/>", 3)},
        {"empty host text", host("", 1)},
        {"machine without a GUID", vm("<vm name=\"x\"/>")},
        {"instance types that do not parse", instanceTypes("<types>")},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ("-1 ", r.answer.substr(0, 3));
        EXPECT_GT(r.answer.size(), 3u) << "a text says why";
        EXPECT_EQ(std::string::npos, r.answer.find("Success"));
    }
    // The counts are those from before the refusals: three data centers, one host and one machine.
    // The unparsable "<types>" must not have replaced "<types/>" either.
    EXPECT_EQ(3, queryNumber("SELECT COUNT(*) FROM VMP_DataCenter"));
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM VMP_VSHost"));
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM VMP_VM"));
    EXPECT_EQ(Rows{"<types/>"}, queryRows("SELECT discoveryXml FROM VMP_InstanceTypes"));
}

TEST_F(InventoryRecords, the_logical_delete_retires_by_mask_bit_what_was_not_updated_since_the_time) {
    // Bits 1, 2, 4 and 8 select data centers, hosts, machines and instance types, and 32 alone
    // selects all four. 16 alone retires nothing, so 30 (2 + 4 + 8 + 16) gives the same result as
    // 14. -1 has every bit set and retires all four.
    const struct {
        int mask;
        const char* retired;  // kinds of instance 9 retired: d data centers, h hosts, v machines, t types
    } cases[] = {
        {0, ""},      {1, "d"},     {2, "h"},     {4, "v"},     {8, "t"},    {15, "dhvt"},
        {30, "hvt"},  {14, "hvt"},  {16, ""},     {32, "dhvt"}, {-1, "dhvt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        // Each round starts from empty tables, otherwise rows retired under an earlier mask would
        // be counted again.
        sql("DELETE FROM VMP_DataCenter; DELETE FROM VMP_VSHost; DELETE FROM VMP_VM; DELETE FROM VMP_InstanceTypes;");
        // Per kind: an old and a new entity of instance 9, an old one of instance 8.
        sql("INSERT INTO VMP_DataCenter (instanceId, name, updated) VALUES (9, 'old', 100), (9, 'new', 300), "
            "(8, 'old', 100);"
            "INSERT INTO VMP_VSHost (instanceId, name, updated) VALUES (9, 'old', 100), (9, 'new', 300), "
            "(8, 'old', 100);"
            "INSERT INTO VMP_VM (instanceId, guid, updated) VALUES (9, 'old', 199), (9, 'new', 200), (8, 'old', 1);"
            "INSERT INTO VMP_InstanceTypes (instanceId, updated) VALUES (9, 100), (8, 100);");
        VMP_LogicalDeleteEntity p(nullptr);
        // The time 200 is an exclusive limit: the machine updated at 199 is retired and the one
        // updated at exactly 200 is kept. The rows of instance 8 are older still, but the 9 passed
        // here leaves them out.
        p.setValues(200, -1, 9, 0, "", c.mask);
        ASSERT_EQ(0, getOneRow(&p, false, -1, 0)) << p.getErrorStr(0);
        EXPECT_STREQ("Success", p.getDataPtr()->o_errorString);
        std::string retired;
        const struct {
            char kind;
            const char* table;
        } kinds[] = {{'d', "VMP_DataCenter"}, {'h', "VMP_VSHost"}, {'v', "VMP_VM"}, {'t', "VMP_InstanceTypes"}};
        // The letters are collected in the order of this table, so the expected texts above must
        // list them as d, h, v, t.
        for (const auto& k : kinds) {
            const std::string t = k.table;
            const long long old = queryNumber("SELECT COUNT(*) FROM " + t + " WHERE deleted = 1");
            EXPECT_LE(old, 1) << t << ": only the old entity of instance 9";
            if (old == 1) {
                retired += k.kind;
                // A count of one could also come from a wrong row, so this confirms that the
                // retired one belongs to instance 9 and is older than the limit.
                EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM " + t + " WHERE deleted = 1 AND instanceId = 9 AND "
                                         "updated < 200")) << t;
            }
        }
        EXPECT_EQ(c.retired, retired);
    }
}

}  // namespace
