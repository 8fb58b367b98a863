// The values the database layer moves between the engine and its callers:
// one value of a row or a parameter (tsql::Value), a result of rows
// (tsql::ResultSet). Engine-neutral: every engine reads into and binds
// from these.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace tsql {

// One value of a result row or of a parameter.
struct Value {
    enum class Type { Null, Integer, Real, Text, Blob };
    Type type = Type::Null;
    int64_t i = 0;
    double r = 0;
    std::string s;  // Text and Blob

    static Value null() { return Value(); }
    static Value integer(int64_t v) { Value x; x.type = Type::Integer; x.i = v; return x; }
    static Value real(double v) { Value x; x.type = Type::Real; x.r = v; return x; }
    static Value text(std::string v) { Value x; x.type = Type::Text; x.s = std::move(v); return x; }
    bool isNull() const { return type == Type::Null; }
};

// Copies n bytes of a value's text (to and from apart). Most texts of a row
// are short: up to 32 bytes they are moved inline, as two overlapping moves
// of one width, where a call to memcpy would cost more than the copy itself.
inline void copyText(char* to, const char* from, size_t n) {
    if (n >= 8) {
        if (n > 32) {
            std::memcpy(to, from, n);
        } else if (n > 16) {
            char a[16], b[16];
            std::memcpy(a, from, 16);
            std::memcpy(b, from + n - 16, 16);
            std::memcpy(to, a, 16);
            std::memcpy(to + n - 16, b, 16);
        } else {
            uint64_t a, b;
            std::memcpy(&a, from, 8);
            std::memcpy(&b, from + n - 8, 8);
            std::memcpy(to, &a, 8);
            std::memcpy(to + n - 8, &b, 8);
        }
    } else if (n >= 4) {
        uint32_t a, b;
        std::memcpy(&a, from, 4);
        std::memcpy(&b, from + n - 4, 4);
        std::memcpy(to, &a, 4);
        std::memcpy(to + n - 4, &b, 4);
    } else if (n) {
        // 1 to 3 bytes: the first, the middle and the last (some the same).
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

struct ResultSet {
    std::vector<std::string> columns;
    std::vector<std::vector<Value>> rows;
    // False when whoever reads the rows takes their values by position: the
    // names are then not read (columns stays empty).
    bool withColumns = true;

    // Flat: the rows are kept one after another in cells (row r ends at
    // ends[r]) and rows stays empty. Emptied by clearRows, a flat set keeps
    // its cells, their texts' memory included, so a reader that takes one
    // result after another into it allocates nothing once it has held a
    // result as large. The cells past the last row hold old values that
    // only wait to be written over.
    bool flat = false;
    std::vector<Value> cells;
    std::vector<size_t> ends;

    size_t rowCount() const { return flat ? ends.size() : rows.size(); }
    // The values of row r and their number.
    const Value* row(size_t r, size_t& width) const {
        if (!flat) {
            width = rows[r].size();
            return rows[r].data();
        }
        const size_t begin = r == 0 ? 0 : ends[r - 1];
        width = ends[r] - begin;
        return cells.data() + begin;
    }
    // A new last row of width values (flat only), to be written over.
    Value* addRow(size_t width) {
        const size_t begin = ends.empty() ? 0 : ends.back();
        if (cells.size() < begin + width) cells.resize(begin + width);
        ends.push_back(begin + width);
        return cells.data() + begin;
    }
    void addRow(std::vector<Value>&& r) {
        if (!flat) {
            rows.push_back(std::move(r));
            return;
        }
        Value* to = addRow(r.size());
        for (auto& v : r) *to++ = std::move(v);
    }
    // Keeps the first n rows.
    void truncate(size_t n) {
        if (flat) ends.resize(std::min(n, ends.size()));
        else rows.resize(std::min(n, rows.size()));
    }
    void clearRows() { truncate(0); }
};

// The server's error for a scalar subquery that gives more than one row,
// whichever engine finds it (a driver reports the engine's own error so).
constexpr const char* kSubqueryRowsMessage =
    "Subquery returned more than 1 value. This is not permitted when the subquery follows =, !=, <, <= , >, >= or "
    "when the subquery is used as an expression.";

}  // namespace tsql
