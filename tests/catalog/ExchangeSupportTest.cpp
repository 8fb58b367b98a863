// Exchange and SharePoint support of the main facade: the domain list, the
// mailbox history and the instance move, through their stored procedures on
// a real database file; the version names.
#include "../support/TestDatabase.h"

#include "catalog/AdaptersInterfaceDB.h"
#include "catalog/ExchangeVersionNames.h"
#include "db/layer/DBcodes.h"
#include "db/layer/DBtran.h"

#include <cstring>

namespace {

using Ids = std::list<unsigned long>;
using Texts = std::list<std::string>;

// Shared rows for the facade's Exchange calls. The ids overlap on purpose, so a result picked by
// the wrong column shows up as an extra or missing entry.
class ExchangeSupportTest : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        // A doubled apostrophe in an SQL literal stores one, so client 5 is o'brien. Names with
        // apostrophes run through these rows to show that they reach the procedures intact.
        sql("INSERT INTO APP_Client (id, name) VALUES (3, 'mail-a'), (4, 'mail-b'), (5, 'o''brien')");
        // Instances 7 and 9 share one name, so the name alone does not identify a row. The
        // applications below use only 7 and 8.
        sql("INSERT INTO APP_InstanceName (id, name) VALUES (7, 'Exch''One'), (8, 'Exch2'), (9, 'Exch''One')");
        // Client 3 owns four rows: 70 and 71 (type 53) and 72 (type 54) on instance 7, and 80 on
        // instance 8. Row 81 gives client 4 instance 8 as well, which the refusal with code 5
        // depends on.
        sql("INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet) VALUES"
            " (70, 3, 53, 7, 1), (71, 3, 53, 7, 2), (72, 3, 54, 7, 1), (80, 3, 53, 8, 1), (81, 4, 53, 8, 1)");
        // All three mailboxes have the user name o'neil. Only isMailbox separates 1 and 3 from 2,
        // and each row has its own client, instance and backup set.
        sql("INSERT INTO APP_ExchMailbox (id, userName, isMailbox, domainName, mailboxName, mailboxGUID, clientId,"
            " appTypeId, instanceId, backupSetId) VALUES"
            " (1, 'o''neil', 1, 'corp.example', 'O''Neil MB', 'guid-1', 3, 53, 7, 1),"
            " (2, 'o''neil', 0, 'pub.example', 'O''Neil PF', 'guid-2', 4, 54, 8, 2),"
            " (3, 'o''neil', 1, 'eu.example', 'O''Neil EU', 'guid-3', 5, 53, 9, 3)");
        // Mailbox 1 has two spans in backup set 1 with a gap from 200 to 300, and one span in set
        // 2. The row of mailbox 2 lies in set 1 too and must not turn up in the history of mailbox
        // 1.
        sql("INSERT INTO APP_ExchMailboxHistory (mailboxId, backupSetId, fromTime, endTime) VALUES"
            " (1, 1, 100, 200), (1, 1, 300, 400), (1, 2, 100, 400), (2, 1, 100, 400)");
    }
    long long appIdsOf(int client) {
        return queryNumber("SELECT COUNT(*) FROM APP_Application WHERE clientId = " + std::to_string(client));
    }
    AdaptersInterfaceDB facade;
    std::string err = "untouched";
};

