// The server's values and errors as the driver reads them, shared by the
// files of the driver (internal: nothing outside this folder includes it):
// the built-in types' ids, how a column's text becomes a value, and
// SQLSTATE as the seam's codes.
#pragma once
#include <libpq-fe.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace krdb {
namespace engine {
namespace postgres {

// Type ids of the server's built-in types (fixed by the server, the same in
// every release).
constexpr Oid kBoolOid = 16, kByteaOid = 17, kCharOid = 18, kNameOid = 19, kInt8Oid = 20, kInt2Oid = 21,
              kInt4Oid = 23, kTextOid = 25, kOidOid = 26, kFloat4Oid = 700, kFloat8Oid = 701, kBpcharOid = 1042,
              kVarcharOid = 1043, kNumericOid = 1700;

// How a column's text (results come as text) becomes a value.
enum class Kind : unsigned char { Integer, Bool, Real, Numeric, Text, Bytea };
Kind kindOf(Oid t);

// The declared type of a column of a table, for the built-in types a
// configuration table uses; null for the others.
const char* typeName(Oid t);

// SQLSTATE to the layer's codes. A unique violation is the primary key's
// when the constraint has the server's default name for one (<table>_pkey).
int codeOf(const char* state, const char* constraint);

// A libpq message on one line (it spans several, with a tab before hints).
std::string oneLine(const char* m);

// An integer column's text (n bytes at p) as its value.
int64_t parseInt(const char* p, size_t n);

// bytea's text form "\x0a1b..." to its bytes, written over out.
void unhex(const char* p, size_t n, std::string& out);

// A numeric's text as Integer when it has no fraction and fits.
bool integral(const char* p, size_t n, int64_t& v);

}  // namespace postgres
}  // namespace engine
}  // namespace krdb
