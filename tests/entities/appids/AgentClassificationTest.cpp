// Classification of agent types by number, the file-system list for
// queries, and the client's file-system agent type read from its
// application ids.
#include "AgentTestSupport.h"

#include "foundation/AppConstants.h"

namespace {

// Checks how agent types are sorted by number, how the file-system list is written as text, and
// how a client's file-system type is found from its APP_Application rows. The first test puts one
// table of types to static functions and to a database object. The second compares the list as one
// exact string, order included. The last inserts rows through the AgentTest fixture and queries
// them through its agents object. Outputs start with wrong or marker values, so a missing or
// unwanted write is noticed.
TEST(AgentClassification, answers_by_agent_type) {
    AppTypeInterfaceDB db;
    const struct {
        unsigned long type;
        bool defaultBackupSet, defaultSubclient, fileSystem, unixFileSystem, indexing;
    } cases[] = {
        {16, false, true, false, false, false},
        {72, true, false, false, false, false},
        {24, true, false, false, false, false},
        {4, false, true, false, false, false},
        {48, true, false, false, false, true},   // indexed by its own list
        {91, true, true, true, false, true},     // file system, and on the indexed list
        {17, true, true, true, true, true},      // Unix file system: indexed through the file-system test
        {1, true, true, true, false, true},
        {131, true, true, true, false, true},
        {38, true, true, false, false, false},   // on the query list only
        {93, true, true, false, false, true},    // on the query list and the indexed list
        {5, true, true, false, false, false},
        {1090, false, true, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(c.defaultBackupSet, AppTypeInterface::hasDefaultBackupSet(c.type));
        EXPECT_EQ(c.defaultSubclient, AppTypeInterface::hasDefaultSubclient(c.type));
        // The flags start as the opposite of the expected answers, so a call that leaves one
        // unwritten fails: for 16 they start true and must be cleared, for 17 they start false.
        bool fs = !c.fileSystem, unixFs = !c.unixFileSystem, indexed = !c.indexing;
        std::string err = "untouched";
        EXPECT_EQ(0, db.isFileSystemWLA(static_cast<long>(c.type), fs));
        EXPECT_EQ(0, db.isUnixFileSystem(static_cast<long>(c.type), unixFs));
        EXPECT_EQ(0u, db.isIndexingAppType(c.type, indexed, err, nullptr));
        EXPECT_EQ(c.fileSystem, fs);
        EXPECT_EQ(c.unixFileSystem, unixFs);
        EXPECT_EQ(c.indexing, indexed);
        EXPECT_EQ("untouched", err);
    }
}

TEST(AgentClassification, file_system_list_is_replaced_not_appended) {
    std::string list = "left over";
    AppTypeInterface::buildFSAppTypesString(list);
    const std::string d(1, KR_FS_APPTYPE_STRING_DELIM);
    const std::string want = "1" + d + "12" + d + "86" + d + "11" + d + "17" + d + "18" + d + "19" + d + "20" + d +
                             "21" + d + "29" + d + "33" + d + "34" + d + "36" + d + "38" + d + "42" + d + "43" + d +
                             "64" + d + "74" + d + "93" + d + "63";
    EXPECT_EQ(want, list);
    // A second call on the filled string must give the same text, not the list twice.
    AppTypeInterface::buildFSAppTypesString(list);
    EXPECT_EQ(want, list);
}

class AgentFSType : public AgentTest {};

TEST_F(AgentFSType, the_first_file_system_application_id_of_the_client) {
    // Id 50 is smaller, but its type 22 is not on the file-system list, so 51 with type 29 is the
    // answer. Client 8 has type 22 alone and gets 100.
    sql("INSERT INTO APP_Application (id, clientId, appTypeId, subclientStatus) VALUES"
        " (50, 7, 22, 0), (51, 7, 29, 4), (52, 7, 33, 0), (60, 8, 22, 0)");
    unsigned long type = 0;
    EXPECT_EQ(0u, agents->getFSAppTypeNumber(7, type, err, nullptr)) << err;
    EXPECT_EQ(29u, type) << "the smallest id wins, deleted or not";
    type = 4242;
    EXPECT_EQ(100u, agents->getFSAppTypeNumber(8, type, err, nullptr));
    EXPECT_EQ(4242u, type);
}

}  // namespace
