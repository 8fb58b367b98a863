// Checks every table binding is held to: the statics of its column map and
// binding (observe), and, on a real database file, a round trip of two rows
// (the fixed texts at their longest with null heap texts, then short fixed
// texts with long heap texts), read back, updated in one column and
// deleted. Shared by the tests of each subsystem's tables.
#pragma once
#include "foundation/SqlSafe.h"
#include "foundation/TableWrapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tablecheck {

using FkMap = std::map<std::string, std::map<std::string, std::string>>;

// ---- statics ---------------------------------------------------------------

struct Observed {
    std::string name;
    int headerType = 0;
    std::string schema;
    // Column names in index order, joined by observe with a comma and a space, as in "id, name".
    std::string columns;
    int serial = 0;
    std::string where;
    // Only how many values getPrimaryData returns is kept, not the values themselves.
    size_t keyValues = 0;
    FkMap fk;
    std::string version;
    std::string ordering;
    std::string label;
};

template <class X, class T2>
Observed observe() {
    T2 first;
    // Everything below is read through this second map. If constructing it added the columns to
    // the static vector again, the names joined below would show each column twice.
    T2 m;  // a second map leaves the statics as they are
    Observed o;
    o.name = m.getTableName();
    o.headerType = m.getHeaderType();
    o.schema = m.getStructDef();
    for (size_t i = 0; i < T2::m_staticColumnVec.size(); ++i)
        o.columns += (i ? ", " : "") + m.getColumnName(static_cast<int>(i));
    o.serial = m.getSerialColNum();
    o.where = m.getPrimaryWhere();
    o.keyValues = m.getPrimaryData().size();
    o.fk = m.getForeignKeyMap();
    X binding(nullptr);
    o.ordering = binding.getOrderBy();
    o.version = X::declaration().version;
    o.label = X::declaration().label();
    return o;
}

// ---- round trip --------------------------------------------------------------

inline const int kInt = 7;
// Cut to 32 bits this would read back as 705032704, so a 64-bit column bound too narrowly fails
// the comparison.
inline const long long kBig = 5000000000LL;  // beyond 32 bits

inline char* field(void* row, const krdb::ColumnDecl& c) { return static_cast<char*>(row) + c.offset; }

// Text of `len` characters with an apostrophe in it, distinct per column and variant.
inline std::string textOf(size_t len, int col, int variant) {
    // textOf(8, 3, 0) starts with the six characters "O'0-3-" and then adds 'j' and 'k', as (6 +
    // 3) % 26 is 9 and (7 + 3) % 26 is 10.
    std::string s = "O'" + std::to_string(variant) + "-" + std::to_string(col) + "-";
    while (s.size() < len) s += static_cast<char>('a' + (s.size() + col) % 26);
    // The loop only lengthens. A length shorter than the prefix is cut here, so a length of 1
    // leaves just "O", without the apostrophe or the column number.
    s.resize(len);
    return s;
}

// Variant 0: fixed texts at their longest, heap texts NULL. Variant 1: short
// fixed texts, long heap texts. Numbers distinct per column and variant;
// the identity column is left to the database.
inline void fillRow(void* row, const krdb::ObjectDecl& d, int variant) {
    for (int i = 0; i < d.columnCount; ++i) {
        const krdb::ColumnDecl& c = d.columns[i];
        // The skipped column keeps whatever the row already held; roundTrip reads the database's
        // number from it after the insert.
        if (d.identity && std::strcmp(d.identity, c.name) == 0) continue;
        char* f = field(row, c);
        switch (c.letter) {
            // Column 3 gets 10 in variant 0 and 1010 in variant 1. The step of 1000 keeps the two
            // rows apart in the same column, which rowNamingColumns relies on when it falls back
            // to an integer column.
            case 'i': *reinterpret_cast<int32_t*>(f) = kInt + 1000 * variant + i; break;
            case 'b':
            case 'x': *reinterpret_cast<int64_t*>(f) = kBig + 1000 * variant + i; break;
            case 't': {
                // Only the year depends on the variant, 2031 or 2032; every timestamp column of
                // one row gets the same value.
                TIMESTAMP_STRUCT ts{static_cast<int16_t>(2031 + variant), 5, 17, 13, 45, 30, 0};
                *reinterpret_cast<DB_DATETIME*>(f) = ts;
                break;
            }
            default:
                if (c.size > 0) {
                    // The declared size counts the terminator: a column of size 16 gets 15
                    // characters here, and the copy below adds the closing zero as the 16th byte.
                    std::string t = variant == 0 ? textOf(static_cast<size_t>(c.size - 1), i, 0) : textOf(12, i, 1);
                    std::memcpy(f, t.c_str(), t.size() + 1);
                } else {
                    // A heap text is a pointer stored in the row, owned through new[]. The old
                    // buffer is released and the pointer cleared before the variant is looked at,
                    // so variant 0 ends with NULL even if the row held a text.
                    char*& p = *reinterpret_cast<char**>(f);
                    delete[] p;
                    p = nullptr;
                    if (variant == 1) {
                        std::string t = textOf(5000, i, 1);
                        p = new char[t.size() + 1];
                        std::memcpy(p, t.c_str(), t.size() + 1);
                    }
                }
        }
    }
}

