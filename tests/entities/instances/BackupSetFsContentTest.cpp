// A backup set's file-system content through the factory's code-8 object:
// which subclients existed at a reference time (deleted and erase-backup
// subclients), their content paths with Unix symbolic links resolved, the
// id list, a failing id read, and the file-type answer beside it.
#include "../../support/CallersTransaction.h"
#include "../../support/SubclientContentFixture.h"

#include "applib/SubclientConf.h"
#include "db/layer/DBtran.h"
#include "xmlmsg/MessageCatalog.h"
#include "xmlmsg/Messages.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using krdb::DBfault;

// Each test calls run(), which leaves the answer in content, fileTypes and ids, and then compares
// the XML in the short form made by render().
class BackupSetFsContent : public SubclientContentFixture {
protected:
    void SetUp() override {
        SubclientContentFixture::SetUp();
        // Backup set 22 (Windows file system): a live subclient, one deleted at
        // 100, an erase-backup one. Backup set 40 (agent type 17) and 41 (33)
        // each hold one subclient following symbolic links.
        sql("INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, subclientName, "
            "subclientStatus, modified) VALUES"
            " (10, 5, 33, 1, 22, 'live', 0, 0), (11, 5, 33, 1, 22, 'gone', 4, 100), (12, 5, 33, 1, 22, 'erase', 0, 0),"
            " (20, 5, 17, 2, 40, 'unix', 0, 0), (21, 5, 33, 3, 41, 'win', 0, 0);"
            "INSERT INTO APP_ScFilterFile (componentNameId, type, fileName, created, modified) VALUES"
            " (10, 1, 'C:\\a', 10, 0), (10, 2, '*.tmp', 10, 0), (10, 1, 'C:\\b', 10, 0), (11, 1, 'D:\\x', 10, 0),"
            " (12, 1, 'E:\\e', 10, 0), (20, 1, '/lnk', 10, 0), (20, 1, '/empty', 10, 0), (20, 1, '/plain', 10, 0),"
            " (21, 1, '/lnk', 10, 0);"
            "INSERT INTO App_FileTypeAndExtensions (typeName, extension) VALUES ('Audio', 'mp3')");
        // This property is what makes subclient 12 an erase-backup one. It appears in no expected
        // list below, not even when deleted subclients are asked for.
        prop(12, SubclientConf::kEraseBackup, "1");
        // '/lnk' has three targets, two of them with '|' and '+' in the name, which must come back
        // unchanged from the encoded text. '/empty' has an association without targets, and
        // '/plain' has none at all.
        const std::string links = SubclientConf::encodeSymbolicLinkAssociations(
            {{"/lnk", {"/a", "/b|c", "/d+e"}}, {"/empty", {}}});
        // Both subclients get the same settings, so a different answer for them comes from the
        // agent type, 17 against 33, and not from the stored links.
        for (int id : {20, 21}) {
            prop(id, SubclientConf::kFollowSymbolicLinks, "1");
            prop(id, SubclientConf::kSymbolicLinkAssociations, links);
        }
    }
    // The description as "id:name[path,path] ...".
    static std::string render(const std::string& xml) {
        App::BackupSetInfo info;
        // The unreadable text becomes part of the result, so a comparison fails with the XML in
        // its message instead of with an empty string.
        if (info.unserialize(xml) != 0) return "unreadable: " + xml;
        std::string out;
        for (CNMessageBase& e : info.getlistobject(6, 6, 0, xmlmsg::nameHash24("subClientList"))) {
            CNMessageBase& entity =
                e.getObjectAccessor(false, false, 1, 1, 0, xmlmsg::nameHash24("subClientEntity"), 18, 10);
            out += (out.empty() ? "" : " ") +
                   std::to_string(entity.getint64(0, 0, xmlmsg::nameHash24("subclientId"))) + ":" +
                   entity.getstring(1, 1, 0, xmlmsg::nameHash24("subclientName")) + "[";
            bool first = true;
            for (CNMessageBase& c : e.getlistobject(9, 12, 0, xmlmsg::nameHash24("content"))) {
                out += (first ? "" : ",") + c.getstring(1, 1, 0, xmlmsg::nameHash24("path"));
                first = false;
            }
            out += "]";
        }
        return out;
    }
    // The fixed 5 matches the clientId of the inserted rows; a test chooses the instance, agent
    // type and backup set, which must fit one of those rows to find anything.
    int run(unsigned long instance, unsigned long appType, unsigned long backupSet, unsigned long refTime,
            bool includeDeleted, void* tran = nullptr) {
        // Stale values go in first, so an output that the call neither fills nor clears shows up
        // as "old" or 99.
        content = "old";
        fileTypes = "old";
        ids = {99};
        return sc->getFSBackupsetContent(2, 5, appType, instance, backupSet, refTime, includeDeleted, content,
                                         fileTypes, ids, tran);
    }
    std::string content, fileTypes;
    std::vector<unsigned long> ids;
};

