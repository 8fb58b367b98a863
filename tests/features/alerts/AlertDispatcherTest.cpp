// The console's alert and advisory requests through controlALertsSystem on
// the factory's facade object, the advisory facade methods, the alert and
// advisory procedure records and the loading of the audit library, on a
// real embedded database.
#include "../../support/TestDatabase.h"
#include "../../modules/AuditProbe.h"

#include "catalog/AdaptersInterfaceDB.h"
#include "db/layer/DBtran.h"
#include "event/EvLog.h"
#include "features/alerts/AlertHandlers.h"
#include "foundation/SprocWrapper.h"
#include "util/CZuLibrary.h"
#include "util/Settings.h"
#include "xmlmsg/Messages.h"

#include "Db/Proc/EntityIdToNameConverter.h"
#include "Db/Proc/br_NTAdvisoriesList.h"
#include "Db/Proc/br_NTAdvisoryClear.h"
#include "Db/Proc/br_NTAdvisorySyncClient.h"
#include "Db/Proc/br_NTAdvisorySyncSource.h"
#include "Db/Proc/br_NTAdvisoryTypeList.h"
#include "Db/Proc/br_NTAdvisoryTypeUpdate.h"
#include "Db/Proc/br_NTAlertCreate.h"
#include "Db/Proc/br_NTAlertDelete.h"
#include "Db/Proc/br_NTAlertDetail.h"
#include "Db/Proc/br_NTAlertSRMList.h"
#include "Db/Proc/br_NTAlertStaticInfo.h"
#include "Db/Proc/br_NTMsgTemplatesForAlert.h"
#include "Db/Proc/br_NTalertList.h"
#include "Db/Proc/br_ntAlertModify.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

// Sends console requests through controlALertsSystem and checks result code, reply text and what
// stays in the database when the facade runs its own transaction or is given the caller's. The
// same advisory procedures are then reached through the facade's typed methods, which return the
// procedure's code and put its message in err. Further tests read the static data of the procedure
// records and run the alert store directly, with the values sent as typed inputs or as a text
// clause. The last fixture needs no database: it puts libraries into a private directory and
// watches how the audit loader finds, keeps or retries the entry point.
extern "C" void* getLibraryInterface(int code);

namespace {

// Stands in front of a reply that a procedure filled. Requests passed through untouched and empty
// replies do not get it.
const std::string kDeclaration = "<?xml version='1.0' encoding='utf-8' ?>";

// Starts a test with three advisory types, of which type 2 is disabled and type 3 belongs to agent
// type 22, and three open advisories. The tests count on the advisories having ids 1 to 3 in the
// order of insertion.
class AlertDispatcher : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        facade.reset(static_cast<AdaptersInterface*>(getLibraryInterface(1)));
        sql("INSERT INTO NTadvisoryType (id, appTypeId, name, enabled) VALUES (1, 33, 'Low space', 1), "
            "(2, 33, 'Old agent', 0), (3, 22, 'No backup', 1)");
        sql("INSERT INTO NTadvisory (clientId, appTypeId, advisoryTypeId, message, cleared, source) VALUES "
            "(5, 33, 1, 'disk C', 0, 1), (5, 33, 2, 'v10', 0, 1), (6, 33, 1, 'disk D', 0, 1)");
    }
    // Without tran the facade starts and ends a transaction itself; with one, it leaves the ending
    // to the caller. tran is a bare void pointer, so the compiler does not notice if something
    // other than a DBtran is passed.
    unsigned int control(unsigned long msgType, std::string& xml, void* tran = nullptr, unsigned long localId = 7,
                         unsigned long userId = 9) {
        return facade->controlALertsSystem(2, localId, userId, msgType, xml, err, tran);
    }
    std::unique_ptr<AdaptersInterface> facade;
    std::string err;
};

TEST_F(AlertDispatcher, message_types_reach_their_handler_and_commit_only_on_success) {
    // The cases share one database, and their order matters: the first expects type 2 still
    // disabled, and the second enables it and commits.
    const struct {
        const char* what;
        unsigned long msgType;
        const char* request;
        unsigned int result;
        const char* replyHas;  // null: the reply equals the request
        // True where the request gets as far as the commit. For such a case a failing commit
        // replaces the handler's result, while the unreadable request keeps 0xB0002 because it
        // does not get that far.
        bool commits;
    } cases[] = {
        {"advisory types of agent type 33", 0x10003F6,
         "<KRGui_AlertSRMAdvisoryTypeListReq appTypeId=\"33\" enabledOnly=\"0\"/>", 0,
         "<advisoryTypes id=\"2\" appTypeId=\"33\" name=\"Old agent\" enabled=\"0\"/>", true},
        {"advisory type update", 0x10003F8,
         "<KRGui_AlertSRMAdvisoryTypeUpdateReq><advisoryTypes id=\"2\" enabled=\"1\"/>"
         "</KRGui_AlertSRMAdvisoryTypeUpdateReq>",
         0, "<KRGui_AlertResponse errorCode=\"0\" errorMessage=\"\"/>", true},
        {"advisories of client 5", 0x10003F9,
         "<KRGui_AlertSRMAdvisoryListReq clientId=\"5\" appTypeId=\"33\" advisoryRequest=\"all\" recurse=\"1\"/>", 0,
         "message=\"v10\"", true},
        {"advisory clear", 0x10003FB,
         "<KRGui_AlertSRMAdvisoryClearReq><advisories id=\"1\"/></KRGui_AlertSRMAdvisoryClearReq>", 0,
         "errorCode=\"0\"", true},
        {"a reply id between the requests", 0x10003EA, "<anything at=\"all\"/>", 0, nullptr, true},
        {"the reply id after the last request", 0x1000400, "not even XML", 0, nullptr, true},
        {"an unreadable advisory list request", 0x10003F9, "<KRGui_AlertSRMAdvisoryListReq", 0xB0002, nullptr, false},
    };
    for (const auto& c : cases) {
        for (bool failCommit : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (failCommit ? ", commit failing" : ""));
            // A planned fault stays pending if the request ends before the commit, as the
            // unreadable one does, so each round starts from none.
            krdb::DBfault::reset();
            if (failCommit) krdb::DBfault::failNth(krdb::DBfault::Commit, 1, 2000077);
            std::string xml = c.request;
            err.clear();
            const unsigned int rc = control(c.msgType, xml);
            // The handler has succeeded in these cases, yet the caller gets 2000077 because its
            // work was not kept. The reply checks below are the same in both rounds: the text is
            // already written when the commit fails.
            EXPECT_EQ(failCommit && c.commits ? 2000077u : c.result, rc) << err;
            if (!c.replyHas)
                EXPECT_EQ(c.request, xml);
            else {
                EXPECT_EQ(0u, xml.find(kDeclaration)) << xml;
                EXPECT_NE(std::string::npos, xml.find(c.replyHas)) << xml;
            }
        }
    }
    // The last round is the unreadable request, and err was cleared just before it, so this text
    // is its own.
    EXPECT_EQ("XML Message unserilization failed", err);
}

