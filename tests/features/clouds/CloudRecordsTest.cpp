// The cloud and content-index records on a real database: the tables the
// bindings declare, the tables the cloud conditions name, and the bodies of
// the engine look-up, the cloud removal and the tag list.
#include "../../support/CloudRows.h"

#include "Db/Proc/AppCIEntityTokenList.h"
#include "Db/Proc/AppRemoveSearchEngine.h"
#include "Db/Proc/DMSGetContentIndexEngineByCloud.h"
#include "Db/Tbl/ArchContentIndexingAged.h"
#include "Db/Tbl/DMSSearchServerCoreInfo.h"
#include "db/layer/DBtran.h"
#include "foundation/SprocWrapper.h"
#include "foundation/TableWrapper.h"

#include <string>

namespace {

using CloudRecords = CloudRowsFixture;

TEST_F(CloudRecords, the_engine_is_the_clouds_first_core_on_the_media_agent) {
    sql("INSERT INTO APP_Client (id, name) VALUES (21, 'indexer')");
    core(9, 5, 21, "second");
    core(4, 5, 21, "first");
    core(3, 6, 21, "other cloud");
    core(-7, 8, 22, "negative");
    sql("UPDATE DMSSearchServerCoreInfo SET ClientId = -3 WHERE CoreId = -7");
    const struct {
        int cloud, ma, code, client, coreId;
        const char* clientName;
    } cases[] = {
        {5, 21, 0, 21, 4, "indexer"},
        {5, 22, 1, 0, 0, ""},   // no core of the cloud on that client
        {7, 21, 1, 0, 0, ""},   // a cloud without cores
        {8, -3, 0, -3, -7, ""}, // negative ids come back as they are
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.cloud) + "/" + std::to_string(c.ma));
        DMSGetContentIndexEngineByCloud p(nullptr);
        p.setValues(99, c.cloud, c.ma, 1, 2, 3, 4);
        ASSERT_EQ(0, getOneRow(&p, false, -1, 0)) << p.getErrorStr(0);
        const auto* r = p.getDataPtr();
        EXPECT_EQ(c.code, static_cast<int>(r->o_errorCode));
        EXPECT_EQ(c.client, static_cast<int>(r->o_clientId));
        EXPECT_EQ(c.coreId, static_cast<int>(r->o_coreId));
        EXPECT_EQ(std::string(c.clientName), r->o_clientName ? std::string(r->o_clientName) : std::string());
        if (c.code) {
            EXPECT_NE(nullptr, r->o_errorString);
        }
    }
}

TEST_F(CloudRecords, removing_a_cloud_deletes_its_properties_and_cores_only) {
    row(5, 1, 2, 1, 0);       // cloud 5
    row(6, 1, 2, 1, 0);       // cloud 6
    row(10, 2, 5, 1008, 31);  // node of cloud 5
    row(11, 3, 10, 1009, 1);  // its role
    row(12, 2, 6, 1008, 31);  // node of cloud 6
    row(13, 3, 12, 1009, 1);
    row(14, 7, 10, 1100, 0);  // a mailbox property whose component id collides with node 10
    core(1, 5, 31);
    core(2, 6, 31);
    sql("INSERT INTO DMSCloudCoreRole (CloudId, roleId) VALUES (5, 2), (6, 2)");
    sql("INSERT INTO DMSCloud (CloudId) VALUES (5)");
    AppRemoveSearchEngine p(nullptr);
    p.setValues(5);
    ASSERT_EQ(0, getOneRow(&p, false, -1, 0));
    EXPECT_EQ(0, static_cast<int>(p.getDataPtr()->o_errorCode));
    const auto left = queryRows("SELECT id FROM APP_ComponentProp ORDER BY id");
    EXPECT_EQ((std::vector<std::string>{"6", "12", "13", "14"}), left);
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM DMSSearchServerCoreInfo WHERE CloudId = 6"));
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM DMSSearchServerCoreInfo"));
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM DMSCloudCoreRole"));
    EXPECT_EQ(0, queryNumber("SELECT COUNT(*) FROM DMSCloud"));
}

TEST_F(CloudRecords, the_tag_list_is_one_xml_text_in_tag_order) {
    sql("INSERT INTO APP_CIEntityTag (entityId, entityType, tagId, tagName) VALUES"
        " (3, 1, 20, 'b & \"c\" <d>'), (3, 1, 10, 'a'), (3, 2, 5, 'other type')");
    const struct {
        int entity, type;
        const char* xml;
    } cases[] = {
        {3, 1, "<?xml version='1.0' encoding='utf-8' ?><EntityTagList entityId=\"3\" entityType=\"1\">"
               "<Tag id=\"10\" name=\"a\"/><Tag id=\"20\" name=\"b &amp; &quot;c&quot; &lt;d&gt;\"/>"
               "</EntityTagList>"},
        {4, 1, ""},  // no tags: no text and no declaration
    };
    for (const auto& c : cases) {
        SprocWrapper<AppCIEntityTokenList, AppCIEntityTokenList_t> p("test", nullptr);
        p.getCursor()->setValues(c.entity, c.type);
        std::string xml;
        ASSERT_EQ(0, p.getXMLFromCursor(xml, nullptr, false, true)) << p.getErrorString();
        EXPECT_EQ(c.xml, xml);
    }
}

TEST_F(CloudRecords, the_tables_are_declared_as_their_records_say) {
    core(1, 5, 31);
    core(2, 5, 32);
    // Several cores of one cloud: the first in core-id order is read.
    TableWrapper<DMSSearchServerCoreInfo, DMSSearchServerCoreInfo_t> t("test", nullptr);
    t.getCursor()->setWhere(" CloudId = %lu", 5ul);
    EXPECT_EQ(1004, getOneRow(t.getCursor(), false, -1, 0));
    EXPECT_EQ(31, static_cast<int>(t.getDataPtr()->ClientId));
    // No key on the aged entries: rows go only through a filter.
    sql("INSERT INTO archContentIndexingAged VALUES (1, 2, 10, 4, 0, 0, 0, 7), (1, 2, 10, 4, 0, 0, 0, 7)");
    TableWrapper<ArchContentIndexingAged, ArchContentIndexingAged_t> a("test", nullptr);
    a.setWhere("cloudid = %lu", 10ul);
    EXPECT_EQ(0, a.rowDelete(nullptr));
    EXPECT_EQ(0, queryNumber("SELECT COUNT(*) FROM archContentIndexingAged"));
}

}  // namespace
