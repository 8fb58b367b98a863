// The access-control object on a real fixture database: the decision table
// of canAccess (switch, exemptions, database rules, stale remote ids, entity
// types), the caches on a hand-moved clock, and what the access procedure
// receives.
#include "AccessTestSupport.h"

#include "db/layer/DBtable.h"
#include "event/EvLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using accesstest::AccessDatabase;
using accesstest::FakeClock;

namespace {

// Puts rows into the fixture database, builds an access object over them, asks it for a decision,
// then checks the answer, the number of requests recorded in AccessCall and the captured log text.
// The request count separates a decision made inside the object or from its caches from one the
// procedure gave. Rows read at load time, such as the switch, have to be written before loaded()
// runs, and a log capture has to be open before the call whose text is checked. Tests about
// lifetimes create a FakeClock first, so that cache entries are stamped with a time the test
// controls.
class AccessControl : public AccessDatabase {};

// The security switch as stored: the current row (modified 0), and
// optionally an older version of it.
struct SwitchCase {
    const char* current;  // null: no current row
    const char* older;    // null: no older row
    bool enabled;
};

// Each case gets an emptied parameter table and a newly loaded object. "00" and " 0" count as zero
// and turn the check off, while "0abc", "-1" and an empty value leave it on. A zero that is no
// longer current has no effect: current "1" with older "0", or the older "0" alone, still gives
// enabled.
TEST_F(AccessControl, security_switch_goes_off_only_for_a_current_decimal_zero) {
    const SwitchCase cases[] = {
        {nullptr, nullptr, true}, {"1", nullptr, true},    {"0", nullptr, false}, {" 0", nullptr, false},
        {"00", nullptr, false},   {"0 ", nullptr, false},  {"", nullptr, true},    {"false", nullptr, true},
        {"off", nullptr, true},   {"0abc", nullptr, true}, {"1", "0", true},       {nullptr, "0", true},
        {"0", "1", false},        {"-1", nullptr, true},
    };
    for (const SwitchCase& c : cases) {
        // Without this the current row of the case before would stand beside the new one, and the
        // result would not depend on this case alone.
        sql("DELETE FROM QVGlobalParam");
        if (c.current)
            sql(std::string("INSERT INTO QVGlobalParam (name, value, created, modified) VALUES "
                            "('bEnableAppMgrSecurityCheck', '") + c.current + "', 10, 0)");
        // A nonzero modified marks the row as superseded. Its 10 equals the created value of the
        // current row, so the old version ends where the new one begins.
        if (c.older)
            sql(std::string("INSERT INTO QVGlobalParam (name, value, created, modified) VALUES "
                            "('bEnableAppMgrSecurityCheck', '") + c.older + "', 1, 10)");
        // Opened before loaded(), because the line about the switch is written while the object
        // initializes.
        platform::EvLogCapture log;
        auto ac = loaded();
        std::string what = std::string("current ") + (c.current ? c.current : "(none)") + " older " +
                           (c.older ? c.older : "(none)");
        EXPECT_EQ(c.enabled, ac->isAppMgrSecurityCheckEnabled()) << what;
        EXPECT_TRUE(log.contains(std::string("Regkey [bEnableAppMgrSecurityCheck] is set to [") +
                                     (c.enabled ? "true" : "false") + "]",
                                 "AppMgrAccessControl::initAppMgrAccessControl"))
            << what;
    }
}

// The answer alone does not show the path taken: 1 with no call is an exemption, 1 with one call
// is a rule read by the procedure.
struct Decision {
    const char* what;
    const char* switchValue;  // current value of the parameter, null for none
    unsigned long remote;
    unsigned long target;
    int answer;
    int calls;         // requests that reach the access procedure
    const char* text;  // a log text the decision writes ("" for none in particular)
};

// The rows also pin the order of the checks. With the switch off even remote 0 gets 1; with it on,
// remote 0 is refused before the exemption for target 1 can apply. Target 50 has a rule of type 1
// in the fixture but no APP_Client row, so it still gets 0.
TEST_F(AccessControl, client_decision_table) {
    const Decision cases[] = {
        {"switch off: any pair", "0", 3, 5, 1, 0, ""},
        {"switch off: unknown remote", "0", 0, 9, 1, 0, ""},
        {"switch stored as a word stays on", "false", 3, 7, 0, 1, ""},
        {"server's own client", nullptr, 2, 5, 1, 0, ""},
        {"unknown remote, even for target 1", nullptr, 0, 1, 0, 0,
         "Remote client is not found in app_client table"},
        {"server client", nullptr, 6, 5, 1, 0, "Remote client 6 is a server client, access granted"},
        {"client with another package is no server", nullptr, 7, 5, 0, 1, ""},
        {"target 1", nullptr, 3, 1, 1, 0, ""},
        {"target equal to the remote", nullptr, 3, 3, 1, 0, ""},
        {"rule 1", nullptr, 3, 4, 1, 1, ""},
        {"rule 2 locks out", nullptr, 3, 5, 2, 1,
         "Password Access Denied, Remote client 3 access to clientId 5 is denied, please wait for [2] min and retry."},
        {"rule 0", nullptr, 3, 7, 0, 1, ""},
        {"rule 3 passed on", nullptr, 3, 8, 3, 1, ""},
        {"no rule", nullptr, 3, 9, 0, 1, ""},
        {"rule for a target that is no client", nullptr, 3, 50, 0, 1, ""},
        {"rule for client 0 (an unresolved entity)", nullptr, 3, 0, 0, 1, ""},
        {"stale remote without a cached name", nullptr, 40, 4, 0, 1,
         "Remote client is not found in app_client table"},
    };
    for (const Decision& c : cases) {
        sql("DELETE FROM QVGlobalParam");
        if (c.switchValue)
            sql(std::string("INSERT INTO QVGlobalParam (name, value, created, modified) VALUES "
                            "('bEnableAppMgrSecurityCheck', '") + c.switchValue + "', 1, 0)");
        // A new object for each row, so that no pair cached by an earlier row can answer and spoil
        // the expected number of calls.
        auto ac = loaded();
        // AccessCall is never emptied between rows, hence the difference and not the total.
        int before = calls();
        platform::EvLogCapture log;
        EXPECT_EQ(c.answer, ac->canAccess(c.remote, c.target, kConnection, 1)) << c.what;
        EXPECT_EQ(c.calls, calls() - before) << c.what;
        if (*c.text) {
            EXPECT_TRUE(log.contains(c.text, "AppMgrAccessControl::canAccess")) << c.what;
        }
    }
}

// The fixture has rule (11, 4, 1) and no client 40, so the grant can only come from the second
// request, made with the id the database now has for the cached name.
TEST_F(AccessControl, stale_remote_id_is_renewed_once_through_the_client_name_cache) {
    auto ac = loaded();
    // "renamed-host" was known as client 40; the database now knows it as 11.
    ac->addClientToLRU("renamed-host", 40);
    platform::EvLogCapture log;
    // The last argument is the number of renewals allowed. With 1 the stale id may be replaced and
    // asked again; with 0, further down, the first failure is final.
    EXPECT_EQ(1, ac->canAccess(40, 4, kConnection, 1));
    EXPECT_EQ(2, calls());  // the stale id, then the renewed one
    EXPECT_NE(std::string::npos, lastRequest().find("remoteClientId = \"11\""));
    EXPECT_TRUE(log.contains("Error: remote client Id 40 is invalid. ",
                             "AppMgrAccessControl::getClientAccessControlFromDB"));
    unsigned long id = 0;
    EXPECT_TRUE(ac->getClientIdFromLRU("renamed-host", id));
    EXPECT_EQ(11ul, id);
    // The renewed pair is cached under its new id.
    EXPECT_EQ(1, ac->canAccess(11, 4, kConnection, 1));
    // Still 2: the pair (11, 4) was answered from the cache, with no third request.
    EXPECT_EQ(2, calls());

    // Without a retry left, a stale id answers 0 and caches nothing.
    ac->addClientToLRU("renamed-host", 41);
    // Drops the lines of the first half, so that the next text check sees what the call without a
    // retry writes.
    log.clear();
    EXPECT_EQ(0, ac->canAccess(41, 4, kConnection, 0));
    EXPECT_EQ(3, calls());
    EXPECT_TRUE(log.contains("Error: canAccess check failed for remote client 41 clientId 4, return NO_ACCESS. "));
    EXPECT_EQ(0, ac->canAccess(41, 4, kConnection, 0));
    // One more request for the same question shows that the refusal was not kept.
    EXPECT_EQ(4, calls());
}

struct EntityDecision {
    const char* what;
    unsigned long type;
    unsigned long id;
    int answer;
    unsigned long resolved;  // the client the entity resolves to (0: none)
    const char* text;
};

// Instance 20 belongs to applications 100 (client 4) and 101 (client 5); the answer 1 follows
// client 4's rule, where client 5's would give 2. An entity that cannot be resolved is still sent
// to the procedure, as client 0. The fixture holds a rule (3, 0, 1), so these rows also prove that
// such a rule grants nothing.
TEST_F(AccessControl, entity_decision_table) {
    const EntityDecision cases[] = {
        {"instance: the first application id decides", 5, 20, 1, 4, ""},
        {"backup set", 6, 31, 2, 5, ""},
        {"application id", 7, 100, 1, 4, ""},
        {"unknown instance", 5, 999, 0, 0, "failed to get clientId for entityType [5], entityId[999]."},
        {"unsupported type 4", 4, 20, 0, 0, "Entity Type not supported yet."},
        {"unsupported type 8", 8, 20, 0, 0, "Entity Type not supported yet."},
    };
    for (const EntityDecision& c : cases) {
        // The first and third rows both resolve to client 4. With a shared object the grant of the
        // first would be served from the cache and the third would make no request.
        auto ac = loaded();
        int before = calls();
        platform::EvLogCapture log;
        // This overload takes type and id before the connection text; the client overload takes
        // the target there and a retry count at the end.
        EXPECT_EQ(c.answer, ac->canAccess(3, c.type, c.id, kConnection)) << c.what;
        EXPECT_EQ(1, calls() - before) << c.what;
        // The two blanks after the equals sign are part of the request text as it is sent, so the
        // search has to repeat them.
        EXPECT_NE(std::string::npos, lastRequest().find("clientId =  \"" + std::to_string(c.resolved) + "\""))
            << c.what << ": " << lastRequest();
        if (*c.text) {
            EXPECT_TRUE(log.contains(c.text)) << c.what;
            EXPECT_TRUE(log.contains("Error get clientId for EntityType " + std::to_string(c.type) + " EntityId " +
                                     std::to_string(c.id)))
                << c.what;
        }
    }
}

// Instance 999 and type 4 fail in the table above, yet are granted here. The empty owner cache and
// the zero calls show that the switch is looked at before the entity is resolved.
TEST_F(AccessControl, entity_checks_with_the_switch_off_resolve_nothing) {
    sql("INSERT INTO QVGlobalParam (name, value, created, modified) VALUES ('bEnableAppMgrSecurityCheck', '0', 1, 0)");
    auto ac = loaded();
    EXPECT_EQ(1, ac->canAccess(3, 5, 999, kConnection));
    EXPECT_EQ(1, ac->canAccess(3, 4, 20, kConnection));
    EXPECT_EQ(0u, ac->entityClientCache().size());
    EXPECT_EQ(0, calls());
    EXPECT_TRUE(ac->isServer(0));
}

// The owner is changed from 4 to 5 behind the cache. The held change version keeps that write from
// dropping the entry, so age alone decides: at 7200 seconds the answer is still 4, at 7201 it is
// read again and is 5.
TEST_F(AccessControl, entity_owner_is_cached_until_its_entry_expires) {
    FakeClock clock;
    auto ac = loaded();
    unsigned long client = 0;
    ASSERT_TRUE(ac->getClientIdForEntity(6, 30, client));
    EXPECT_EQ(4ul, client);
    sql("UPDATE APP_Application SET clientId = 5 WHERE backupSet = 30");
    clock.advance(7200);
    platform::EvLogCapture log;
    ASSERT_TRUE(ac->getClientIdForEntity(6, 30, client));
    EXPECT_EQ(4ul, client);
    EXPECT_TRUE(log.contains("get clientId [4] for entityType [6] entityId [30] from LRU."));
    clock.advance(1);
    ASSERT_TRUE(ac->getClientIdForEntity(6, 30, client));
    EXPECT_EQ(5ul, client);
}

// The limit is inclusive: the pair stored at second 0 serves the question at 7200 without a
// request, and the one at 7201 goes to the procedure again.
TEST_F(AccessControl, granted_pair_is_reused_for_7200_seconds) {
    FakeClock clock;
    auto ac = loaded();
    EXPECT_EQ(1, ac->canAccess(3, 4, kConnection, 1));
    EXPECT_EQ(1, calls());
    clock.advance(7200);
    EXPECT_EQ(1, ac->canAccess(3, 4, kConnection, 1));
    EXPECT_EQ(1, calls());
    clock.advance(1);
    EXPECT_EQ(1, ac->canAccess(3, 4, kConnection, 1));
    EXPECT_EQ(2, calls());
}

// Attempts during the lock-out do not extend it. The steps add up, so the second attempt comes at
// 30 + 90 = 120 seconds and reports 120 since the refusal, not 90 since the last attempt. At 120
// the wait is 0 but the pair is still refused locally; at 121 the procedure is asked.
TEST_F(AccessControl, password_lock_out_lasts_120_seconds_from_the_refusal) {
    FakeClock clock;
    auto ac = loaded();
    EXPECT_EQ(2, ac->canAccess(3, 5, kConnection, 1));
    EXPECT_EQ(1, calls());
    struct {
        long advance;
        const char* text;
    } steps[] = {
        {30, "Access Denied!!! Remote client 3 access to client 5 is denied [30] seconds ago, please wait for [90] "
             "seconds and retry."},
        {90, "Access Denied!!! Remote client 3 access to client 5 is denied [120] seconds ago, please wait for [0] "
             "seconds and retry."},
    };
    for (const auto& s : steps) {
        clock.advance(s.advance);
        platform::EvLogCapture log;
        EXPECT_EQ(2, ac->canAccess(3, 5, kConnection, 1));
        EXPECT_TRUE(log.contains(s.text, "AppMgrAccessControl::canAccess")) << s.text;
        EXPECT_EQ(1, calls());
    }
    clock.advance(1);
    EXPECT_EQ(2, ac->canAccess(3, 5, kConnection, 1));
    EXPECT_EQ(2, calls());
}

TEST_F(AccessControl, a_change_of_the_cached_tables_keeps_the_lock_out_and_drops_the_granted_pairs) {
    // A busy server moves the caches' change version all the time: the
    // lock-out after a refused password still holds for its 120 seconds,
    // while what was granted is asked again.
    FakeClock clock;
    auto ac = loaded();
    EXPECT_EQ(2, ac->canAccess(3, 5, kConnection, 1));
    EXPECT_EQ(1, ac->canAccess(3, 4, kConnection, 1));
    EXPECT_EQ(2, calls());
    // Thirty seconds lie within both lifetimes, so a new request for the granted pair cannot be
    // due to expiry.
    clock.advance(30);
    // The hold is lifted for this one statement and then restored, so that later writes do not
    // move the version as well.
    krdb::holdChangeEpochForTests(false);
    sql("UPDATE APP_Client SET name = name");  // the change version moves
    krdb::holdChangeEpochForTests(true);
    EXPECT_EQ(2, ac->canAccess(3, 5, kConnection, 1));
    EXPECT_EQ(2, calls()) << "locked out without asking";
    EXPECT_EQ(1, ac->canAccess(3, 4, kConnection, 1));
    EXPECT_EQ(3, calls()) << "the granted pair was dropped with the caches";
    // 30 + 91 = 121 seconds after the refusal, the first second at which the lock-out no longer
    // holds.
    clock.advance(91);
    EXPECT_EQ(2, ac->canAccess(3, 5, kConnection, 1));
    EXPECT_EQ(4, calls()) << "asked again once the 120 seconds are over";
}

// The same pair is planted in both caches. The fixture's rule for 3 and 5 is 2, so an answer of 1
// with no request can only come from the granted cache.
TEST_F(AccessControl, granted_cache_is_tested_before_the_lock_out) {
    FakeClock clock;
    auto ac = loaded();
    AppMgrLRUAccessControlKey key(3, 5);
    using Node = AppMgrLRUNode<AppMgrLRUAccessControlKey, unsigned long>;
    ac->deniedAccessCache().add(key, boost::make_shared<Node>(key, 5));
    ac->grantedAccessCache().add(key, boost::make_shared<Node>(key, 5));
    EXPECT_EQ(1, ac->canAccess(3, 5, kConnection, 1));
    EXPECT_EQ(0, calls());
}

// Targets 7, 8 and 9 stand for rule 0, rule 3 and no rule. Each is asked twice and each question
// reaches the procedure, which makes 3 * 2 = 6 requests.
TEST_F(AccessControl, answers_other_than_granted_and_refused_are_not_cached) {
    auto ac = loaded();
    for (unsigned long target : {7ul, 8ul, 9ul}) {
        int first = ac->canAccess(3, target, kConnection, 1);
        EXPECT_EQ(first, ac->canAccess(3, target, kConnection, 1)) << target;
    }
    EXPECT_EQ(6, calls());
    EXPECT_EQ(0u, ac->grantedAccessCache().size());
    EXPECT_EQ(0u, ac->deniedAccessCache().size());
}

TEST_F(AccessControl, failed_procedure_answers_no_access_and_asks_again) {
    auto ac = loaded();
    // Set after loaded(), so that the failure strikes the access request and not the reads of the
    // loading.
    krdb::DBfault::failNth(krdb::DBfault::Open, 1);
    platform::EvLogCapture log;
    EXPECT_EQ(0, ac->canAccess(3, 4, kConnection, 1));
    EXPECT_TRUE(log.contains(
        "Error: failed to call App_GetClientAccessControl stored proc for remoteClient 3 and client 4"));
    EXPECT_TRUE(log.contains("Error: canAccess check failed for remote client 3 clientId 4, return NO_ACCESS. "));
    EXPECT_EQ(1, ac->canAccess(3, 4, kConnection, 1));
    // One, not two: the failed attempt never reached the recording procedure, and its answer was
    // not cached.
    EXPECT_EQ(1, calls());
}

// Replies the access procedure might give, and what the caller makes of them.
struct ReplyCase {
    const char* reply;
    int code;    // getClientAccessControlFromDB's result
    int access;  // the access type it leaves (preset 1)
};

// The result code and the access type are separate. A reply without accessInfo gives code 1 and
// leaves the preset, here granted, untouched; error 7 comes with access type 1. A caller therefore
// has to test the code before it uses the access type.
TEST_F(AccessControl, replies_of_the_access_procedure_are_read_by_their_fields) {
    const ReplyCase cases[] = {
        {"<App_GetClientAccessControlResponse><accessInfo accessType=\"2\"/></App_GetClientAccessControlResponse>", 0,
         2},
        {"<App_GetClientAccessControlResponse><error errorCode=\"10\"/><accessInfo accessType=\"0\"/>"
         "</App_GetClientAccessControlResponse>",
         10, 0},
        {"<App_GetClientAccessControlResponse><error errorCode=\"0\"/></App_GetClientAccessControlResponse>", 1, 1},
        {"<App_GetClientAccessControlResponse><error errorCode=\"7\"/><accessInfo accessType=\"1\"/>"
         "</App_GetClientAccessControlResponse>",
         7, 1},
        {"<App_GenericResp errorCode=\"0\"/>", 1, 1},
        {"not xml", 1, 1},
        {"", 1, 1},
    };
    for (const ReplyCase& c : cases) {
        std::string body = std::string("SELECT N'") + c.reply + "' AS o_xml";
        // Stands for a procedure that returns no row at all, which is different from a row with an
        // empty text.
        if (!*c.reply) body = "SELECT o_xml FROM (SELECT N'' AS o_xml) WHERE 1 = 0";
        // Replaces the recording wrapper as well, so calls() would not count anything in this
        // test.
        procedure("App_GetClientAccessControlV2", "@accessRequest nvarchar(max)", body);
        AppMgrAccessControl ac;
        AppMgrAccessType access = ACCESS_GRANTED;
        EXPECT_EQ(c.code, ac.getClientAccessControlFromDB(3, 4, access, kConnection)) << c.reply;
        EXPECT_EQ(c.access, access) << c.reply;
    }
}

TEST_F(AccessControl, process_name_reaches_the_procedure_intact_in_both_binding_modes) {
    // The name is what follows the connection text's last blank.
    struct {
        std::string name;
        std::string connection;
    } cases[] = {
        {"ev\"il<x/>", "10.0.0.7 host7 ev\"il<x/>(4411)"},
        {"o'neil\"/remoteClientId=\"2", "10.0.0.7 host7 o'neil\"/remoteClientId=\"2(4411)"},
        {"a&amp;b');DROP/**/TABLE/**/APP_Client;--", "10.0.0.7 host7 a&amp;b');DROP/**/TABLE/**/APP_Client;--(4411)"},
        {"", "no process name here"},
    };
    // The mode is a static shared by the whole test program. It is put back after the loops, or
    // later tests would run in mode 0.
    const int saved = DBtable::b_newDBBase;
    for (int mode : {1, 0}) {
        DBtable::b_newDBBase = mode;
        for (const auto& c : cases) {
            // With a reused object the lock-out of 3 and 5 would answer the next case, and
            // lastRequest() would show the previous name.
            auto ac = loaded();
            // Remote 3 has rule 2 to client 5: the name changes neither id.
            EXPECT_EQ(2, ac->canAccess(3, 5, c.connection, 1)) << mode << " " << c.name;
            EXPECT_EQ(c.name, lastProcessName()) << mode << " " << lastRequest();
            EXPECT_NE(std::string::npos, lastRequest().find("remoteClientId = \"3\" clientId =  \"5\""))
                << lastRequest();
        }
    }
    DBtable::b_newDBBase = saved;
    // Client 2 and the eight inserted by the fixture: the table survived the statement text in the
    // third name.
    EXPECT_EQ("9", accesstest::scalar(path(), "SELECT COUNT(*) FROM APP_Client"));
}

struct ProcessNameCase {
    const char* connection;
    bool ok;
    const char* name;  // the name afterwards (preset "kept")
};

// The parenthesis has to follow the last blank: "a(1) b" has both but in the wrong order and
// fails. Nothing between the two is still a success, with an empty name.
TEST(AccessProcessName, is_the_text_between_the_last_blank_and_the_next_parenthesis) {
    const ProcessNameCase cases[] = {
        {"10.0.0.7 host7 agentproc(4411)", true, "agentproc"},
        {"host7 (4411)", true, ""},
        {"a b(1)(2)", true, "b"},
        {"noblank(1)", false, "kept"},
        {"a(1) b", false, "kept"},
        {"a b", false, "kept"},
        {"", false, "kept"},
        {"a b(", true, "b"},
    };
    for (const ProcessNameCase& c : cases) {
        // The preset tells a name left alone on failure from one that was cleared.
        std::string name = "kept";
        EXPECT_EQ(c.ok, getProcessName(c.connection, name)) << c.connection;
        EXPECT_EQ(c.name, name) << c.connection;
    }
}

// The rule (3, 4) has a direction, so 4 to 3 is refused. A failed call and an unreadable reply
// also answer false, each with its own log text, although the pair 3 and 4 has its rule.
TEST_F(AccessControl, domain_based_access_needs_a_domain_rule) {
    sql("INSERT INTO AppDomainAccessRule (remoteClientId, clientId) VALUES (3, 4)");
    AppMgrAccessControl ac;
    EXPECT_TRUE(ac.getDomainBasedAccess(3, 4));
    platform::EvLogCapture log;
    EXPECT_FALSE(ac.getDomainBasedAccess(4, 3));
    EXPECT_TRUE(log.contains("Error: App_GetDomainBasedAccess returned error for remoteClient 4 and client 3 msg: [",
                             "AppMgrAccessControl::getDomainBasedAccess"));
    krdb::DBfault::failNth(krdb::DBfault::Open, 1);
    EXPECT_FALSE(ac.getDomainBasedAccess(3, 4));
    EXPECT_TRUE(log.contains("Error: failed to call App_GetDomainBasedAccess stored proc for remoteClient 3, clientId 4"));
    // Comes last because the replaced procedure stays in place for the rest of the test.
    procedure("App_GetDomainBasedAccess", "@accessRequest nvarchar(max)", "SELECT N'<broken' AS o_xml");
    EXPECT_FALSE(ac.getDomainBasedAccess(3, 4));
    EXPECT_TRUE(log.contains("Error: failed to unserialize App_GetDomainBasedAccess Response returned"));
}

// A miss leaves the caller's id as it was, here 99, so the return value has to be tested first.
TEST_F(AccessControl, client_name_cache_answers_names_it_holds_until_they_expire) {
    FakeClock clock;
    AppMgrAccessControl ac;
    unsigned long id = 99;
    platform::EvLogCapture log;
    EXPECT_FALSE(ac.getClientIdFromLRU("target-4", id));
    EXPECT_EQ(99ul, id);
    EXPECT_TRUE(log.contains("client [target-4] not found in LRU.", "AppMgrAccessControl::getClientIdFromLRU"));
    ac.addClientToLRU("target-4", 4);
    ac.addClientToLRU("target-4", 14);  // replaced
    EXPECT_TRUE(ac.getClientIdFromLRU("target-4", id));
    EXPECT_EQ(14ul, id);
    EXPECT_FALSE(ac.getClientIdFromLRU("TARGET-4", id));  // the exact text
    clock.advance(7201);
    EXPECT_FALSE(ac.getClientIdFromLRU("target-4", id));
    // One entry: the second add replaced the first, and the failed lookup after 7201 seconds did
    // not remove the expired one.
    EXPECT_EQ(1u, ac.clientNameCache().size());
}

}  // namespace