TEST_F(AlertDispatcher, an_own_transaction_keeps_the_handlers_work_only_when_the_request_succeeds) {
    // The update's procedure runs, then reading its answer fails: nothing stays.
    krdb::DBfault::failNth(krdb::DBfault::Xml, 1);
    std::string xml =
        "<KRGui_AlertSRMAdvisoryTypeUpdateReq><advisoryTypes id=\"2\"/></KRGui_AlertSRMAdvisoryTypeUpdateReq>";
    // The result is -1 seen as an unsigned number. The request text is emptied too, so a caller
    // cannot mistake it for a reply.
    EXPECT_EQ(0xFFFFFFFFu, control(0x10003F8, xml));
    EXPECT_EQ("", xml);
    // The procedure had already enabled the type inside the transaction; the 0 shows that this was
    // rolled back.
    EXPECT_EQ(0, queryNumber("SELECT enabled FROM NTadvisoryType WHERE id = 2"));
    // The same request succeeding is committed.
    xml = "<KRGui_AlertSRMAdvisoryTypeUpdateReq><advisoryTypes id=\"2\"/></KRGui_AlertSRMAdvisoryTypeUpdateReq>";
    EXPECT_EQ(0u, control(0x10003F8, xml)) << err;
    // Proves that the failing run above had something to undo. The entry names no enabled value,
    // and the type ends up enabled.
    EXPECT_EQ(1, queryNumber("SELECT enabled FROM NTadvisoryType WHERE id = 2"));
}

TEST_F(AlertDispatcher, a_failing_start_returns_its_code_and_runs_no_handler) {
    // The failure hits before the dispatcher has chosen a handler, so the request text and the
    // advisory must both be as they were.
    krdb::DBfault::failNth(krdb::DBfault::Start, 1, 2000055);
    std::string xml = "<KRGui_AlertSRMAdvisoryClearReq><advisories id=\"1\"/></KRGui_AlertSRMAdvisoryClearReq>";
    const std::string request = xml;
    EXPECT_EQ(2000055u, control(0x10003FB, xml));
    EXPECT_EQ(request, xml);
    EXPECT_NE(std::string::npos, err.find("Error starting transaction")) << err;
    EXPECT_EQ(0, queryNumber("SELECT cleared FROM NTadvisory WHERE id = 1"));
}

TEST_F(AlertDispatcher, a_callers_transaction_reaches_the_handler_and_is_left_open) {
    DBtran tran;
    ASSERT_EQ(0, tran.startTran());
    std::string xml = "<KRGui_AlertSRMAdvisoryClearReq><advisories id=\"1\"/><advisories id=\"3\"/>"
                      "</KRGui_AlertSRMAdvisoryClearReq>";
    // Clears advisories 1 and 3 inside the caller's transaction. A commit by the facade would make
    // the count on the other connection 2 instead of 0.
    ASSERT_EQ(0u, control(0x10003FB, xml, &tran)) << err;
    EXPECT_TRUE(tran.isStarted());
    // Not committed: another connection still sees the advisories uncleared.
    EXPECT_EQ(0, queryNumber("SELECT COUNT(*) FROM NTadvisory WHERE cleared = 1"));
    // The caller's transaction sees its own work, including a failing request's.
    xml = "<KRGui_AlertSRMAdvisoryListReq clientId=\"6\" appTypeId=\"0\" advisoryRequest=\"\" recurse=\"0\"/>";
    // Advisory 3 is client 6's disk D. It is missing from this list although the clear is not
    // committed, so the second request ran in the same transaction.
    ASSERT_EQ(0u, control(0x10003F9, xml, &tran)) << err;
    EXPECT_EQ(std::string::npos, xml.find("disk D")) << xml;
    EXPECT_TRUE(tran.isStarted());
    // The rollback still undoes both clears, which it could not do if the facade had ended the
    // transaction on its own.
    ASSERT_EQ(0, tran.rollbackTran());
    EXPECT_EQ(0, queryNumber("SELECT COUNT(*) FROM NTadvisory WHERE cleared = 1"));
}

