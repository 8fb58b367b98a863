// The server's values as the driver reads them, and its errors as the seam's codes;
// see PgValues.h.
#include "db/engine/postgres/PgValues.h"

#include "db/engine/Engine.h"

#include <charconv>
#include <cstring>

namespace krdb {
namespace engine {
namespace postgres {

Kind kindOf(Oid t) {
    switch (t) {
        case kInt2Oid:
        case kInt4Oid:
        case kInt8Oid:
        case kOidOid: return Kind::Integer;
        case kBoolOid: return Kind::Bool;
        case kFloat4Oid:
        case kFloat8Oid: return Kind::Real;
        case kNumericOid: return Kind::Numeric;
        case kByteaOid: return Kind::Bytea;
        default: return Kind::Text;
    }
}

// The declared type of a column of a table, for the built-in types a
// configuration table uses; null for the others.
const char* typeName(Oid t) {
    switch (t) {
        case kBoolOid: return "boolean";
        case kByteaOid: return "bytea";
        case kCharOid: return "\"char\"";
        case kNameOid: return "name";
        case kInt8Oid: return "bigint";
        case kInt2Oid: return "smallint";
        case kInt4Oid: return "integer";
        case kTextOid: return "text";
        case kOidOid: return "oid";
        case kFloat4Oid: return "real";
        case kFloat8Oid: return "double precision";
        case kBpcharOid: return "character";
        case kVarcharOid: return "character varying";
        case kNumericOid: return "numeric";
        default: return nullptr;
    }
}

// SQLSTATE to the layer's codes. A unique violation is the primary key's
// when the constraint has the server's default name for one (<table>_pkey).
int codeOf(const char* state, const char* constraint) {
    auto is = [&](const char* s) { return std::strncmp(state, s, 5) == 0; };
    auto cls = [&](const char* c) { return state[0] == c[0] && state[1] == c[1]; };
    if (is("23505")) {
        const size_t n = constraint ? std::strlen(constraint) : 0;
        return n >= 5 && std::strcmp(constraint + n - 5, "_pkey") == 0 ? code::kConstraintPrimaryKey
                                                                       : code::kConstraintUnique;
    }
    if (is("23502")) return code::kConstraintNotNull;
    if (is("23514")) return code::kConstraintCheck;
    if (is("23503")) return code::kConstraintForeignKey;
    if (cls("23")) return code::kConstraint;
    // Another transaction changed what this one read: as a read snapshot too
    // old to write from on the embedded engine.
    if (is("40001")) return code::kBusySnapshot;
    // A routine called with the transaction's COMMIT behind it refused it.
    if (is("KRD02")) return code::kRefusedToCommit;
    if (is("40P01") || is("55P03")) return code::kBusy;  // deadlock, lock timeout
    if (is("57014")) return code::kInterrupt;                           // query canceled
    if (is("25006")) return code::kReadOnly;
    if (is("42501")) return code::kPermission;  // a right the role lacks (a missing GRANT)
    if (is("53200")) return code::kNoMemory;
    if (is("53100")) return code::kIoError;  // disk full
    if (cls("08") || is("57P01") || is("57P02") || is("57P03")) return code::kConnectionLost;  // the server went away
    if (is("22001") || cls("54")) return code::kTooBig;
    if (cls("22")) return code::kMismatch;  // a value of the wrong form for its type
    if (is("XX001") || is("XX002")) return code::kCorrupt;
    if (is("XX000")) return code::kInternal;
    return code::kError;
}

// A libpq message on one line (it spans several, with a tab before hints).
std::string oneLine(const char* m) {
    std::string s = m ? m : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    for (char& c : s)
        if (c == '\n' || c == '\t') c = ' ';
    return s;
}

int64_t parseInt(const char* p, size_t n) {
    // An integer column's text, read for every such value of every row:
    // up to 18 digits (and a sign) cannot overflow, so need no checks.
    const size_t sign = n > 0 && p[0] == '-' ? 1 : 0;
    if (n > sign && n - sign <= 18) {
        int64_t v = 0;
        size_t k = sign;
        for (; k < n; ++k) {
            const unsigned d = static_cast<unsigned>(p[k] - '0');
            if (d > 9) break;
            v = v * 10 + static_cast<int64_t>(d);
        }
        if (k == n) return sign ? -v : v;
    }
    int64_t v = 0;
    std::from_chars(p, p + n, v);
    return v;
}

// bytea's text form "\x0a1b..." to its bytes, written over out.
void unhex(const char* p, size_t n, std::string& out) {
    auto nib = [](char c) -> int {
        return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    };
    if (n < 2 || p[0] != '\\' || p[1] != 'x') {  // not hex: taken as it is
        out.assign(p, n);
        return;
    }
    out.resize((n - 2) / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char>(nib(p[2 + 2 * i]) << 4 | nib(p[3 + 2 * i]));
}

// A numeric's text as Integer when it has no fraction and fits.
bool integral(const char* p, size_t n, int64_t& v) {
    for (size_t i = 0; i < n; ++i)
        if (!(p[i] >= '0' && p[i] <= '9') && !(i == 0 && p[i] == '-')) return false;
    const auto r = std::from_chars(p, p + n, v);
    return r.ec == std::errc() && r.ptr == p + n;
}

}  // namespace postgres
}  // namespace engine
}  // namespace krdb
