// The generic stored-procedure call: ExecuteSP composed from registered
// handlers, the reply behind its declaration, failures, the forwards and
// the message id's low 32 bits.
#include "../support/CallersTransaction.h"
#include "../support/TestDatabase.h"

#include "catalog/AdaptersInterfaceDB.h"
#include "catalog/StoredProcedureHandlers.h"
#include "db/layer/DBcodes.h"
#include "db/layer/DBtran.h"
#include "event/EvLog.h"

#include <functional>

namespace {

// Handlers of this test; their bodies are defined per test.
const bool s_modified = catalog::registerStoredProcedureHandler(0x1E5CE865, "TestModifiedFileHandler");
// These registrations run while the program's globals are initialized, before any test starts.
// Each ties a message id to a procedure name, and the result is kept so that a test can check it.
const bool s_echo = catalog::registerStoredProcedureHandler(0x1234, "TestEchoHandler");
// As a signed 32-bit number this id is -16, which is what the handler receives.
const bool s_high = catalog::registerStoredProcedureHandler(0xFFFFFFF0u, "TestHighIdHandler");
// SetUp creates no procedure of this name, so a call with this id passes the registry and fails in
// the database.
const bool s_missing = catalog::registerStoredProcedureHandler(0x4321, "TestHandlerWithoutBody");
const bool s_signIn = catalog::registerStoredProcedureHandler(0x5151, "TestSignInHandler");

const std::string kDecl = "<?xml version='1.0' encoding='utf-8' ?>";

// The registrations above are shared by the whole program, while the procedures they name are
// created anew in each test's database by SetUp.
class StoredProcedureCallsTest : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        // The handlers take the message id as a signed int, so an id with the top bit set reaches
        // them as a negative number.
        const char* params = "@messageId int, @inputXml nvarchar(max)";
        // Echoes the id and the request; the request "empty" answers an empty
        // text, "fail" fails, "write" records the request in APP_GUID first.
        procedure("TestEchoHandler", params,
                  "IF @inputXml = N'fail' THROW 50002, N'handler failed', 1\n"
                  "IF @inputXml = N'empty' SELECT N''\n"
                  "ELSE BEGIN\n"
                  "  IF @inputXml = N'write' INSERT INTO APP_GUID (GUID, name, status) VALUES (N'w', @inputXml, 0)\n"
                  "  SELECT N'<Reply id=\"' + CAST(@messageId AS nvarchar(20)) + N'\">' + @inputXml + N'</Reply>'\n"
                  "END");
        procedure("TestModifiedFileHandler", params,
                  "SELECT N'<Modified id=\"' + CAST(@messageId AS nvarchar(20)) + N'\"/>'");
        procedure("TestHighIdHandler", params, "SELECT N'<High id=\"' + CAST(@messageId AS nvarchar(20)) + N'\"/>'");
        // A sign-in: whatever the request, the reply carries a session token.
        procedure("TestSignInHandler", params,
                  "SELECT N'<DMSContentIndexing_CheckCredentialResp token=\"pw-reply-token\"/>'");
    }
    // Counts the rows that the "write" request leaves behind; called without a transaction, it
    // sees committed rows.
    size_t guidRows() {
        std::list<GUIDNameInfo> all;
        std::string e;
        EXPECT_EQ(0u, facade.getGUIDList("", all, e, nullptr));
        return all.size();
    }
    AdaptersInterfaceDB facade;
};

TEST_F(StoredProcedureCallsTest, registry_keeps_the_first_handler_of_an_id) {
    // A refused registration only returns false, and during initialization nobody would notice, so
    // the results are checked here.
    EXPECT_TRUE(s_modified && s_echo && s_high && s_missing && s_signIn);
    EXPECT_FALSE(catalog::registerStoredProcedureHandler(0x1234, "Other"));
    EXPECT_EQ("TestEchoHandler", catalog::storedProcedureHandlers().at(0x1234));
}