TEST_F(AlertDispatcher, request_and_reply_traces_show_password_fields_only_masked) {
    platform::EvLogCapture log(10);
    std::string xml = "<Common_UserPassword userName=\"ann\" password=\"pw-in-clear-9\"/>";
    // This message type has no handler and leaves the text alone, so the password field is in both
    // the received and the sent trace.
    ASSERT_EQ(0u, control(0x10003EA, xml));
    EXPECT_TRUE(log.contains("XML Message received from GUI : ", "AdaptersInterfaceDB::controlALertsSystem"));
    EXPECT_TRUE(log.contains("XML Message send to GUI : "));
    EXPECT_TRUE(log.contains("******"));
    EXPECT_FALSE(log.contains("pw-in-clear-9"));
}

TEST_F(AlertDispatcher, advisory_requests_pass_their_values_to_the_procedures) {
    // The type update and the clear take the request text as it came; an
    // unknown type refuses the whole update.
    std::string xml = "<KRGui_AlertSRMAdvisoryTypeUpdateReq><advisoryTypes id=\"1\" enabled=\"0\"/>"
                      "<advisoryTypes id=\"99\"/></KRGui_AlertSRMAdvisoryTypeUpdateReq>";
    // The call returns 0 and the refusal is in the reply's errorCode, so a caller has to look at
    // both. Type 1 comes before the unknown 99 in the request and still keeps its old value.
    ASSERT_EQ(0u, control(0x10003F8, xml)) << err;
    EXPECT_NE(std::string::npos, xml.find("errorCode=\"2\" errorMessage=\"Unknown advisory type [99]\"")) << xml;
    EXPECT_EQ(1, queryNumber("SELECT enabled FROM NTadvisoryType WHERE id = 1"));
    // Agent type 0 lists every type; the enabled-only flag (field 2) filters.
    xml = "<KRGui_AlertSRMAdvisoryTypeListReq appTypeId=\"0\" enabledOnly=\"1\"/>";
    ASSERT_EQ(0u, control(0x10003F6, xml)) << err;
    // No backup belongs to agent type 22 and the other two types to 33, so finding it shows that
    // agent type 0 does not filter.
    EXPECT_NE(std::string::npos, xml.find("name=\"No backup\"")) << xml;
    EXPECT_EQ(std::string::npos, xml.find("name=\"Old agent\"")) << xml;
    // An unreadable type-list request is refused with its own line.
    platform::EvLogCapture log(10);
    // The log capture starts after the readable requests, so the line checked below comes from
    // this one.
    xml = "<KRGui_AlertSRMAdvisoryTypeUpdateReq><open>";
    EXPECT_EQ(0xB0002u, control(0x10003F8, xml));
    EXPECT_TRUE(log.contains("unserializing [KRGui::AlertSRMAdvisoryTypeUpdateReq]. InputString [", "UpdateAdvisoryTypes"));
}

// ---- the facade's advisory methods

TEST_F(AlertDispatcher, advisory_control_and_synchronisation_answer_the_procedures_code_and_message) {
    KRGui::SyncSRMClientAdvisories clients;
    ASSERT_EQ(0, clients.unserialize("<KRGui_SyncSRMClientAdvisories><advisories clientId=\"8\" appTypeId=\"33\" "
                                     "advisoryTypeId=\"1\" message=\"disk E\"/></KRGui_SyncSRMClientAdvisories>"));
    // Old text is left in err on purpose to show that success overwrites it rather than leaving it
    // alone.
    err = "left from before";
    EXPECT_EQ(0u, facade->syncSRMClientAdvisories(clients, err));
    EXPECT_EQ("", err) << "an empty errorMessage empties err";
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM NTadvisory WHERE clientId = 8 AND source = 1"));

    KRGui::SyncSRMSourceAdvisories sources;
    // Type 77 does not exist. The procedure's errorCode 2 becomes the return value and its
    // errorMessage the text in err, unlike the console path, which returns 0 and leaves both in
    // the reply.
    ASSERT_EQ(0, sources.unserialize("<KRGui_SyncSRMSourceAdvisories><advisories clientId=\"8\" appTypeId=\"33\" "
                                     "advisoryTypeId=\"77\"/></KRGui_SyncSRMSourceAdvisories>"));
    EXPECT_EQ(2u, facade->syncSRMSourceAdvisories(sources, err));
    EXPECT_EQ("Unknown advisory type [77]", err);

    // Control runs the client synchronisation procedure too.
    KRGui::ControlSRMAdvisories control;
    // A clientId that is not a number is refused by the procedure, not by the facade, and comes
    // back as its code 1.
    ASSERT_EQ(0, control.unserialize("<KRGui_ControlSRMAdvisories><advisories clientId=\"x\" appTypeId=\"33\" "
                                     "advisoryTypeId=\"1\"/></KRGui_ControlSRMAdvisories>"));
    EXPECT_EQ(1u, facade->controlAdvisories(control, err));
    EXPECT_EQ("An advisory names no client or agent type", err);

    // A failing procedure: its code, with the failure's text.
    krdb::DBfault::failNth(krdb::DBfault::Open, 1);
    err = "kept";
    EXPECT_EQ(0xFFFFFFFFu, facade->controlAdvisories(control, err));
    // The injected text names the procedure being opened, which shows that control goes through
    // the client synchronisation.
    EXPECT_EQ("injected failure opening br_NTAdvisorySyncClient", err);
}

