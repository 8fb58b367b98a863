// Generated T-SQL with oracles that need no server.
//
// A case is a few random tables (NULLs, trailing blanks, texts that differ
// in case only, boundary numbers and dates) and statements over them:
// inner and outer joins (grouped in parentheses too), subqueries, GROUP BY
// and HAVING, CASE, the builtins the library's bodies call, UPDATE/DELETE
// ... FROM, OUTPUT. Each statement comes with the batches of a relation
// whose answers must agree:
//   partition  a query's rows are the rows of the same query filtered by p,
//              by NOT p and by p unknown, together;
//   count      the rows where p holds, counted, are SUM(CASE WHEN p THEN 1
//              ELSE 0 END) over all rows (also per group);
//   change     an UPDATE/DELETE ... FROM touches exactly the rows a SELECT
//              with the same FROM and WHERE finds (in a transaction rolled
//              back): the rows changed, @@ROWCOUNT and OUTPUT say so alike;
//              and it runs wherever that SELECT runs.
// Every batch of a case may also be run on two engines, whose answers must
// be the same (the second oracle). A discrepancy is shrunk to a small case
// (rows, statements and expressions taken away while it stays) and
// printed as the batch that shows it. A case comes from its seed alone.
#pragma once
#include "db/tsql/Tsql.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tsqlgen {

enum class Kind { Int, Text, Date, Pred, From };

// An expression (or a FROM clause) as a form whose $0..$9 are its parts.
struct Expr {
    Kind kind = Kind::Pred;
    std::string form;
    std::vector<Expr> parts;
    bool keep = false;  // shrinking leaves it as it is
    std::string text() const;
};

struct Column {
    std::string name;
    Kind kind;
    std::string type;
};

struct Table {
    std::string name;
    std::vector<Column> columns;                  // id (the key) and mk (the change's mark) first
    std::vector<std::vector<std::string>> rows;   // literals, as an INSERT writes them
};

enum class Family { Partition, Count, Grouped, Update, Delete, Aggregate };

struct Statement {
    Family family = Family::Partition;
    std::vector<Expr> items;   // select list (Partition), grouping value (Count/Grouped/Aggregate)
    Expr from;
    Expr where;                // form empty: none
    Expr p;                    // the relation's predicate
    std::string target;        // changes: the target's alias
    std::string targetTable;   // changes: its table
    bool output = false;       // changes: with OUTPUT of the key
};

struct Case {
    uint64_t seed = 0;
    std::vector<Table> tables;
    std::vector<Statement> statements;
};

// What the generator may write. Off: what one engine documents as answered
// otherwise than the other (a stored text with trailing blanks), and what
// is known to be answered wrong while it is being mended.
struct Options {
    bool storedTrailingBlanks = true;
    bool comparedTrailingBlanks = true;
    bool groupedJoinsInChanges = true;
    bool deleteOutputWithOuterJoins = true;
    bool unknownNumbersCompared = true;
    int statements = 4;  // per case
};

Case generate(uint64_t seed, const Options& options);

// The batches of a case: the setup (tables and rows), and per statement its
// relation's batches, run one after another on one session.
std::string setupBatch(const Case& c);
std::vector<std::string> batchesOf(const Case& c, const Statement& s);

struct Answer {
    int rc = 0;
    std::string error;
    std::vector<std::string> rows;  // each row's values joined by '|', sorted
    bool operator==(const Answer& o) const { return rc == o.rc && error == o.error && rows == o.rows; }
};
std::string describe(const Answer& a);

// A case's answers: the setup's, then per statement per batch (none when
// the setup failed).
struct Run {
    Answer setup;
    std::vector<std::vector<Answer>> statements;
};

// Runs a case's batches on a database of its own: the setup, then each
// statement's batches one after another on one session, any transaction
// left open rolled back after each statement.
class Engine {
public:
    virtual ~Engine() = default;
    virtual std::string name() const = 0;
    // Empty when it runs; else why not (a server that cannot be reached).
    virtual std::string unavailable() const { return std::string(); }
    virtual Run run(const std::string& setup, const std::vector<std::vector<std::string>>& statements) = 0;
};

// The process's engine, on a database of its own (renewed from time to time).
std::unique_ptr<Engine> localEngine();
// The other engine, in a child process of the test program (the peer).
std::unique_ptr<Engine> peerEngine();

// The discrepancies of a case: a relation that does not hold on an engine,
// or two engines that answer a batch differently. Empty: none.
struct Finding {
    std::string what;      // relation and engine, or "engines differ"
    size_t statement = 0;  // index in the case's statements
    std::string detail;
    // What a smaller case must show to stand for this one: the relation, or
    // the batch's failures on each engine.
    std::string signature;
};
struct Totals;
std::vector<Finding> check(const Case& c, const std::vector<Engine*>& engines, Totals* totals = nullptr);

// The smallest case found that still shows a finding of the same kind.
Case shrink(const Case& c, const Finding& f, const std::vector<Engine*>& engines);
// A finding printed with the batch that shows it and each engine's answers.
std::string report(const Case& c, const Finding& f, const std::vector<Engine*>& engines);

// Totals of a run.
struct Totals {
    uint64_t cases = 0;
    uint64_t statements = 0;   // batches run, per engine
    uint64_t failed = 0;       // of them, those that failed (on the first engine)
    std::map<std::string, uint64_t> errors;  // their errors, by text
    std::vector<std::string> reports;
};
// Runs count cases from seed on (seed, seed + 1, ...), checking, shrinking
// and reporting each finding; stops at the first maxReports.
Totals runSeeds(uint64_t seed, uint64_t count, const Options& options, const std::vector<Engine*>& engines,
                size_t maxReports = 3);

}  // namespace tsqlgen
