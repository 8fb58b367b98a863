// '+', '-' and '^' between values whose kinds the translator does not know,
// a date plus or minus days, a column compared with a number, LIKE with classes, escapes and patterns known only at run time, scalar
// subqueries of several rows, and UPDATE/DELETE ... FROM: the same answers
// from both engines.
#include "BuiltinsOnEngines.h"

namespace {

using builtincases::EngineUnderTest;

TEST(OperatorsOnEngines, plus_minus_and_xor_decide_from_the_operands_types) {
    builtincases::expectOnBothEngines({
        // A text beside a number is read as a number, in either order.
        {"numtxt + num", "54"},
        {"num + numtxt", "54"},
        {"flt + numtxt", "14.5"},
        {"big + num", "5000000042"},
        // Two texts are joined.
        {"txt + numtxt", "Abc12"},
        {"numtxt + numtxt", "1212"},
        // A text that is no number is the server's conversion error.
        {"txt + num", "ERROR: Conversion failed when converting the nvarchar value 'Abc' to data type int."},
        {"num + txt", "ERROR: Conversion failed when converting the nvarchar value 'Abc' to data type int."},
        {"num ^ 3", "41"},
        {"numtxt ^ 5", "9"},
        {"nul + num", "NULL"},
        {"txt + nul", "NULL"},
        // A text column beside a number in '-' and '+': read as a number.
        {"numtxt - num", "-30"},
        {"num - numtxt", "30"},
        {"numtxt - 2", "10"},
        {"flt - numtxt", "-9.5"},
        {"numtxt + 1", "13"},
        {"big - num", "4999999958"},
        {"num - nonum", "NULL"},
    });
}

TEST(OperatorsOnEngines, a_number_added_to_a_date_moves_it_by_days) {
    builtincases::expectOnBothEngines({
        {"CAST(dt AS DATETIME) + 1", "2024-03-01 13:45:30.123"},
        {"1 + CAST(dt AS DATETIME)", "2024-03-01 13:45:30.123"},
        {"CAST(dt AS DATETIME) - 1", "2024-02-28 13:45:30.123"},
        {"CAST(dt AS DATETIME) - num", "2024-01-18 13:45:30.123"},
        {"CAST(dt AS DATETIME) + 0.5", "2024-03-01 01:45:30.123"},
        {"CAST('2024-12-31' AS DATETIME) + 1", "2025-01-01 00:00:00.000"},
        {"DATEADD(day, 1, dt) - 2", "2024-02-28 13:45:30.123"},
        {"CAST(nul AS DATETIME) + 1", "NULL"},
        {"CAST(dt AS DATETIME) - nonum", "NULL"},
    });
}

TEST(OperatorsOnEngines, a_column_compared_with_a_number_is_read_as_a_number) {
    auto is = [](const std::string& condition) { return "CASE WHEN " + condition + " THEN 1 ELSE 0 END"; };
    // numtxt holds '12': as a text it would sort before '5' and after '100'.
    const std::vector<std::pair<std::string, const char*>> cases = {
        {"numtxt = 12", "1"},
        {"12 = numtxt", "1"},
        {"numtxt > 5", "1"},
        {"numtxt < 100", "1"},
        {"numtxt <> 12", "0"},
        {"numtxt IN (5, 12)", "1"},
        {"numtxt NOT IN (5, 100)", "1"},
        {"num = 42", "1"},
        {"num IN (41, 42)", "1"},
        {"big > 4999999999", "1"},
        {"nul = 1", "0"},
    };
    std::vector<std::string> texts;
    for (const auto& c : cases) texts.push_back(is(c.first));
    std::vector<builtincases::Case> list;
    for (size_t i = 0; i < cases.size(); ++i) list.push_back({texts[i].c_str(), cases[i].second});
    builtincases::expectOnBothEngines(list);
}

TEST(OperatorsOnEngines, like_matches_classes_escapes_and_run_time_patterns_without_case) {
    auto is = [](const std::string& condition) { return "CASE WHEN " + condition + " THEN 1 ELSE 0 END"; };
    const std::vector<std::pair<std::string, const char*>> cases = {
        // Plain patterns on a case-blind column, trailing blanks of the text ignored.
        {"txt LIKE 'a%'", "1"},
        {"txt LIKE 'A_C'", "1"},
        {"txt LIKE 'ab'", "0"},
        {"pad LIKE 'ab'", "1"},
        {"txt NOT LIKE 'x%'", "1"},
        // Classes: ranges, negation, the empty class.
        {"numtxt LIKE '[0-9][0-9]'", "1"},
        {"numtxt LIKE '[0-9]'", "0"},
        {"txt LIKE '[a-c]BC'", "1"},
        {"txt LIKE '[^a]bc'", "0"},
        {"txt LIKE '[^x-z]%'", "1"},
        {"txt LIKE '[]bc'", "0"},
        {"txt LIKE '%[.]%'", "0"},
        // The escape character makes the next one itself, also in a class pattern.
        {"txt + N'%' LIKE 'abc!%' ESCAPE '!'", "1"},
        {"txt + N'x' LIKE 'abc!%' ESCAPE '!'", "0"},
        {"txt + N'_5' LIKE 'abc!_[0-9]' ESCAPE '!'", "1"},
        {"txt + N'x5' LIKE 'abc!_[0-9]' ESCAPE '!'", "0"},
        // Regular-expression characters in a pattern stand for themselves.
        {"N'a.c' LIKE 'a.c'", "1"},
        {"txt LIKE 'a.c'", "0"},
        {"N'(1)' LIKE '([0-9])'", "1"},
        // A pattern known only at run time, with and without a class.
        {"numtxt LIKE N'1' + N'%'", "1"},
        {"N'1' LIKE N'[' + numtxt + N']'", "1"},
        {"N'3' LIKE N'[' + numtxt + N']'", "0"},
        {"txt LIKE numtxt", "0"},
        // A case-sensitive collation compares by code.
        {"txt COLLATE Latin1_General_BIN LIKE 'a%'", "0"},
        {"txt COLLATE Latin1_General_BIN LIKE 'A%'", "1"},
        {"txt COLLATE Latin1_General_BIN LIKE '[A-Z]bc'", "1"},
        {"nul LIKE '%'", "0"},
    };
    std::vector<std::string> texts;
    for (const auto& c : cases) texts.push_back(is(c.first));
    std::vector<builtincases::Case> list;
    for (size_t i = 0; i < cases.size(); ++i) list.push_back({texts[i].c_str(), cases[i].second});
    builtincases::expectOnBothEngines(list);
}

TEST(OperatorsOnEngines, a_scalar_subquery_of_several_rows_is_the_servers_error) {
    builtincases::expectOnBothEngines({
        {"(SELECT num FROM builtin_case_row)", "42"},
        {"num + (SELECT v FROM (SELECT 1 AS v) AS one)", "43"},
        {"(SELECT v FROM (SELECT 1 AS v UNION ALL SELECT 2) AS two)",
         "ERROR: Subquery returned more than 1 value. This is not permitted when the subquery follows =, !=, <, <= , "
         ">, >= or when the subquery is used as an expression."},
        {"(SELECT v FROM (SELECT 1 AS v WHERE 1 = 0) AS none)", "NULL"},
    });
}

// Runs translated statements on one engine; the rows of the last, as "a,b;".
std::string run(EngineUnderTest& e, const std::vector<std::string>& statements) {
    std::string rows;
    for (const std::string& text : statements) {
        std::string sql;
        try {
            sql = tsql::translateStatement(text, *e.dialect);
        } catch (const std::exception& x) {
            return std::string("ERROR: ") + x.what();
        }
        std::unique_ptr<krdb::engine::Statement> st;
        if (e.connection->prepare(sql, st) != krdb::engine::code::kOk || !st)
            return std::string("ERROR: ") + e.connection->lastError() + "\n" + sql;
        rows.clear();
        for (int rc; (rc = st->step()) != krdb::engine::code::kDone;) {
            if (rc != krdb::engine::code::kRow) return std::string("ERROR: ") + e.connection->lastError() + "\n" + sql;
            for (int c = 0; c < st->columnCount(); ++c) {
                size_t n = 0;
                const char* t = st->columnText(c, n);
                rows += (c ? "," : "") + (t ? std::string(t, n) : std::string("NULL"));
            }
            rows += ";";
        }
    }
    return rows;
}

TEST(OperatorsOnEngines, binary_values_compare_byte_for_byte) {
    auto is = [](const std::string& condition) { return "CASE WHEN " + condition + " THEN 1 ELSE 0 END"; };
    const std::vector<std::pair<std::string, const char*>> cases = {
        {"CAST(txt AS VARBINARY(20)) = CAST(N'Abc' AS VARBINARY(20))", "1"},
        {"CAST(txt AS VARBINARY(20)) = CAST(N'ABC' AS VARBINARY(20))", "0"},
        {"CAST(pad AS VARBINARY(20)) = CAST(N'ab' AS VARBINARY(20))", "0"},
    };
    std::vector<std::string> texts;
    for (const auto& c : cases) texts.push_back(is(c.first));
    std::vector<builtincases::Case> list;
    for (size_t i = 0; i < cases.size(); ++i) list.push_back({texts[i].c_str(), cases[i].second});
    builtincases::expectOnBothEngines(list);
}

TEST(OperatorsOnEngines, update_and_delete_from_a_join_change_the_rows_it_names) {
    const std::vector<std::string> statements = {
        "CREATE TABLE ops_target (id INT, v NVARCHAR(20))",
        "CREATE TABLE ops_source (id INT, w NVARCHAR(20))",
        "INSERT INTO ops_target VALUES (1, N'a'), (2, N'b'), (3, N'c'), (4, N'd')",
        "INSERT INTO ops_source VALUES (1, N'one'), (2, N'skip'), (3, N'three')",
        "UPDATE t SET v = s.w + N'!' FROM ops_target AS t JOIN ops_source AS s ON s.id = t.id WHERE s.w <> N'SKIP'",
        "DELETE ops_target FROM ops_target JOIN ops_source ON ops_source.id = ops_target.id "
        "WHERE ops_source.w = N'skip'",
        "SELECT id, v FROM ops_target ORDER BY id",
    };
    for (EngineUnderTest* e : {&builtincases::embedded(), &builtincases::server()}) {
        if (!e->skip.empty()) {
            if (e == &builtincases::server()) GTEST_SKIP() << e->skip;
            FAIL() << e->skip;
        }
        EXPECT_EQ("1,one!;3,three!;4,d;", run(*e, statements)) << e->name;
    }
}

}  // namespace