TEST_F(AlertDispatcher, an_unreadable_procedure_answer_gives_the_parse_code_and_unserialize_error) {
    procedure("br_NTAdvisorySyncClient", "@a int, @b int, @request nvarchar(max)",
              "SELECT N'<KRGui_AlertResponse errorCode=' AS x");
    // This answer is well-formed but has another root element, whereas the one above breaks off in
    // the middle. The codes differ, a tag error here and a parse error there, but err gets the
    // same text.
    procedure("br_NTAdvisoryTypeList", "@a int, @b int, @c int", "SELECT N'<KRGui_GenericResp/>' AS x");
    KRGui::ControlSRMAdvisories control;
    EXPECT_EQ(static_cast<unsigned int>(xmlmsg::XMLMSG_E_PARSE), facade->controlAdvisories(control, err));
    EXPECT_EQ("Unserialize Error", err);
    KRGui::AlertSRMAdvisoryTypeListReq req;
    KRGui::AlertSRMAdvisoryTypeListResp resp;
    err.clear();
    EXPECT_EQ(static_cast<unsigned int>(xmlmsg::XMLMSG_E_TAG), facade->getSRMAdvisoryTypes(req, resp, err));
    EXPECT_EQ("Unserialize Error", err);
}

TEST_F(AlertDispatcher, advisory_types_through_the_facade_pass_0_where_the_console_passes_its_local_id) {
    // A stand-in body that answers the first parameter it received.
    procedure("br_NTAdvisoryTypeList", "@localId int, @appTypeId int, @flag int",
              "SELECT N'<KRGui_AlertSRMAdvisoryTypeListResp localId=\"' + CAST(@localId AS nvarchar(12)) + "
              "N'\" appTypeId=\"' + CAST(@appTypeId AS nvarchar(12)) + N'\" flag=\"' + CAST(@flag AS nvarchar(12)) "
              "+ N'\"/>' AS x");
    // The body set above writes the three parameters it receives into its reply, so the reply
    // shows what each path passed.
    KRGui::AlertSRMAdvisoryTypeListReq req;
    ASSERT_EQ(0, req.unserialize("<KRGui_AlertSRMAdvisoryTypeListReq appTypeId=\"33\" enabledOnly=\"4\"/>"));
    KRGui::AlertSRMAdvisoryTypeListResp resp;
    err = "old";
    ASSERT_EQ(0u, facade->getSRMAdvisoryTypes(req, resp, err));
    EXPECT_EQ("", err);
    std::string text;
    ASSERT_EQ(0, resp.serialize(text));
    // The flag arrives as 4, so the request's value is handed on as it is and not reduced to 0 or
    // 1.
    EXPECT_NE(std::string::npos, text.find("localId=\"0\" appTypeId=\"33\" flag=\"4\"")) << text;
    std::string xml;
    // Sends the same request through the console path with local id 41. That number is now the
    // first parameter, where the typed method passed 0; the other two are equal.
    ASSERT_EQ(0, req.serialize(xml));
    ASSERT_EQ(0u, control(0x10003F6, xml, nullptr, 41)) << err;
    EXPECT_EQ(kDeclaration + "<KRGui_AlertSRMAdvisoryTypeListResp localId=\"41\" appTypeId=\"33\" flag=\"4\"/>", xml);
}

// ---- the procedure records

struct Record {
    // record fills these by position, and the expected rows in the test use the same order. A
    // field moved or added here has to be moved or added in both places.
    std::string dbName, label, version, format, columns, schema, clause;
};

// The statics of binding X and the values clause its text path writes.
template <class X, class... A>
Record record(A... args) {
    // The binding gets no transaction and nothing is executed; setValues and getValuesClause just
    // build text.
    X b(nullptr);
    b.setValues(args...);
    return {X::declaration().dbName, X::declaration().label(), X::declaration().version,
            X::declaration().paramFormat(), X::declaration().columnList(), X::declaration().schemaText(),
            b.getValuesClause()};
}

class AlertProcedureRecords : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        // b_newDBBase is a static shared by later tests, so its value is saved here and put back
        // in TearDown, also when a test fails.
        m_saved = DBtable::b_newDBBase;
    }
    void TearDown() override {
        DBtable::b_newDBBase = m_saved;
        TestDatabase::TearDown();
    }
    int m_saved = 1;
};