// Walks the declaration by the same letters as fillRow, so a new column letter has to be handled
// in both. The identity column is compared too, so the wanted row must be a copy taken after the
// insert.
inline void expectSameRow(const void* want, const void* got, const krdb::ObjectDecl& d) {
    for (int i = 0; i < d.columnCount; ++i) {
        const krdb::ColumnDecl& c = d.columns[i];
        SCOPED_TRACE(c.name);
        const char* a = static_cast<const char*>(want) + c.offset;
        const char* b = static_cast<const char*>(got) + c.offset;
        switch (c.letter) {
            case 'i': EXPECT_EQ(*reinterpret_cast<const int32_t*>(a), *reinterpret_cast<const int32_t*>(b)); break;
            case 'b':
            case 'x': EXPECT_EQ(*reinterpret_cast<const int64_t*>(a), *reinterpret_cast<const int64_t*>(b)); break;
            // Compared part by part down to the second; a difference finer than that is not
            // noticed.
            case 't': {
                auto& x = *reinterpret_cast<const DB_DATETIME*>(a);
                auto& y = *reinterpret_cast<const DB_DATETIME*>(b);
                EXPECT_EQ(x.year, y.year);
                EXPECT_EQ(x.month, y.month);
                EXPECT_EQ(x.day, y.day);
                EXPECT_EQ(x.hour, y.hour);
                EXPECT_EQ(x.minute, y.minute);
                EXPECT_EQ(x.second, y.second);
                break;
            }
            default:
                if (c.size > 0) {
                    EXPECT_STREQ(a, b);
                } else {
                    const char* p = *reinterpret_cast<char* const*>(a);
                    const char* q = *reinterpret_cast<char* const*>(b);
                    // NULL and the empty string are kept apart: an empty text read back where NULL
                    // was written fails.
                    if (!p) {
                        EXPECT_EQ(nullptr, q) << "a NULL heap text reads back as NULL";
                    } else {
                        // Stops before the null pointer is compared as text. It leaves only this
                        // function, so the later columns go unchecked while roundTrip carries on.
                        ASSERT_NE(nullptr, q);
                        EXPECT_STREQ(p, q);
                    }
                }
        }
    }
}

// Gives a column's value as SQL text for whereFor. Every letter but i, b and x is read as
// characters lying in the row itself, so a naming column must be a number or a fixed text, not a
// timestamp or a heap text.
inline std::string literal(const void* row, const krdb::ColumnDecl& c) {
    const char* f = static_cast<const char*>(row) + c.offset;
    switch (c.letter) {
        case 'i': return std::to_string(*reinterpret_cast<const int32_t*>(f));
        case 'b':
        case 'x': return std::to_string(*reinterpret_cast<const int64_t*>(f));
        default: return "N'" + krdb::sqlText(f) + "'";
    }
}

// The columns that name one row: the identity, else the keys, else the first
// integer column (distinct per variant in a fresh database).
inline std::vector<int> rowNamingColumns(const krdb::ObjectDecl& d) {
    // An empty identity name counts as none, as it does in roundTrip.
    if (d.identity && *d.identity) return {d.columnIndex(d.identity)};
    std::vector<int> cols;
    for (int k = 0; k < d.keyCount; ++k) cols.push_back(d.columnIndex(d.keys[k]));
    if (!cols.empty()) return cols;
    for (int i = 0; i < d.columnCount; ++i)
        if (d.columns[i].letter == 'i') return {i};
    // With no naming column whereFor returns an empty condition, which singles out no row.
    return {};
}

// For two integer keys a and b in columns 0 and 1, the variant 0 row gives "a = 7 AND b = 8".
inline std::string whereFor(const void* row, const krdb::ObjectDecl& d) {
    std::string w;
    for (int col : rowNamingColumns(d)) {
        if (!w.empty()) w += " AND ";
        w += std::string(d.columns[col].name) + " = " + literal(row, d.columns[col]);
    }
    return w;
}

// The column an update changes: the last number outside the naming columns,
// else the last fixed text outside them.
inline int updateColumn(const krdb::ObjectDecl& d) {
    // Naming columns are left out because roundTrip finds the row by the same condition before and
    // after the update.
    std::vector<int> naming = rowNamingColumns(d);
    auto free = [&](int i) { return std::find(naming.begin(), naming.end(), i) == naming.end(); };
    // Numbers win over texts wherever they stand: with an identity id, an integer n and a fixed
    // text last, this returns the index of n.
    for (int i = d.columnCount - 1; i >= 0; --i)
        if (std::strchr("ibx", d.columns[i].letter) && free(i)) return i;
    for (int i = d.columnCount - 1; i >= 0; --i)
        if (d.columns[i].isFixedText() && free(i)) return i;
    // Nothing can be updated; roundTrip fails its check on this value before using it as an index.
    return -1;
}

