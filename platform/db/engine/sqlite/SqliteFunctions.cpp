// The function registry on a SQLite connection; see SqliteFunctions.h.
#include "db/engine/sqlite/SqliteFunctions.h"

#include "db/engine/Functions.h"
#include "db/engine/sqlite/SqliteEngine.h"
#include "db/engine/FunctionContext.h"

#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace krdb {
namespace engine {
namespace sqlite {

namespace {

// One nesting depth's arguments and result, kept for the next call.
struct ArgumentRow {
    std::vector<tsql::Value> args;
    tsql::Value result;
};

struct ConnectionFunctions;

// One registry entry on one connection: what a call finds as its user data.
struct Bound {
    ConnectionFunctions* owner;
    Function entry;
};

// What the functions of one connection share; freed when the connection closes.
struct ConnectionFunctions {
    sqlite3* db = nullptr;
    DriverConnection* connection = nullptr;
    std::unique_ptr<DriverConnection> borrowed;  // for a handle the engine did not open
    std::vector<Bound> bound;              // sized once: calls point into it
    std::vector<Collation> collations;
    std::vector<std::unique_ptr<ArgumentRow>> frames;
    size_t depth = 0;

    // The frame of a call at the current depth; the call leaves it with Leave.
    ArgumentRow& enter() {
        if (depth == frames.size()) frames.emplace_back(new ArgumentRow);
        return *frames[depth++];
    }
    struct Leave {
        ConnectionFunctions& f;
        ~Leave() { --f.depth; }
    };
    // The call's arguments read into the frame.
    const tsql::Value* read(ArgumentRow& f, int argc, sqlite3_value** argv) {
        if (f.args.size() < static_cast<size_t>(argc)) f.args.resize(static_cast<size_t>(argc));
        for (int i = 0; i < argc; ++i) valueInto(argv[i], f.args[static_cast<size_t>(i)]);
        return f.args.data();
    }
};

// SQLite frees a function's user data when the connection closes (or when
// the function is registered again): the connection's functions end with it.
void endOfConnection(void* p) {
    delete static_cast<ConnectionFunctions*>(p);
}

void marker(sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_null(ctx); }

void scalarCall(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    const Bound& b = *static_cast<const Bound*>(sqlite3_user_data(ctx));
    ConnectionFunctions& cf = *b.owner;
    ArgumentRow& frame = cf.enter();
    ConnectionFunctions::Leave leave{cf};
    const tsql::Value* args = cf.read(frame, argc, argv);
    const tsql::FunctionContext context(cf.connection);
    try {
        b.entry.scalar(Call{context, b.entry.variant, args, argc}, frame.result);
        setResult(ctx, frame.result);
    } catch (const std::exception& e) {
        sqlite3_result_error(ctx, e.what(), -1);
    }
}

// An aggregate's group keeps its state object's address in SQLite's
// aggregate context; made at the first row, freed by the final call.
Aggregate** groupState(sqlite3_context* ctx, int bytes) {
    return static_cast<Aggregate**>(sqlite3_aggregate_context(ctx, bytes));
}

void aggregateStep(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    const Bound& b = *static_cast<const Bound*>(sqlite3_user_data(ctx));
    Aggregate** state = groupState(ctx, sizeof(Aggregate*));
    if (!state) return sqlite3_result_error_nomem(ctx);
    ConnectionFunctions& cf = *b.owner;
    ArgumentRow& frame = cf.enter();
    ConnectionFunctions::Leave leave{cf};
    try {
        if (!*state) *state = b.entry.aggregate().release();
        (*state)->step(cf.read(frame, argc, argv), argc);
    } catch (const std::exception& e) {
        sqlite3_result_error(ctx, e.what(), -1);
    }
}

void aggregateFinal(sqlite3_context* ctx) {
    const Bound& b = *static_cast<const Bound*>(sqlite3_user_data(ctx));
    Aggregate** state = groupState(ctx, 0);
    std::unique_ptr<Aggregate> owned(state ? *state : nullptr);
    try {
        if (!owned) owned = b.entry.aggregate();  // a group without rows
        tsql::Value result;
        owned->final(result);
        setResult(ctx, result);
    } catch (const std::exception& e) {
        sqlite3_result_error(ctx, e.what(), -1);
    }
}

int collate(void* p, int na, const void* a, int nb, const void* b) {
    return static_cast<const Collation*>(p)->compare(static_cast<const char*>(a), static_cast<size_t>(na),
                                                      static_cast<const char*>(b), static_cast<size_t>(nb));
}

// SQLite (3.38 on) puts a Bloom filter in front of an automatic index of a
// join, and that filter tells texts apart by more than the column's
// collation does: texts it calls equal but of another length (trailing
// blanks) never reach the index, so a join misses rows that IN and EXISTS
// find. Off on every connection of the library, a join compares
// with the collation alone. The engine's own bit for the optimisation
// (SQLITE_BloomFilter) is not in its public header. The setting replaces
// the connection's set of disabled optimisations, of which this is the
// only one the library turns off.
void keepJoinsToTheCollation(sqlite3* db) {
#ifdef SQLITE_TESTCTRL_OPTIMIZATIONS
    constexpr unsigned kBloomFilter = 0x00080000u;
    sqlite3_test_control(SQLITE_TESTCTRL_OPTIMIZATIONS, db, kBloomFilter);
#else
    (void)db;
#endif
}

}  // namespace

void setResult(sqlite3_context* ctx, const tsql::Value& v) {
    switch (v.type) {
        case tsql::Value::Type::Null: sqlite3_result_null(ctx); break;
        case tsql::Value::Type::Integer: sqlite3_result_int64(ctx, v.i); break;
        case tsql::Value::Type::Real: sqlite3_result_double(ctx, v.r); break;
        case tsql::Value::Type::Text:
            sqlite3_result_text(ctx, v.s.c_str(), textLength(v.s.data(), v.s.size()), SQLITE_TRANSIENT);
            break;
        case tsql::Value::Type::Blob:
            sqlite3_result_blob(ctx, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT);
            break;
    }
}

void addFunctions(sqlite3* db, DriverConnection* connection) {
    std::unique_ptr<ConnectionFunctions> cf(new ConnectionFunctions);
    cf->db = db;
    if (!connection) {
        cf->borrowed = borrowConnection(db);
        connection = cf->borrowed.get();
    }
    cf->connection = connection;
    const std::vector<Function> entries = functions().functions();
    cf->bound.reserve(entries.size());
    for (const Function& f : entries) cf->bound.push_back(Bound{cf.get(), f});
    cf->collations = functions().collations();

    for (const Collation& c : cf->collations)
        sqlite3_create_collation_v2(db, c.name, SQLITE_UTF8, const_cast<Collation*>(&c), collate, nullptr);
    keepJoinsToTheCollation(db);
    for (Bound& b : cf->bound) {
        const int flags = SQLITE_UTF8 | (b.entry.flags & fn::kDeterministic ? SQLITE_DETERMINISTIC : 0);
        if (b.entry.aggregate)
            sqlite3_create_function_v2(db, b.entry.name, b.entry.argCount, flags, &b, nullptr, aggregateStep,
                                       aggregateFinal, nullptr);
        else
            sqlite3_create_function_v2(db, b.entry.name, b.entry.argCount, flags, &b, scalarCall, nullptr, nullptr,
                                       nullptr);
    }
    // Last: registered again, the marker frees the earlier registration's
    // state, which no function points to any more.
    ConnectionFunctions* own = cf.release();
    sqlite3_create_function_v2(db, "krdb_functions_", 0, SQLITE_UTF8, own, marker, nullptr, nullptr,
                               endOfConnection);
    for (ConnectionSetUp s : functions().setUps()) s(*connection);
}

void registerExtensions(sqlite3* db) { addFunctions(db, nullptr); }

}  // namespace sqlite
}  // namespace engine
}  // namespace krdb