TEST_F(AlertProcedureRecords, each_runs_its_name_with_its_version_and_values_clause) {
    // 0 selects the path that writes the values into the statement as text, which is the one whose
    // clause is compared.
    DBtable::b_newDBBase = 0;
    // The quote shows the doubling needed inside an SQL literal: O'Brien must come out as O''Brien
    // within its quotes.
    const char* q = "O'Brien";
    // Each row pairs a binding built from sample values with what it must give. The format decides
    // the quoting: a %d value stands bare, '%s' is quoted, and N'%s' also gets the prefix, so an
    // empty string there becomes N''. The converter is the one row with a column and a schema,
    // output and s|.
    const struct {
        Record got;
        Record want;
    } cases[] = {
        {record<Br_NTalertList>(1, 2, 3, -4),
         {"br_NTalertList", "Procedure Br_NTalertList", "00010027001200100000", "%d,%d,%d,%d", "", "", "1,2,3,-4"}},
        {record<Br_NTAlertStaticInfo>(1, 2, 3, 4),
         {"br_NTAlertStaticInfo", "Procedure Br_NTAlertStaticInfo", "00010030006400160000", "%d,%d,%d,%d", "", "",
          "1,2,3,4"}},
        {record<Br_NTMsgTemplatesForAlert>(1, 2, 3, q),
         {"br_NTMsgTemplatesForAlert", "Procedure Br_NTMsgTemplatesForAlert", "00010009007000020000",
          "%d,%d,%d,'%s'", "", "", "1,2,3,'O''Brien'"}},
        {record<Br_NTAlertDetail>(9, 8, 7),
         {"br_NTAlertDetail", "Procedure Br_NTAlertDetail", "00010050003200180000", "%d,%d,%d", "", "", "9,8,7"}},
        {record<EntityIdToNameConverter>(q),
         {"EntityIdToNameConverter", "Procedure EntityIdToNameConverter", "00010054000200060000", "'%s'", "output",
          "s|", "'O''Brien'"}},
        {record<Br_NTAlertCreate>(1, 2, q, ""),
         {"br_NTAlertCreate", "Procedure Br_NTAlertCreate", "00010070001200190000", "%d,%d,N'%s',N'%s'", "", "",
          "1,2,N'O''Brien',N''"}},
        {record<Br_ntAlertModify>(1, 2, "", q),
         {"br_ntAlertModify", "Procedure Br_ntAlertModify", "00010072001200210000", "%d,%d,N'%s',N'%s'", "", "",
          "1,2,N'',N'O''Brien'"}},
        {record<Br_NTAlertDelete>(1, 2, 3),
         {"br_NTAlertDelete", "Procedure Br_NTAlertDelete", "00010022003200070000", "%d,%d,%d", "", "", "1,2,3"}},
        {record<Br_NTAlertSRMList>(1, 2, 3, 4),
         {"br_NTAlertSRMList", "Procedure Br_NTAlertSRMList", "00010008005000020000", "%d,%d,%d,%d", "", "",
          "1,2,3,4"}},
        {record<Br_NTAdvisoryTypeList>(0, 33, 1),
         {"br_NTAdvisoryTypeList", "Procedure Br_NTAdvisoryTypeList", "00010003021000020000", "%d,%d,%d", "", "",
          "0,33,1"}},
        {record<Br_NTAdvisoriesList>(1, 2, 3, q, 1),
         {"br_NTAdvisoriesList", "Procedure Br_NTAdvisoriesList", "00010007021000020000", "%d,%d,%d,N'%s',%d", "",
          "", "1,2,3,N'O''Brien',1"}},
        {record<Br_NTAdvisoryTypeUpdate>(1, 2, q),
         {"br_NTAdvisoryTypeUpdate", "Procedure Br_NTAdvisoryTypeUpdate", "00010005006000010000", "%d,%d,'%s'", "",
          "", "1,2,'O''Brien'"}},
        {record<Br_NTAdvisoryClear>(1, 2, q),
         {"br_NTAdvisoryClear", "Procedure Br_NTAdvisoryClear", "00010005006000010000", "%d,%d,'%s'", "", "",
          "1,2,'O''Brien'"}},
        {record<Br_NTAdvisorySyncClient>(-10, 0, q),
         {"br_NTAdvisorySyncClient", "Procedure Br_NTAdvisorySyncClient", "00010006006000010000", "%d,%d,'%s'", "",
          "", "-10,0,'O''Brien'"}},
        {record<Br_NTAdvisorySyncSource>(-10, 0, q),
         {"br_NTAdvisorySyncSource", "Procedure Br_NTAdvisorySyncSource", "00010005006000010000", "%d,%d,'%s'", "",
          "", "-10,0,'O''Brien'"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want.dbName);
        // dbName and label are compared separately because they can differ in case: br_NTalertList
        // is run under the label Procedure Br_NTalertList.
        EXPECT_EQ(c.want.dbName, c.got.dbName);
        EXPECT_EQ(c.want.label, c.got.label);
        EXPECT_EQ(c.want.version, c.got.version);
        EXPECT_EQ(c.want.format, c.got.format);
        EXPECT_EQ(c.want.columns, c.got.columns);
        EXPECT_EQ(c.want.schema, c.got.schema);
        EXPECT_EQ(c.want.clause, c.got.clause);
    }
}

TEST_F(AlertProcedureRecords, a_quote_in_an_alert_name_reaches_the_store_whole_on_both_paths) {
    // The value 1 sends the parameters as typed inputs, and 0 writes them into the statement text.
    // A quote has to survive both, though just the second needs it doubled.
    for (int typed : {1, 0}) {
        SCOPED_TRACE(typed ? "typed inputs" : "values clause");
        DBtable::b_newDBBase = typed;
        // Empties the rules so that the count at the end of each pass sees this pass's alert
        // alone.
        sql("DELETE FROM NTnotificationRule");
        const std::string name = typed ? "O'Brien's 100%" : "d'Arc";
        const std::string request =
            "<KRGui_AlertCreateReq ownerId=\"4\"><alertDetail><alert><alert name=\"" + name +
            "\"/></alert></alertDetail></KRGui_AlertCreateReq>";
        SprocWrapper<Br_NTAlertCreate, Br_NTAlertCreate_t> p("test", nullptr);
        p.getCursor()->setValues(4, 7, request.c_str(), "<KRGui_OrvaneTreeNode/>");
        std::string answer;
        ASSERT_EQ(0, p.getXMLFromCursor(answer, nullptr, false, true)) << p.getErrorString();
        EXPECT_NE(std::string::npos, answer.find("<KRGui_AlertCreateResp alertId=\"")) << answer;
        // The quotes are doubled here because this is a literal in the test's own query; the
        // stored name has single ones. notifOwner 4 comes from the request's ownerId.
        EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM NTnotificationRule WHERE notificationName = '" +
                                 std::string(typed ? "O''Brien''s 100%" : "d''Arc") + "' AND notifOwner = 4"));
    }
}