TEST_F(BackupSetFsContent, subclients_that_existed_at_the_reference_time) {
    // With a reference time, a deleted subclient counts while its deletion time is not below it:
    // 'gone' was deleted at 100, so 100 finds it and 101 does not. Time 0 asks for the present
    // state. The '*.tmp' row has type 2 and is expected in no content list.
    const struct {
        unsigned long refTime;
        bool includeDeleted;
        const char* expected;
        std::vector<unsigned long> ids;
    } cases[] = {
        {0, false, "10:live[C:\\a,C:\\b]", {10}},
        {100, false, "10:live[C:\\a,C:\\b] 11:gone[D:\\x]", {10, 11}},  // deleted exactly then: still there
        {101, false, "10:live[C:\\a,C:\\b]", {10}},                     // deleted a second before
        {0, true, "10:live[C:\\a,C:\\b] 11:gone[D:\\x]", {10, 11}},
        {5, false, "10:live[] 11:gone[]", {10, 11}},  // before the content rows were created
    };
    // The expected file-type text is read once through the separate call, because neither the
    // reference time nor the deleted flag may change it.
    std::string allTypes;
    ASSERT_EQ(0u, sc->getExtensionForFileType(allTypes, nullptr));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.refTime) + (c.includeDeleted ? " with deleted" : ""));
        ASSERT_EQ(0, run(1, 33, 22, c.refTime, c.includeDeleted));
        EXPECT_EQ(c.expected, render(content));
        EXPECT_EQ(c.ids, ids);
        EXPECT_EQ(allTypes, fileTypes);
    }
}

TEST_F(BackupSetFsContent, an_empty_backup_set_still_answers_every_file_type) {
    // No subclient row belongs to backup set 23.
    ASSERT_EQ(0, run(1, 33, 23, 0, false));
    EXPECT_EQ("", render(content));
    EXPECT_TRUE(ids.empty());
    std::string allTypes;
    ASSERT_EQ(0u, sc->getExtensionForFileType(allTypes, nullptr));
    EXPECT_EQ(allTypes, fileTypes);
    // Without this check, two empty texts would also pass the comparison above.
    EXPECT_NE(std::string::npos, fileTypes.find("mp3")) << fileTypes;
}

TEST_F(BackupSetFsContent, symbolic_links_are_resolved_for_unix_file_systems_only) {
    ASSERT_EQ(0, run(2, 17, 40, 0, false));
    // The three targets take the place of '/lnk' in the list, in their stored order; '/empty'
    // keeps its own path because nothing replaces it.
    EXPECT_EQ("20:unix[/a,/b|c,/d+e,/empty,/plain]", render(content));
    ASSERT_EQ(0, run(3, 33, 41, 0, false));
    EXPECT_EQ("21:win[/lnk]", render(content));
    // Without following links the paths stay.
    sql("UPDATE APP_SubClientProp SET attrVal = '0' WHERE componentNameId = 20 AND attrName = 'Follow Symbolic Links'");
    // The associations are still stored, so this shows that the follow property alone switches
    // them off.
    ASSERT_EQ(0, run(2, 17, 40, 0, false));
    EXPECT_EQ("20:unix[/lnk,/empty,/plain]", render(content));
}

TEST_F(BackupSetFsContent, a_failing_id_read_gives_id_0_and_the_call_goes_on) {
    // Just the first count fails. Deleted subclients are included to have a second one, whose
    // correct id 11 shows that the loop carried on; the first keeps its name and content and loses
    // its id alone.
    DBfault::failNth(DBfault::Count, 1);
    ASSERT_EQ(0, run(1, 33, 22, 0, true));
    EXPECT_EQ("0:live[C:\\a,C:\\b] 11:gone[D:\\x]", render(content));
    EXPECT_EQ((std::vector<unsigned long>{0, 11}), ids);
}

TEST_F(BackupSetFsContent, a_failing_read_stops_the_call) {
    DBfault::failNth(DBfault::Fetch, 1);
    EXPECT_NE(0, run(1, 33, 22, 0, false));
    // The stale values set by run() must be gone: a failed call hands back empty outputs, not
    // those of an earlier call.
    EXPECT_EQ("", content);
    EXPECT_EQ("", fileTypes);
    EXPECT_TRUE(ids.empty());
}

TEST_F(BackupSetFsContent, a_caller_transaction_is_never_committed) {
    expectCallersTransactionKept(path(), {{"getFsContent", [&](DBtran* t) { return run(1, 33, 22, 0, false, t); }, kReads}});
    // The lambda writes into the fixture's members, so the answer of its last run can still be
    // checked here.
    EXPECT_EQ("10:live[C:\\a,C:\\b]", render(content));
}

}  // namespace