TEST_F(StoredProcedureCallsTest, replies_failures_and_unknown_ids) {
    struct Case {
        const char* what;
        unsigned long id;
        std::string request;
        unsigned rc;
        std::string output;
        std::string err;  // the failure's text; "as passed" on success
    } cases[] = {
        {"reply behind the declaration", 0x1234, "<Req a='it''s'/>", 0,
         kDecl + "<Reply id=\"4660\"><Req a='it''s'/></Reply>", "as passed"},
        {"apostrophe reaches the handler intact", 0x1234, "O'Brien", 0, kDecl + "<Reply id=\"4660\">O'Brien</Reply>",
         "as passed"},
        {"empty answer", 0x1234, "empty", 0, "", "as passed"},
        {"failing handler", 0x1234, "fail", 0xFFFFFFFFu, "", "handler failed"},
        {"unknown id", 0x999, "<Req/>", 0xFFFFFFFFu, "", "No handler for the message id"},
        {"handler without a body", 0x4321, "<Req/>", 0xFFFFFFFFu, "",
         "Could not find stored procedure 'TestHandlerWithoutBody'."},
        {"id above 32 bits", 0x100001234ul, "x", 0, kDecl + "<Reply id=\"4660\">x</Reply>", "as passed"},
        {"id with the top bit", 0xFFFFFFF0ul, "x", 0, kDecl + "<High id=\"-16\"/>", "as passed"},
    };
    // On success err keeps what the caller passed, and on failure the stale output is cleared. The
    // number 4660 in the replies is 0x1234, and 0x100001234 gives the same one because only its
    // low 32 bits count. An empty answer gets no declaration.
    for (const auto& c : cases) {
        std::string out = "stale", err = "as passed";
        EXPECT_EQ(c.rc, facade.executeStoredProcedure(c.id, c.request, out, err, nullptr)) << c.what;
        EXPECT_EQ(c.output, out) << c.what;
        EXPECT_EQ(c.err, err) << c.what;
    }
}

TEST_F(StoredProcedureCallsTest, forwards_give_the_same_answers) {
    using Call = std::function<unsigned(unsigned long, const std::string&, std::string&, std::string&)>;
    Call calls[] = {
        [&](unsigned long id, const std::string& in, std::string& out, std::string& e) {
            return facade.executeStoredProcedure(id, in, out, e, nullptr);
        },
        [&](unsigned long id, const std::string& in, std::string& out, std::string& e) {
            return facade.executeGetStoredProcedure(id, in, out, e, nullptr);
        },
        [&](unsigned long id, const std::string& in, std::string& out, std::string& e) {
            return facade.executeSetStoredProcedure(id, in, out, e, nullptr);
        },
    };
    for (const char* request : {"<Req/>", "fail", "empty"}) {
        // The first function's answer is the reference for the others. Both error texts start as
        // "e", so they match when a successful call leaves them alone, while "stale" has to be
        // replaced by each call.
        std::string first, firstErr = "e";
        unsigned firstRc = calls[0](0x1234, request, first, firstErr);
        for (auto& call : calls) {
            std::string out = "stale", e = "e";
            EXPECT_EQ(firstRc, call(0x1234, request, out, e)) << request;
            EXPECT_EQ(first, out) << request;
            EXPECT_EQ(firstErr, e) << request;
        }
    }
    std::string out, err;
    // This forward takes no message id and supplies its own: 509405285 is 0x1E5CE865, the id
    // registered for TestModifiedFileHandler.
    EXPECT_EQ(0u, facade.getModifiedFileList("anything", out, err, nullptr));
    EXPECT_EQ(kDecl + "<Modified id=\"509405285\"/>", out);
}