TEST_F(AlertProcedureRecords, an_empty_answer_leaves_the_reply_empty_without_declaration) {
    // The procedure runs without error but gives no row. The request text must then be replaced by
    // an empty reply, not left standing and not turned into a bare declaration.
    procedure("br_NTAdvisoryClear", "@a int, @b int, @c nvarchar(max)", "SELECT N'' AS x WHERE 1 = 0");
    std::unique_ptr<AdaptersInterface> facade(static_cast<AdaptersInterface*>(getLibraryInterface(1)));
    std::string xml = "<KRGui_AlertSRMAdvisoryClearReq/>";
    std::string err;
    EXPECT_EQ(0u, facade->controlALertsSystem(2, 7, 9, 0x10003FB, xml, err, nullptr)) << err;
    EXPECT_EQ("", xml);
}

// The answer of procedure X run with the given parameters on no transaction.
template <class X, class... A>
std::string answerOf(A... args) {
    // SprocWrapper also needs the binding's row type. It is worked out from what getDataPtr
    // returns, without creating an object, so callers name just X.
    SprocWrapper<X, typename std::remove_pointer<decltype(std::declval<X>().getDataPtr())>::type> p("test", nullptr);
    p.getCursor()->setValues(args...);
    std::string answer;
    // Has to be EXPECT: the ASSERT macros return without a value, which does not compile in a
    // function returning a string. After a failure the caller goes on with whatever answer holds.
    EXPECT_EQ(0, p.getXMLFromCursor(answer, nullptr, false, false)) << p.getErrorString();
    return answer;
}

TEST_F(AlertProcedureRecords, the_alert_store_keeps_created_alerts_until_they_are_deleted) {
    sql("INSERT INTO APP_Client (id, name) VALUES (5, 'alpha & co')");
    const std::string request = "<KRGui_AlertCreateReq ownerId=\"4\"><alertDetail description=\"d\"><alert><alert "
                                "name=\"Disk\"/></alert></alertDetail></KRGui_AlertCreateReq>";
    // Client 5 is in the client table and 77 is not, so the same tree serves for a name that is
    // found and one that is not.
    const std::string tree = "<KRGui_OrvaneTreeNode><entity clientId=\"5\"/><entity clientId=\"77\"/></KRGui_OrvaneTreeNode>";
    const std::string created = answerOf<Br_NTAlertCreate>(4, 7, request.c_str(), tree.c_str());
    const long long id = queryNumber("SELECT id FROM NTnotificationRule WHERE notificationName = 'Disk'");
    // The id comes from the table and is then compared with the one in the answer, so the two are
    // checked against each other.
    ASSERT_GT(id, 0) << created;
    EXPECT_EQ("<KRGui_AlertCreateResp alertId=\"" + std::to_string(id) + "\"/>", created);
    // A second alert of the same name is refused.
    EXPECT_EQ("<KRGui_GenericResp errorCode=\"2\" errorMessage=\"An alert named [Disk] already exists\"/>",
              answerOf<Br_NTAlertCreate>(4, 7, request.c_str(), ""));

    // The detail: the stored request's detail with the id and the tree put in.
    EXPECT_EQ("<KRGui_AlertDetailResp><alertDetail description=\"d\" xmlEntityList=\"" +
                  std::string("&lt;KRGui_OrvaneTreeNode>&lt;entity clientId=&quot;5&quot;/>&lt;entity "
                              "clientId=&quot;77&quot;/>&lt;/KRGui_OrvaneTreeNode>") +
                  "\"><alert><alert name=\"Disk\" id=\"" + std::to_string(id) +
                  "\"/></alert></alertDetail></KRGui_AlertDetailResp>",
              answerOf<Br_NTAlertDetail>(9, static_cast<int>(id), 7));
    // An alert that does not exist still gets a detail answer, recognisable by the id 0, not an
    // error code.
    EXPECT_NE(std::string::npos, answerOf<Br_NTAlertDetail>(9, 999, 7).find("<alert id=\"0\""));

    // The converter names the clients it knows.
    EXPECT_EQ("<KRGui_OrvaneTreeNode><entity clientId=\"5\" clientName=\"alpha &amp; co\"/><entity "
              "clientId=\"77\"/></KRGui_OrvaneTreeNode>",
              answerOf<EntityIdToNameConverter>(tree.c_str()));

    // Modify: stored; without entities the warning 0x4A0004AA.
    const std::string modify = "<KRGui_AlertModifyReq userId=\"9\"><alertDetail><alert><alert id=\"" +
                               std::to_string(id) + "\" name=\"Disk 2\"/></alert></alertDetail></KRGui_AlertModifyReq>";
    // The code is the warning's id in decimal: 0x4A000000 is 1241513984, and 0x4AA adds 1194.
    EXPECT_EQ("<KRGui_GenericResp errorCode=\"1241515178\" errorMessage=\"The alert applies to no entity\"/>",
              answerOf<Br_ntAlertModify>(9, 7, modify.c_str(), ""));
    // Despite the nonzero code the new name is in the table. A caller must not treat this warning
    // as a refused change.
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM NTnotificationRule WHERE notificationName = 'Disk 2'"));
    EXPECT_EQ("<KRGui_GenericResp errorCode=\"0\" errorMessage=\"\"/>",
              answerOf<Br_ntAlertModify>(9, 7, modify.c_str(), tree.c_str()));
    // A request that names no alert is refused with code 1, apart from the warning above.
    EXPECT_NE(std::string::npos, answerOf<Br_ntAlertModify>(9, 7, "<KRGui_AlertModifyReq/>", "").find("errorCode=\"1\""));

    // The list, then delete: gone, and a second delete is refused.
    EXPECT_NE(std::string::npos, answerOf<Br_NTalertList>(0, 7, 0, 0).find("name=\"Disk 2\" ownerId=\"4\""));
    EXPECT_EQ("<KRGui_GenericResp errorCode=\"0\" errorMessage=\"\"/>",
              answerOf<Br_NTAlertDelete>(9, static_cast<int>(id), 7));
    // Counts cannot be negative, so a sum of 0 means that both the rule and its stored request are
    // gone.
    EXPECT_EQ(0, queryNumber("SELECT COUNT(*) FROM NTnotificationRule") + queryNumber("SELECT COUNT(*) FROM NTalertRequest"));
    EXPECT_NE(std::string::npos, answerOf<Br_NTAlertDelete>(9, static_cast<int>(id), 7).find("errorCode=\"3\""));
}

