// The one registry of the SQL functions and collations the database layer
// adds to an engine: the dialect's builtins (tsql_len, tsql_dateadd, the
// server's LIKE, the aggregates, ...), the dbo. functions written in C++,
// and the text collations. Engine-neutral: a body works on tsql::Value, and
// each engine has an adapter that puts every entry on its connections
// (engine/sqlite/SqliteFunctions.h for SQLite).
//
// Builtins and collations are added when the library loads (the T-SQL
// layer's TsqlFunctions.cpp), before any connection opens. dbo. functions
// may be added at any time: they are looked up by name at each call, so a
// connection opened earlier sees one added later. Every call here is
// thread-safe; a body runs on the thread of the statement that calls it.
#pragma once
#include "db/engine/Values.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tsql {
class FunctionContext;
}

namespace krdb {
namespace engine {

class DriverConnection;

// What a function's result depends on.
namespace fn {
// The result follows from the arguments alone (the engine may fold or
// reuse it); such a function reads and changes nothing outside them.
constexpr unsigned kDeterministic = 1;
// The body reads or changes the calling statement's connection (its
// catalogue, its session, a dbo. function's T-SQL body): it takes it from
// its call context, and fails with a text naming the function when the
// statement's connection is not known.
constexpr unsigned kNeedsConnection = 2;
}  // namespace fn

// Any number of arguments.
constexpr int kAnyArgCount = -1;

// One call of a scalar builtin: the calling statement's context, the
// entry's variant (one body serving several names: LIKE and its
// case-sensitive form, TRY_CAST beside CAST) and the arguments, valid for
// the call only.
struct Call {
    const tsql::FunctionContext& context;
    intptr_t variant;
    const tsql::Value* args;
    int argc;
};

// Writes the result over result (whose text memory is reused); a failure is
// thrown (tsql::Error or any std::exception) and becomes the statement's
// error with the exception's text.
using ScalarBody = void (*)(const Call& call, tsql::Value& result);

// The state of one group of an aggregate: step for each row, final once.
// A step that throws ends the statement with the exception's text.
class Aggregate {
public:
    virtual ~Aggregate() = default;
    virtual void step(const tsql::Value* args, int argc) = 0;
    virtual void final(tsql::Value& result) = 0;
};
using AggregateMaker = std::unique_ptr<Aggregate> (*)();

// A builtin: registered under its name on every connection.
struct Function {
    const char* name;  // as the translated SQL calls it, lower case
    int argCount;      // or kAnyArgCount; one name may have one entry per count
    unsigned flags;    // fn::*
    ScalarBody scalar;           // a scalar function, or
    AggregateMaker aggregate;    // an aggregate
    intptr_t variant;
};

// Orders two texts (bytes, not NUL-terminated): < 0, 0, > 0.
using CollationCompare = int (*)(const char* a, size_t na, const char* b, size_t nb);
struct Collation {
    const char* name;
    CollationCompare compare;
};

// A step the layer takes on each new connection once the functions are on
// it (the T-SQL session begins there, while no statement runs).
using ConnectionSetUp = void (*)(DriverConnection& connection);

// A dbo. function written in C++ (tsql::registerScalarFunction).
using DboBody = std::function<tsql::Value(tsql::FunctionContext, const std::vector<tsql::Value>&)>;
struct DboFunction {
    int argCount;  // or kAnyArgCount
    unsigned flags;  // kNeedsConnection unless it answers from its arguments alone
    DboBody body;
    // The statement that makes the function in a database whose engine
    // cannot call the body (Dialect::callsHostFunctions false), for calls
    // over columns: "CREATE OR REPLACE FUNCTION dbo.<name in lower case>
    // (...)" in that engine's SQL. Empty: such a call fails naming it.
    std::string serverText;
};

class FunctionRegistry {
public:
    // Builtins and collations: added at load, before the first connection.
    void add(const Function& f);
    void add(const Collation& c);
    void add(ConnectionSetUp s);
    // Copies of what is registered, for an adapter setting up a connection.
    std::vector<Function> functions() const;
    std::vector<Collation> collations() const;
    std::vector<ConnectionSetUp> setUps() const;
    // Whether every builtin of that name (any case, length bytes) is deterministic; false for none.
    bool deterministic(const char* name, size_t length) const;

    // Adds or replaces a dbo. function; name in any case, with or without "dbo.".
    void addDbo(const std::string& name, DboFunction f);
    // The dbo. function of a lower-case key (no schema), or null. The caller
    // holds it while it runs, so the entry may be replaced beside the call.
    std::shared_ptr<const DboFunction> findDbo(const std::string& key) const;
    // The server texts of the dbo. functions that have one, by name: the
    // schema prelude of such an engine makes them with every database.
    std::vector<std::string> dboServerTexts() const;

private:
    struct State;
    State& state() const;
};

// The process's registry.
FunctionRegistry& functions();

}  // namespace engine
}  // namespace krdb