TEST_F(StoredProcedureCallsTest, start_and_commit_failures) {
    std::string out = "as passed", err;
    krdb::DBfault::failNth(krdb::DBfault::Start, 1, 2000099, "injected start failure");
    EXPECT_EQ(2000099u, facade.executeStoredProcedure(0x1234, "x", out, err, nullptr));
    // The handler never ran, so the output is left as it was, unlike a failing handler, which
    // clears it.
    EXPECT_EQ("as passed", out);
    EXPECT_NE(std::string::npos, err.find("Error starting transaction")) << err;

    // Cleared so that the next check cannot find the text of the start failure.
    err.clear();
    // The request writes nothing, yet the call still commits its own transaction. By then the
    // reply has been read, which is why it survives the failure.
    krdb::DBfault::failNth(krdb::DBfault::Commit, 1, 2000098, "injected commit failure");
    EXPECT_EQ(2000098u, facade.executeStoredProcedure(0x1234, "x", out, err, nullptr));
    EXPECT_EQ(kDecl + "<Reply id=\"4660\">x</Reply>", out) << "the reply is kept";
    EXPECT_NE(std::string::npos, err.find("Error committing transaction")) << err;
}

TEST_F(StoredProcedureCallsTest, own_transaction_commits_caller_transaction_does_not) {
    std::string out, err;
    // The "write" request is used because its insert shows whether the call committed the caller's
    // transaction.
    expectCallersTransactionKept(path(), {
        {"executeStoredProcedure", [&](DBtran* t) { return facade.executeStoredProcedure(0x1234, "write", out, err, t); }},
    });
    EXPECT_EQ(0u, facade.executeStoredProcedure(0x1234, "write", out, err, nullptr));
    // Each successful "write" adds one row, so a total of 1 means only the call with its own
    // transaction left something behind.
    EXPECT_EQ(1u, guidRows());
}

}  // namespace

// Requests and replies are traced at level 7 as XML; at the highest level no
// secret of either reaches the log: the undeclared attributes and elements
// of a request whose names say they hold one, nor the sign-in reply's token.
TEST_F(StoredProcedureCallsTest, secrets_of_requests_and_sign_in_replies_never_reach_the_log) {
    // Each secret value starts with "pw-", as does the token in the reply, so a single search
    // finds any of them. The names vary in case, some secrets sit in nested elements, and
    // "pw-elem-3" is in a plain element inside one called credentials.
    const std::string request =
        "<DMSContentIndexing_CheckCredentialReq username='operator' Password='pw-attr-1' pwd='pw-attr-2'"
        " passwd='pw-attr-3' clientSecret='pw-attr-4' authToken='pw-attr-5' apiKey='pw-attr-6'"
        " Credential='pw-attr-7'><PASSWORD>pw-elem-1</PASSWORD><auth><ApiKey>pw-elem-2</ApiKey></auth>"
        "<credentials><user>pw-elem-3</user></credentials><comment>kept</comment>"
        "</DMSContentIndexing_CheckCredentialReq>";
    // Level 10 is above the 7 at which requests and replies are traced, so their lines are
    // captured.
    platform::EvLogCapture log(10);
    std::string out, err;
    ASSERT_EQ(0u, facade.executeStoredProcedure(0x5151, request, out, err, nullptr)) << err;
    ASSERT_NE(std::string::npos, out.find("pw-reply-token")) << "the caller gets the token";
    // The request was sent with single quotes and appears here with double ones: the log shows XML
    // written anew, not the raw text.
    EXPECT_TRUE(log.contains("input xml = [<DMSContentIndexing_CheckCredentialReq username=\"operator\""));
    // Content without a secret name must still be logged, so dropping the whole request would not
    // pass.
    EXPECT_TRUE(log.contains("<comment>kept</comment>"));
    EXPECT_TRUE(log.contains("output xml = [<DMSContentIndexing_CheckCredentialResp token=\"******\"/>]"));
    // Looks through all captured lines, not only the two XML traces, since a secret could also
    // turn up in another message.
    for (const platform::EvLogLine& l : log.lines()) EXPECT_EQ(std::string::npos, l.text.find("pw-")) << l.text;
}
