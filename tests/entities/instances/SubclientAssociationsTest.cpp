// Store and directory-service associations (escaping, removal, a failing
// writer), file-type extensions answered as XML, and content-group changes
// (administrators only, refused changes rolled back) through the factory's
// code-8 object.
#include "../../support/TestDatabase.h"

#include "db/layer/DBtran.h"
#include "entities/instances/SCInterfaceDB.h"
#include "event/EvEvent.h"
#include "event/EvLog.h"
#include "xmlmsg/MessageCatalog.h"
#include "xmlmsg/Messages.h"

#include <list>
#include <memory>
#include <string>
#include <vector>

// Code 8 gives the subclient object. It comes as a bare pointer that the fixture casts to
// SCInterface and owns for the length of a test.
extern "C" void* getLibraryInterface(int code);

namespace {

// The message accessors address a field by the hash of its name, so these spellings must match the
// field names in the messages exactly, including case.
const uint32_t kFileTypes = xmlmsg::nameHash24("fileTypes");
const uint32_t kFileTypeList = xmlmsg::nameHash24("fileTypeList");
const uint32_t kFileType = xmlmsg::nameHash24("fileType");
const uint32_t kExtensions = xmlmsg::nameHash24("extensions");
const uint32_t kErrorCode = xmlmsg::nameHash24("errorCode");
const uint32_t kErrorMessage = xmlmsg::nameHash24("errorMessage");

// Besides the object under test this holds helpers that turn XML answers into short strings and
// pairs, so that the tests compare results and not the markup.
class SubclientAssociations : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        sc.reset(static_cast<SCInterface*>(getLibraryInterface(8)));
        ASSERT_NE(nullptr, sc);
        // Users 1 and 2 differ in their flags, 64 against 0, and that difference decides who may
        // change content groups. The doubled quote in SQL stores the type name O'Brien, for the
        // apostrophe case.
        sql("INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, subclientName) VALUES"
            " (10, 5, 33, 1, 22, 'sc');"
            "INSERT INTO App_FileTypeAndExtensions (typeName, extension) VALUES ('Video', 'mp4'), ('Audio', 'mp3'),"
            " ('Audio', 'wav'), ('O''Brien', 'ob');"
            "INSERT INTO UMUsers (id, name, enabled, flags) VALUES (1, 'admin', 1, 64), (2, 'user', 1, 0)");
    }
    // Gives the current value, the row with modified = 0, or an empty list when the property has
    // been removed. The name is pasted into the SQL text, so it must not contain an apostrophe.
    std::vector<std::string> current(const char* name) {
        return queryRows(std::string("SELECT attrVal FROM APP_SubClientProp WHERE componentNameId = 10 AND "
                                     "modified = 0 AND attrName = '") +
                         name + "'");
    }
    // The response as "type[ext,ext] type[]".
    static std::string render(const std::string& xml) {
        App::FileTypesAndExtensionsResp resp;
        // An unreadable answer is returned as text, so the failed comparison prints the XML
        // itself.
        if (resp.unserialize(xml) != 0) return "unreadable: " + xml;
        std::string out;
        // Entries keep the order of the answer, and a type without extensions still shows, as
        // "Nope[]".
        for (CNMessageBase& e : resp.getlistobject(1, 1, 0, kFileTypeList)) {
            out += (out.empty() ? "" : " ") + e.getstring(1, 1, 0, kFileType) + "[";
            bool first = true;
            for (const std::string& x : e.getliststring(2, 5, 0, kExtensions)) {
                out += (first ? "" : ",") + x;
                first = false;
            }
            out += "]";
        }
        return out;
    }
    static std::string request(const std::vector<std::string>& names) {
        App::FileTypesAndExtensionsReq req;
        // An empty list gives a well-formed request without names, which is a different input from
        // an empty string; the tests cover both.
        req.getliststring(1, 1, 0, kFileTypes, true) = names;
        std::string xml;
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(0, req.serialize(xml));
        return xml;
    }
    // The outcome and text of a content-group response.
    static std::pair<long long, std::string> outcome(const std::string& xml) {
        // Content-group calls report refusals inside the answer, so the tests look here for the
        // real outcome, not at the return code.
        App::GenericResp r;
        EXPECT_EQ(0, r.unserialize(xml)) << xml;
        return {r.getint64(1, 0, kErrorCode), r.getstring(2, 2, 0, kErrorMessage)};
    }
    // Builds the expected text from the event code, so the tests do not repeat the wording of the
    // messages.
    static std::string eventText(unsigned long code) {
        char buffer[1024];
        EvEvent::evPrintf(buffer, sizeof buffer, code);
        return buffer;
    }
    std::unique_ptr<SCInterface> sc;
    std::string err;
};