// The converter reads the tree once: every element carrying a client's id,
// the root and repeated ids included, gets that client's name; anything
// else leaves the text exactly as it came.
TEST_F(AlertProcedureRecords, the_converter_names_every_element_carrying_a_known_client) {
    // The ampersand in the first name shows that names are escaped on their way into the tree.
    sql("INSERT INTO APP_Client (id, name) VALUES (5, 'alpha & co'), (6, 'beta')");
    // The value 006 is read as client 6 and keeps its spelling, while 6x, an empty value and the
    // ten-digit 0000000006 are not taken as ids. The unchanged trees use single quotes and odd
    // spaces on purpose: if the text were parsed and written anew, these would be likely to
    // change. A name already present is replaced, not doubled.
    const struct {
        const char* what;
        const char* tree;
        const char* named;
    } cases[] = {
        {"root and repeated ids", "<T clientId=\"6\"><e clientId=\"5\"/><f><e clientId=\"5\"/></f></T>",
         "<T clientId=\"6\" clientName=\"beta\"><e clientId=\"5\" clientName=\"alpha &amp; co\"/><f><e "
         "clientId=\"5\" clientName=\"alpha &amp; co\"/></f></T>"},
        {"a name already there", "<T><e clientId=\"6\" clientName=\"old\"/></T>",
         "<T><e clientId=\"6\" clientName=\"beta\"/></T>"},
        {"leading zeros", "<T><e clientId=\"006\"/></T>", "<T><e clientId=\"006\" clientName=\"beta\"/></T>"},
        {"no id among them", "<T ><e clientId='6x'/><e clientId=''/><e clientId='0000000006'/></T>",
         "<T ><e clientId='6x'/><e clientId=''/><e clientId='0000000006'/></T>"},
        {"ids of no client", "<T ><e clientId='77' /></T>", "<T ><e clientId='77' /></T>"},
        {"not XML", "<T><e clientId=\"5\">", "<T><e clientId=\"5\">"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.named, answerOf<EntityIdToNameConverter>(c.tree));
    }

    // More clients than one read of names takes, an unknown id among them
    // and the last ones in a chunk of their own: each gets its own name.
    std::string rows, tree = "<T>", named = "<T>";
    // Gives 251 ids but 250 clients: 1250 is left out of the table and must come back without a
    // name. The names follow the ids, such as c1000 for 1000, so a name given to the wrong element
    // would show.
    for (int id = 1000; id <= 1250; ++id) {
        const std::string n = std::to_string(id);
        // The comma goes before each row but the first, which keeps the list valid without
        // trimming its end.
        if (id != 1250) rows += std::string(rows.empty() ? "" : ", ") + "(" + n + ", 'c" + n + "')";
        tree += "<e clientId=\"" + n + "\"/>";
        named += id == 1250 ? "<e clientId=\"" + n + "\"/>" : "<e clientId=\"" + n + "\" clientName=\"c" + n + "\"/>";
    }
    sql("INSERT INTO APP_Client (id, name) VALUES " + rows);
    // The joined string is a temporary. It lives until the end of this statement, so the pointer
    // stays good while answerOf runs.
    EXPECT_EQ(named + "</T>", answerOf<EntityIdToNameConverter>((tree + "</T>").c_str()));
}

// ---- the audit entry point

