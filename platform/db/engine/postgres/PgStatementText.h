// A statement's text and a command's tag as the server reads them, as far
// as the driver needs (internal: nothing outside this folder includes it):
// words outside quotes and comments, what a statement does to the
// transaction, whether it reads only, the layer's named parameters as $n.
// How the dialect reads a text as well is PgText.h.
#pragma once
#include "db/engine/postgres/PgText.h"

#include <cstddef>
#include <string>
#include <vector>

namespace krdb {
namespace engine {
namespace postgres {

// Calls f(word) for each word outside quotes and comments, in order, and
// sets end to where the first statement ends (its ';', or n); f answering
// false stops the walk there.
template <class F>
void walkWords(const char* s, size_t n, F f, size_t* end = nullptr) {
    size_t i = 0;
    while (i < n) {
        const size_t past = pastQuoteOrComment(s, n, i);
        if (past != i) {
            i = past;
            continue;
        }
        if (s[i] == ';') break;
        if (startsWord(s[i])) {
            size_t j = i;
            while (j < n && isWordChar(s[j])) ++j;
            if (!f(std::string(s + i, j - i))) {
                i = n;
                break;
            }
            i = j;
            continue;
        }
        ++i;
    }
    if (end) *end = i < n ? i : n;
}

// Whether the first statement of s writes nothing (see PgEngine.h).
bool readsOnly(const std::string& s);

// Whether the first statement of s begins, ends or marks a transaction
// (BEGIN, COMMIT, SAVEPOINT ...): one the engine never wraps in a savepoint.
bool controlsTransaction(const char* s, size_t n);

// Whether s holds no statement: blanks, comments and ';' only.
bool isBlank(const char* s, size_t n);

// The layer's named parameters (":name", as the dialect writes a variable)
// numbered as the server reads parameters: each name becomes $n, the same
// name the same n, numbered after the highest $n the text writes itself.
// names gets the name (with its ':') of each number, empty for a $n
// written as such.
std::string numberNamed(const std::string& text, std::vector<std::string>& names);

// Whether the first statement of s may change what other sessions see or
// take a lock for writing: a data change (also a SELECT or WITH that
// writes), a change of the schema, a table lock, a copy in, a DO block.
// Not a setting, a savepoint or anything else about the session alone.
bool changesData(const char* s, size_t n);

// Whether the first statement of s writes a table no other session sees
// (makes, fills, empties or drops it): a batch's #temp table or table
// variable, whose names the T-SQL layer begins with '#' or '@', written
// by CREATE TEMP TABLE, INSERT INTO, UPDATE, DELETE FROM, TRUNCATE, DROP
// TABLE, ALTER TABLE or MERGE INTO. False for anything else, a statement
// whose target cannot be read from its first words included.
bool writesPrivateTable(const char* s, size_t n);

// Command tags that write nothing (for exec, which has no statement object).
bool tagReadsOnly(const char* tag);
// Command tags of statements that change a schema (a DO block may).
bool tagChangesSchema(const char* tag);
// Command tags that report a count of rows changed.
bool tagCountsChanges(const char* tag);

// What a statement of transaction control does to the transaction (see
// ServerLink::pendingBegin): opens it, ends it whole (commits or rolls
// back), or something else (a savepoint, ROLLBACK TO, COMMIT PREPARED).
enum class Control : unsigned char { Other, Begin, Commit, Rollback };
Control controlOf(const char* s, size_t n);

}  // namespace postgres
}  // namespace engine
}  // namespace krdb