// A space is stored as "+1", a plus as "+2", and "|" joins the names, so {"a b", "c+d"} becomes
// "a+1b|c+2d". The backtick marks an empty single name, which is why a leading backtick in a real
// name is doubled. Without that, an empty name and an empty list could not be told apart.
TEST_F(SubclientAssociations, names_are_escaped_joined_and_removed_with_an_empty_list) {
    const struct {
        std::list<std::string> names;
        const char* stored;  // null: no current property
    } cases[] = {
        {{"a b", "c+d"}, "a+1b|c+2d"},
        {{""}, "`"},  // one empty name is a value, not a removal
        {{"`x", "plain"}, "``x|plain"},
        {{}, nullptr},
    };
    // The cases run on the same subclient one after the other, each replacing the value of the one
    // before; the history count at the end depends on this.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(removed)");
        ASSERT_EQ(0u, sc->SetStoreAssociation(10, c.names, err, nullptr)) << err;
        ASSERT_EQ(0u, sc->SetActiveDirectoryAssociation(10, c.names, err, nullptr)) << err;
        // Both setters use the same escaping and differ in the property they write, so one
        // expectation serves for the two.
        for (const char* name : {"Associated Stores", "Associated ActiveDirs"}) {
            if (c.stored)
                EXPECT_EQ(std::vector<std::string>{c.stored}, current(name)) << name;
            else
                EXPECT_TRUE(current(name).empty()) << name;
        }
    }
    // Every change kept the earlier value as history.
    EXPECT_EQ(3, queryNumber("SELECT COUNT(*) FROM APP_SubClientProp WHERE attrName = 'Associated Stores' AND "
                             "modified <> 0"));
}

TEST_F(SubclientAssociations, log_lines_of_adding_and_removing) {
    platform::EvLogCapture log(3);
    // Nothing is stored at this point, but an empty list is still logged as a removal.
    ASSERT_EQ(0u, sc->SetStoreAssociation(10, {}, err, nullptr)) << err;
    EXPECT_TRUE(log.contains("Deleting StoreNames: []", "SCInterfaceDB::SetStoreAssociation"));
    ASSERT_EQ(0u, sc->SetActiveDirectoryAssociation(10, {"dc 1"}, err, nullptr)) << err;
    // The logged value is the escaped one: the space in "dc 1" turns into "+1", followed by the 1
    // of the name.
    EXPECT_TRUE(log.contains("Adding StoreNames: [dc+11]", "SCInterfaceDB::SetActiveDirectoryAssociation"));
    ASSERT_EQ(0u, sc->SetActiveDirectoryAssociation(10, {}, err, nullptr)) << err;
    EXPECT_TRUE(log.contains("Deleting ADNames: []", "SCInterfaceDB::SetActiveDirectoryAssociation"));
}

TEST_F(SubclientAssociations, a_failing_write_is_returned_and_nothing_committed) {
    // There is no subclient 99, so the write is refused, and the error text must say something.
    EXPECT_NE(0u, sc->SetStoreAssociation(99, {"s"}, err, nullptr));
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(0, queryNumber("SELECT COUNT(*) FROM APP_SubClientProp"));
    // In a caller's transaction: written there, not committed.
    DBtran tran;
    ASSERT_EQ(0, tran.startTran());
    ASSERT_EQ(0u, sc->SetStoreAssociation(10, {"s"}, err, &tran)) << err;
    EXPECT_TRUE(tran.isStarted());
    // The helper does not see the uncommitted row, which shows that the setter left the commit to
    // its caller.
    EXPECT_TRUE(current("Associated Stores").empty());
    EXPECT_EQ(0, tran.rollbackTran());
}