// A private library directory for one test, named by [Base] sLibraryDir.
class AuditLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array is needed, because mkdtemp puts the real name in place of the X
        // characters.
        char tmpl[] = "/tmp/appmgrdb-audit-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        m_dir = tmpl;
        // The loader has no path parameter; this setting is how it comes to look in the test's
        // directory.
        platform::Settings::set("Base", "sLibraryDir", m_dir);
    }
    void TearDown() override {
        platform::Settings::unset("Base", "sLibraryDir");
        std::string cmd = "rm -rf '" + m_dir + "'";
        if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << m_dir;
    }
    // Places a built test library in the directory as the audit library.
    void place(const char* module) {
        // GetLibraryNameForName adds the platform's prefix and ending, so XmlManagedUtil becomes
        // libXmlManagedUtil.so. The source keeps its own name in the module directory, and just
        // the copy takes the audit library's.
        std::ifstream in(std::string(TEST_MODULE_DIR) + "/" + CZuLibrary::GetLibraryNameForName(module),
                         std::ios::binary);
        std::ofstream out(m_dir + "/" + CZuLibrary::GetLibraryNameForName("XmlManagedUtil"), std::ios::binary);
        out << in.rdbuf();
        // A failed assertion leaves this function but not the test that called it, which then goes
        // on and fails at its own load.
        ASSERT_TRUE(in && out) << module;
    }
    std::string m_dir;
};

TEST_F(AuditLibrary, the_entry_point_is_found_once_and_kept) {
    place("TestAuditProbe");
    // A loader of the test's own, not the shared one the facade uses, so what it finds is gone
    // with the test.
    alerts::XmlDiffAuditLoader loader;
    platform::EvLogCapture log(10);
    alerts::XmlDiffAuditProc entry = loader.load();
    ASSERT_NE(nullptr, entry);

    // It is the test library's entry point: a call is recorded there.
    CZuLibrary same(false);
    // Opens the same file a second time and gets the instance the loader already holds, so its
    // call list is the one that entry writes to. This has to come before the file is removed
    // below.
    ASSERT_FALSE(same.Load(CZuLibrary::GetLibraryNameForName("XmlManagedUtil")).IsError());
    void* address = nullptr;
    ASSERT_FALSE(same.GetAddress("auditProbeCalls", address).IsError());
    std::vector<AuditProbeCall>* calls = reinterpret_cast<AuditProbeCallsFn>(address)();
    calls->clear();
    std::vector<EvMessageContainer> messages(1);
    // The id is set first and the text streamed in after it; the probe records the two separately
    // as messageId and messageText.
    messages[0].SetMessageID(alerts::kAuditAlertMessageId, true);
    messages[0] << "disk alert";
    EvAlertEx alert;
    alert.setAlert(1020, nullptr);
    // Called directly with an empty old text, as for a created alert. The values checked below are
    // those passed here, which shows that the pointer has the expected signature.
    entry(alerts::kAuditAlertCreated, 9, "", "<new/>", &messages, &alert);
    ASSERT_EQ(1u, calls->size());
    EXPECT_EQ(0x540001AEu, (*calls)[0].operation);
    EXPECT_EQ("<new/>", (*calls)[0].newXml);
    EXPECT_EQ(0x550004B7, (*calls)[0].messageId);
    EXPECT_EQ("disk alert", (*calls)[0].messageText);
    EXPECT_EQ(1020, (*calls)[0].alertId);

    // Gone from the directory: the loaded library and its entry point stay,
    // and nothing is loaded again.
    std::remove((m_dir + "/libXmlManagedUtil.so").c_str());
    // The file is gone now, so another attempt to load it would fail and log a line. The same
    // pointer together with no such line means that the first result was used again.
    EXPECT_EQ(entry, loader.load());
    EXPECT_EQ(entry, loader.entryPoint());
    EXPECT_EQ(0u, log.count("Failed to"));
}

TEST_F(AuditLibrary, a_missing_library_is_tried_again_with_a_line_each_time) {
    alerts::XmlDiffAuditLoader loader;
    platform::EvLogCapture log(10);
    EXPECT_EQ(nullptr, loader.load());
    // A failure is not remembered: the second call looks in the directory again and writes its own
    // line, which makes two in the log.
    EXPECT_EQ(nullptr, loader.load());
    EXPECT_EQ(2u, log.count("Failed to load Library [libXmlManagedUtil.so]"));
    EXPECT_FALSE(loader.libraryLoaded());
    // Once the library is there, the next try finds it.
    place("TestAuditProbe");
    // The same loader object succeeds after two failures, so a library installed later is picked
    // up without a restart.
    EXPECT_NE(nullptr, loader.load());
}

TEST_F(AuditLibrary, a_missing_entry_point_logs_the_loaders_text_and_a_nonzero_code) {
    // This library can be loaded but does not export the audit entry point, so the failure comes
    // one step later than with a missing file.
    place("TestLoaderProbe");
    alerts::XmlDiffAuditLoader loader;
    platform::EvLogCapture log(10);
    EXPECT_EQ(nullptr, loader.load());
    // The library counts as loaded although no entry point was found. The two states are separate,
    // so libraryLoaded does not tell a caller whether auditing is possible.
    EXPECT_TRUE(loader.libraryLoaded());
    EXPECT_EQ(nullptr, loader.load());
    // Two calls give two lines: the missing entry point is looked up again on each call, just as a
    // missing library is.
    EXPECT_EQ(2u, log.count("Failed to fetch address forKrXmlDiffManagedSerializedAudit () for auditing . ErrorCode "));
    // The code's value is not fixed here; the line must merely not report 0, which would read as
    // success.
    EXPECT_FALSE(log.contains("ErrorCode 0 ")) << "the loader leaves errno set";
    EXPECT_TRUE(log.contains("Entry point [KrXmlDiffManagedSerializedAudit] not found in")) << "the loader's own text";
}

}  // namespace