TEST_F(ExchangeSupportTest, domain_lists_stay_in_step_and_the_mailbox_flag_selects_the_entries) {
    struct Case {
        bool isMB;
        Ids clients, types, instances, backupSets;
        Texts clientNames, domains;
    } cases[] = {
        {true, {3, 5}, {53, 53}, {7, 9}, {1, 3}, {"mail-a", "o'brien"}, {"corp.example", "eu.example"}},
        {false, {4}, {54}, {8}, {2}, {"mail-b"}, {"pub.example"}},
    };
    for (const auto& c : cases) {
        // Each list starts with one entry, because the call has to append to what the caller
        // passes and not replace it.
        Ids clients{0}, types{0}, instances{0}, backupSets{0};
        Texts clientNames{"kept"}, domains{"kept"};
        ASSERT_EQ(0u, facade.getExLMClientDomainList("o'neil", clients, types, instances, backupSets, clientNames,
                                                     domains, err, nullptr, c.isMB))
            << err;
        // Takes the list by value, so dropping the leading entry leaves the caller's list whole.
        auto tail = [](auto list) {
            list.pop_front();
            return list;
        };
        EXPECT_EQ(0u, clients.front());
        EXPECT_EQ("kept", domains.front());
        EXPECT_EQ(c.clients, tail(clients)) << c.isMB;
        EXPECT_EQ(c.types, tail(types)) << c.isMB;
        EXPECT_EQ(c.instances, tail(instances)) << c.isMB;
        EXPECT_EQ(c.backupSets, tail(backupSets)) << c.isMB;
        EXPECT_EQ(c.clientNames, tail(clientNames)) << c.isMB;
        EXPECT_EQ(c.domains, tail(domains)) << c.isMB;
    }
    Ids a, b, c, d;
    Texts n, m;
    // The whole text has to be compared as one user name. If its quotes ended the literal, the OR
    // would be true for each row and the lists would fill.
    EXPECT_EQ(0u, facade.getExLMClientDomainList("nobody' OR '1'='1", a, b, c, d, n, m, err, nullptr, true));
    EXPECT_TRUE(a.empty() && m.empty());
}

// Two results are kept apart: the return value says whether the call itself worked, and ret
// carries the procedure's own code. A refusal by the procedure therefore still returns 0.
TEST_F(ExchangeSupportTest, move_done_and_refused_answers_0_with_the_procedures_code_and_text) {
    // No expected code is -7, so a ret that the call did not write is noticed.
    long ret = -7;
    std::string info;
    // Moves 70 and 71 from client 3 to client 5. Row 72 is on the same instance but has type 54
    // and has to stay.
    ASSERT_EQ(0u, facade.moveInstance("Exch'One", "mail-a", "o'brien", 53, ret, info, nullptr)) << info;
    EXPECT_EQ(0, ret);
    EXPECT_NE(std::string::npos, info.find("with 2 application ids")) << info;
    EXPECT_EQ(2, queryNumber("SELECT COUNT(*) FROM APP_Application WHERE clientId = 5 AND appTypeId = 53"));
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM APP_Application WHERE id = 72 AND clientId = 3"))
        << "another agent type's application id stays";

    // These cases rely on the move above. Exch'One with type 53 has left mail-a, so asking for it
    // again gives 4. Exch2 has no type 54 row on mail-a, which also gives 4, and row 81 already
    // holds Exch2 on mail-b, which gives 5.
    struct Case {
        const char* instance;
        const char* source;
        const char* target;
        long type;
        long ret;
        const char* text;
    } refused[] = {
        {"Exch2", "nowhere", "mail-b", 53, 1, "Source client [nowhere] does not exist."},
        {"Exch2", "mail-a", "nowhere", 53, 2, "Target client [nowhere] does not exist."},
        {"Exch2", "mail-a", "mail-a", 53, 3, "same client"},
        {"Exch'One", "mail-a", "mail-b", 53, 4, "does not exist on client [mail-a]"},
        {"Exch2", "mail-a", "mail-b", 54, 4, "does not exist"},
        {"Exch2", "mail-a", "mail-b", 53, 5, "Client [mail-b] already has an instance [Exch2]"},
    };
    for (const auto& c : refused) {
        // Both outputs are reset for each case, so a code or text left by the case before cannot
        // pass for this one's.
        ret = -7;
        info.clear();
        EXPECT_EQ(0u, facade.moveInstance(c.instance, c.source, c.target, c.type, ret, info, nullptr)) << c.text;
        EXPECT_EQ(c.ret, ret) << c.text;
        EXPECT_NE(std::string::npos, info.find(c.text)) << info;
    }
    // No refusal moved a row: client 3 keeps 72 and 80, client 4 keeps 81, and client 5 has 70 and
    // 71 from the one successful move.
    EXPECT_EQ(2, appIdsOf(3));
    EXPECT_EQ(1, appIdsOf(4));
    EXPECT_EQ(2, appIdsOf(5));
}

