// The adapter that puts the function registry (engine/Functions.h) on a
// SQLite connection: every builtin through sqlite3_create_function_v2, every
// collation through sqlite3_create_collation_v2, converting sqlite3_value to
// tsql::Value for a body and its result back. Per connection it keeps one
// scratch row of values per nesting depth (a dbo. function's body may run a
// statement that calls a function again), whose text memory is reused: a
// warm call allocates nothing to read its arguments, and copies a text
// argument once.
#pragma once
#include "db/engine/Engine.h"

#include <sqlite3.h>

#include <cstddef>
#include <cstring>

namespace krdb {
namespace engine {
namespace sqlite {

// Registers every function and collation of the registry on db, then runs
// the registry's set-up steps for a new connection. connection: the
// engine's connection that owns db (every function's call context carries
// it), or null for a handle the engine did not open, which is then given a
// connection borrowing it (closing nothing) that lives until db closes.
// Registering again replaces the earlier registration.
void addFunctions(sqlite3* db, DriverConnection* connection);

// A SQLite value written over x, whose text keeps its memory for the new
// one. Inline: a result is read through it value by value, and the call
// would cost as much as the reading.
inline void valueInto(sqlite3_value* v, tsql::Value& x) {
    const int type = sqlite3_value_type(v);
    x.i = 0;
    x.r = 0;
    if (type == SQLITE_TEXT || type == SQLITE_BLOB) {
        // A text is read as a blob, which converts nothing: asked for as
        // text, the value would first be copied to end it with a NUL.
        x.type = type == SQLITE_TEXT ? tsql::Value::Type::Text : tsql::Value::Type::Blob;
        const void* p = sqlite3_value_blob(v);
        const size_t n = p ? static_cast<size_t>(sqlite3_value_bytes(v)) : 0;
        if (n <= x.s.size()) {
            // No longer than the text x holds: written over it where it is,
            // its length then set (all inline, where appending is a call).
            tsql::copyText(&x.s[0], static_cast<const char*>(p), n);
            x.s.erase(n);
            return;
        }
        x.s.clear();  // then appended: within its memory, a copy and no more
        x.s.append(static_cast<const char*>(p), n);
        return;
    }
    x.s.clear();
    if (type == SQLITE_INTEGER) {
        x.type = tsql::Value::Type::Integer;
        x.i = sqlite3_value_int64(v);
    } else if (type == SQLITE_FLOAT) {
        x.type = tsql::Value::Type::Real;
        x.r = sqlite3_value_double(v);
    } else {
        x.type = tsql::Value::Type::Null;
    }
}

// The length to give SQLite for a text that ends in a NUL at s[n]: -1 when
// the text holds no NUL of its own, so SQLite keeps it with its terminator
// (given by its length, the text is copied again to add one the first time
// a function or a statement reads it as text); n otherwise.
inline int textLength(const char* s, size_t n) { return std::memchr(s, 0, n) ? static_cast<int>(n) : -1; }

// A value as a function's result.
void setResult(sqlite3_context* ctx, const tsql::Value& v);

}  // namespace sqlite
}  // namespace engine
}  // namespace krdb