// Without names the answer lists all types in alphabetical order. With names it follows the
// request: same order, an empty entry for an unknown name, and a repeated name answered twice.
TEST_F(SubclientAssociations, file_type_extensions) {
    const struct {
        const char* what;
        std::string in;
        const char* out;
    } cases[] = {
        {"empty request", "", "Audio[mp3,wav] O'Brien[ob] Video[mp4]"},
        {"no names", request({}), "Audio[mp3,wav] O'Brien[ob] Video[mp4]"},
        {"named, unknown and repeated", request({"Video", "Nope", "Video"}), "Video[mp4] Nope[] Video[mp4]"},
        {"a name with an apostrophe", request({"O'Brien"}), "O'Brien[ob]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The string is both input and output, so each case works on its own copy and the request
        // is gone after the call.
        std::string xml = c.in;
        ASSERT_EQ(0u, sc->getExtensionForFileType(xml, nullptr));
        EXPECT_EQ(c.out, render(xml));
    }
    // The tag is never closed, so parsing fails: the call returns 1 and leaves the input as it
    // was.
    std::string broken = "<App_FileTypesAndExtensionsReq";
    EXPECT_EQ(1u, sc->getExtensionForFileType(broken, nullptr));
    EXPECT_EQ("<App_FileTypesAndExtensionsReq", broken);
}

TEST_F(SubclientAssociations, content_groups_for_administrators_only) {
    const std::string definition = "<Groups><Group name='it''s'/></Groups>";
    std::string xml = definition;
    // The return value is 0 although user 2 is turned away; the refusal is found in the answer
    // that has replaced the request.
    ASSERT_EQ(0u, sc->setContentGroups(2, xml, nullptr));
    EXPECT_EQ(std::make_pair(static_cast<long long>(EvEvent::kMissingRights), eventText(EvEvent::kMissingRights)),
              outcome(xml));
    EXPECT_EQ(0, queryNumber("SELECT COUNT(*) FROM APP_ContentGroups"));

    // The previous call overwrote the string with its answer, so the request has to be set again.
    xml = definition;
    ASSERT_EQ(0u, sc->setContentGroups(1, xml, nullptr));
    EXPECT_EQ(std::make_pair(0LL, std::string()), outcome(xml));
    // The definition must be stored character for character, including both apostrophes in a row,
    // along with the id of the user.
    EXPECT_EQ(std::vector<std::string>{definition + " 1"},
              queryRows("SELECT definition, userId FROM APP_ContentGroups WHERE modified = 0"));

    // The procedure's own refusal: a general failure in the response.
    xml.clear();
    ASSERT_EQ(0u, sc->setContentGroups(1, xml, nullptr));
    EXPECT_EQ(std::make_pair(static_cast<long long>(EvEvent::kGeneralFailure), eventText(EvEvent::kGeneralFailure)),
              outcome(xml));
}

TEST_F(SubclientAssociations, a_refused_content_group_change_is_rolled_back) {
    // Replaces the procedure with one that first inserts a row and then reports error 7. The row
    // therefore exists when the refusal arrives, and an empty table afterwards can only come from
    // the rollback.
    procedure("AppSetContentGroups", "@userId int, @request nvarchar(max)",
              "INSERT INTO APP_ContentGroups (definition, userId, created, modified) VALUES (@request, @userId, 1, 0)\n"
              "SELECT 7 AS errorCode, N'half done' AS errorMessage");
    std::string xml = "<Groups/>";
    platform::EvLogCapture log(1);
    ASSERT_EQ(0u, sc->setContentGroups(1, xml, nullptr));
    // The caller sees the general failure code, while the procedure's own 7 and its text go to the
    // log.
    EXPECT_EQ(static_cast<long long>(EvEvent::kGeneralFailure), outcome(xml).first);
    EXPECT_TRUE(log.contains("ErrorCode [7] returned from AppSetContentGroups procedure. ErrorMessage[half done]."));
    EXPECT_EQ(0, queryNumber("SELECT COUNT(*) FROM APP_ContentGroups"));

    // In a caller's transaction the change stays the caller's.
    procedure("AppSetContentGroups", "@userId int, @request nvarchar(max)",
              "INSERT INTO APP_ContentGroups (definition, userId, created, modified) VALUES (@request, @userId, 1, 0)\n"
              "SELECT 0 AS errorCode, N'' AS errorMessage");
    DBtran tran;
    ASSERT_EQ(0, tran.startTran());
    xml = "<Groups/>";
    ASSERT_EQ(0u, sc->setContentGroups(1, xml, &tran));
    EXPECT_EQ(0, outcome(xml).first);
    EXPECT_TRUE(tran.isStarted());
    // The change was accepted but is not visible outside the transaction yet; the count turns to 1
    // after the caller commits.
    EXPECT_EQ(0, queryNumber("SELECT COUNT(*) FROM APP_ContentGroups"));
    EXPECT_EQ(0, tran.commitTran());
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM APP_ContentGroups"));
}

// A commit lost to another writer runs the change again from the request,
// its row there once; with no run left the loss is in the response.
TEST_F(SubclientAssociations, a_content_group_change_that_loses_a_conflict_runs_again) {
    // With no rerun allowed, the lost commit is reported as DB_ERR_BUSY and leaves no row. With
    // three allowed, the second run succeeds and leaves exactly one.
    const struct {
        const char* runsAgain;  // [Database] dConflictRetries
        long long outcome;
        int rows;
    } cases[] = {{"0", DB_ERR_BUSY, 0}, {"3", 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.runsAgain);
        sql("DELETE FROM APP_ContentGroups");
        platform::Settings::set("Database", "dConflictRetries", c.runsAgain);
        platform::EvLogCapture log(10);
        std::string xml = "<Groups/>";
        // The first commit alone fails, so a second run, where allowed, gets through.
        krdb::DBfault::failNth(krdb::DBfault::Commit, 1, DB_ERR_BUSY);
        ASSERT_EQ(0u, sc->setContentGroups(1, xml, nullptr));
        krdb::DBfault::reset();
        EXPECT_EQ(c.outcome, outcome(xml).first);
        // Counting by the exact text shows that the rerun worked from the original request,
        // although the same string later carries the answer.
        EXPECT_EQ(c.rows, queryNumber("SELECT COUNT(*) FROM APP_ContentGroups WHERE definition = '<Groups/>'"));
        EXPECT_EQ(c.rows == 1, log.contains("runs again"));
    }
    // The setting is held outside the fixture, so it is taken back here to keep later tests from
    // running with it.
    platform::Settings::unset("Database", "dConflictRetries");
}

}  // namespace