// A target name two clients share is the later client's, whatever order the
// database keeps the rows in (the earlier one written again: on the server
// it is then stored after the later).
TEST_F(ExchangeSupportTest, a_name_two_clients_share_moves_to_the_later_client) {
    sql("INSERT INTO APP_Client (id, name) VALUES (40, 'twin'), (41, 'twin');"
        "UPDATE APP_Client SET name = name WHERE id = 40");
    long ret = -7;
    std::string info;
    ASSERT_EQ(0u, facade.moveInstance("Exch'One", "mail-a", "twin", 53, ret, info, nullptr)) << info;
    EXPECT_EQ(0, ret) << info;
    EXPECT_EQ(0, appIdsOf(40));
    EXPECT_EQ(2, appIdsOf(41));
}

TEST_F(ExchangeSupportTest, a_procedure_without_a_row_gives_100_with_its_text_and_leaves_ret_code) {
    // The replacement procedure has the same two result columns, but its condition is false, so it
    // returns no row.
    procedure("AppMoveInstance", "@i nvarchar(100), @s nvarchar(100), @t nvarchar(100), @a int",
              "SELECT 0 AS retCode, N'' AS infoString WHERE 1 = 0");
    long ret = -7;
    std::string info = "untouched";
    EXPECT_EQ(100u, facade.moveInstance("Exch2", "mail-a", "mail-b", 53, ret, info, nullptr));
    EXPECT_EQ(-7, ret);
    EXPECT_NE("untouched", info);
}

// A row is listed when its span overlaps the window and its backup set matches. For 250 to 350 in
// set 1, the span 100 to 200 ends too early and only 300 to 400 remains. A window of no length,
// 150 to 150, still finds the span around it.
TEST_F(ExchangeSupportTest, mailbox_history_rows_of_a_backup_set_overlapping_the_window) {
    struct Case {
        long from, end;
        unsigned long backupSet;
        std::list<std::pair<long, long>> spans;
    } cases[] = {
        {0, 1000, 1, {{100, 200}, {300, 400}}},
        {250, 350, 1, {{300, 400}}},
        {150, 150, 2, {{100, 400}}},
        {500, 600, 1, {}},
        {0, 1000, 9, {}},
    };
    for (const auto& c : cases) {
        std::string name = "o'neil mb";  // names compare case-blind
        // The list starts with one blank entry, removed after the call. If the call replaced the
        // list, that removal would take a real row and the spans would come out short.
        std::list<MailBoxHistory> history(1);
        ASSERT_EQ(0u, facade.getExchMailBoxHistory(name, history, err, c.from, c.end, c.backupSet, nullptr)) << err;
        // The name is passed as a variable and must keep the caller's spelling, while the rows
        // below carry the stored one.
        EXPECT_EQ("o'neil mb", name);
        history.pop_front();
        std::list<std::pair<long, long>> spans;
        for (const auto& h : history) {
            spans.push_back({h.fromTime, h.endTime});
            EXPECT_EQ(1, h.mailboxId);
            EXPECT_EQ(static_cast<long>(c.backupSet), h.backupsetId);
            EXPECT_EQ("O'Neil MB", h.mailboxName);
            EXPECT_EQ("guid-1", h.mailboxGUID);
        }
        EXPECT_EQ(c.spans, spans) << c.from << ".." << c.end << " in " << c.backupSet;
    }
}

TEST(ExchangeVersionNames, numbers_to_display_names) {
    struct Case {
        // A function pointer lets one table drive both functions. Their numbers are separate: 14
        // is a known Exchange version but an unknown SharePoint one.
        const char* (*name)(unsigned long);
        unsigned long version;
        const char* text;
    } cases[] = {
        {GetExchangeVersionStr, 6, "Exchange 55"},       {GetExchangeVersionStr, 14, "Exchange 2010"},
        {GetExchangeVersionStr, 19, "Exchange 2019"},    {GetExchangeVersionStr, 9, "Exchange unknown version"},
        {GetSharePointVersionStr, 21, "SharePoint 2007"}, {GetSharePointVersionStr, 23, "SharePoint 2013"},
        {GetSharePointVersionStr, 24, "SharePoint unknown version"},
        {GetSharePointVersionStr, 14, "SharePoint unknown version"},
    };
    for (const auto& c : cases) EXPECT_STREQ(c.text, c.name(c.version)) << c.version;
}

}  // namespace