// Runs insert, read, update and delete in that order on one table, each step finding its rows
// through the copies kept from the insert. The ASSERT checks return early, so a failure there also
// leaves out the deletes at the end.
template <class X, class X_t>
void roundTrip() {
    const krdb::ObjectDecl& d = X::declaration();
    const int identity = d.identity && *d.identity ? d.columnIndex(d.identity) : -1;
    std::vector<std::unique_ptr<X_t>> written;
    std::set<int> ids;

    for (int variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE("variant " + std::to_string(variant));
        TableWrapper<X, X_t> w("TableRoundTrip::insert", nullptr);
        fillRow(w.getDataPtr(), d, variant);
        std::string err;
        ASSERT_EQ(0, w.rowInsert(true, &err)) << err;
        if (identity >= 0) {
            int id = *reinterpret_cast<int32_t*>(field(w.getDataPtr(), d.columns[identity]));
            EXPECT_GT(id, 0) << "the identity comes back in the row";
            ids.insert(id);
        }
        // Copied after the insert so that the copy carries the identity the database gave, which
        // whereFor needs later. The wrapper itself ends with this pass of the loop.
        written.emplace_back(new X_t(*w.getDataPtr()));
    }
    if (identity >= 0) {
        EXPECT_EQ(2u, ids.size());
    }

    // Starts only once both rows are in, so the count of 1 below also shows that the condition
    // tells the two rows apart.
    for (auto& want : written) {
        TableWrapper<X, X_t> r("TableRoundTrip::read", nullptr);
        std::string where = whereFor(want.get(), d);
        // The condition is passed as an argument and not as the format, so a percent sign in a key
        // text would not be taken for a conversion.
        r.setWhere("%s", where.c_str());
        std::string err;
        int code = 0;
        ASSERT_EQ(1, r.getRowsInTable(code, true, &err)) << where << " " << err;
        ASSERT_EQ(0, r.openCursor(&err)) << err;
        ASSERT_EQ(0, r.fetchCursor(true, &err)) << err;
        expectSameRow(want.get(), r.getDataPtr(), d);
        // 100 is the answer when no row is left, here after the single match has been fetched.
        EXPECT_EQ(100, r.fetchCursor(true, &err));
    }

    // Update one column of the first row, through a set list.
    int col = updateColumn(d);
    ASSERT_GE(col, 0);
    const krdb::ColumnDecl& uc = d.columns[col];
    std::string where = whereFor(written[0].get(), d);
    {
        TableWrapper<X, X_t> u("TableRoundTrip::update", nullptr);
        u.setWhere("%s", where.c_str());
        // The format has to match the column's width, hence %lld for 64 bits. None of the new
        // values is one fillRow writes, so an update that changed nothing cannot pass the read
        // below.
        int rc = uc.letter == 'i'   ? u.rowUpdate("%s = %d", uc.name, 424242)
                 : uc.letter == 'b' || uc.letter == 'x' ? u.rowUpdate("%s = %lld", uc.name, 9000000001LL)
                                    : u.rowUpdate("%s = N'%s'", uc.name, krdb::sqlText("it's updated").c_str());
        ASSERT_EQ(0, rc) << u.getErrorString();
    }
    {
        TableWrapper<X, X_t> r("TableRoundTrip::read", nullptr);
        r.setWhere("%s", where.c_str());
        ASSERT_EQ(0, r.openCursor(nullptr));
        ASSERT_EQ(0, r.fetchCursor(true, nullptr));
        const char* f = field(r.getDataPtr(), uc);
        if (uc.letter == 'i') {
            EXPECT_EQ(424242, *reinterpret_cast<const int32_t*>(f));
        } else if (uc.letter == 'b' || uc.letter == 'x') {
            EXPECT_EQ(9000000001LL, *reinterpret_cast<const int64_t*>(f));
        } else {
            EXPECT_STREQ("it's updated", f);
        }
        // Unlike the cursors of the read loop, this one was not fetched to its end, so it is
        // closed explicitly.
        r.closeCursor(nullptr);
    }

    // Delete both rows; a second delete finds nothing.
    for (auto& row : written) {
        // Built from the copy made at insert; it still matches the updated first row because the
        // changed column is never part of the condition.
        std::string w2 = whereFor(row.get(), d);
        TableWrapper<X, X_t> del("TableRoundTrip::delete", nullptr);
        del.setWhere("%s", w2.c_str());
        std::string err;
        EXPECT_EQ(0, del.rowDelete(&err)) << err;
        int code = 0;
        // Counts with the condition just used for the delete, so 0 shows that the row is really
        // gone and not merely that the call reported success.
        EXPECT_EQ(0, del.getRowsInTable(code, true, &err));
        EXPECT_EQ(100, del.rowDelete(&err));
    }
}

}  // namespace tablecheck
