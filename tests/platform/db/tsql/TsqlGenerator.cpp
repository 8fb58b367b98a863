// The generator, its relations and the shrinking of what they find
// (TsqlGenerator.h); the engines it runs on are in TsqlGeneratorEngines.cpp.
#include "TsqlGenerator.h"

#include <algorithm>
#include <random>
#include <set>
#include <sstream>

namespace tsqlgen {

// Expands the form by recursion: '$' and a digit stand for the part of that index, other
// characters are copied. "$0 + $1" over "a0.c1" and "2" gives "a0.c1 + 2". One digit is read, so a
// form can name at most ten parts, $0 to $9. No brackets are put round a part: where grouping
// matters, the form has to carry them itself.
std::string Expr::text() const {
    std::string out;
    for (size_t i = 0; i < form.size(); ++i) {
        if (form[i] == '$' && i + 1 < form.size() && form[i + 1] >= '0' && form[i + 1] <= '9') {
            const size_t k = static_cast<size_t>(form[i + 1] - '0');
            out += k < parts.size() ? parts[k].text() : std::string("?");
            ++i;
        } else {
            out += form[i];
        }
    }
    return out;
}

namespace {

Expr leaf(Kind k, std::string form) {
    Expr e;
    e.kind = k;
    e.form = std::move(form);
    return e;
}

// A NULL of the kind's type: a bare NULL is typed by where it stands, which
// the server and the layer's engines read apart (not generated for now).
std::string nullOf(Kind k) {
    // A kind other than Int or Text gets the datetime form. simpler() compares an expression's
    // form with this exact string to see that it is a NULL already, so NULL constants have to be
    // built from here.
    return k == Kind::Int ? "CAST(NULL AS int)" : k == Kind::Text ? "CAST(NULL AS nvarchar(10))" : "CAST(NULL AS datetime)";
}

Expr node(Kind k, std::string form, std::vector<Expr> parts) {
    Expr e;
    e.kind = k;
    e.form = std::move(form);
    e.parts = std::move(parts);
    return e;
}

// Tells a column by its text: no parts, a dot, and no opening quote or N. The dot alone is not
// enough, since a date constant such as '2024-02-29 13:45:30.123' has one too. It works because
// generated aliases begin with a lower-case letter and no other generated leaf outside quotes
// holds a dot.
bool isColumn(const Expr& e) { return e.parts.empty() && !e.form.empty() && e.form[0] != '\'' && e.form[0] != 'N'
                                       && e.form.find('.') != std::string::npos; }

// A column an expression may name: alias.column.
struct Ref {
    std::string alias;
    // Points into the tables of the case being built. The tables have to stay where they are as
    // long as a scope is in use, which is why make() finishes them before it writes a statement.
    const Column* column;
};

// Draws one case from a seed: tables first, then statements whose expressions name columns through
// scopes, that is lists of Ref. The random choices all come from r_, one after another, so adding,
// removing or moving a single draw changes what a known seed produces from there on. An object
// serves one case, because tables_ points into the case make() is filling.
class Generator {
public:
    // The product wraps at 64 bits. As the multiplier is odd, two different seeds cannot end up
    // with the same engine seed, while neighbouring ones land far apart; seed 0 starts the engine
    // at 1.
    Generator(uint64_t seed, const Options& o) : r_(seed * 0x9E3779B97F4A7C15ull + 1), o_(o) {}

    Case make(uint64_t seed) {
        Case c;
        c.seed = seed;
        const size_t nTables = 2 + pick(2);
        for (size_t t = 0; t < nTables; ++t) c.tables.push_back(table(t));
        // Set only once the last table is in: growing the vector later would move the tables and
        // leave the column pointers of the scopes hanging. The case that is returned holds text
        // alone, so nothing in it depends on this pointer.
        tables_ = &c.tables;
        for (int i = 0; i < o_.statements; ++i) c.statements.push_back(statement());
        return c;
    }

private:
    // A number from 0 to n - 1. For n = 0 it gives 0 without a draw, so a caller that uses it as
    // an index must first see that its list is not empty.
    size_t pick(size_t n) { return n ? static_cast<size_t>(r_() % n) : 0; }
    // pick(100) gives 0 to 99, so chance(0) is never true, chance(100) is always true and
    // chance(20) is true for the 20 values 0 to 19.
    bool chance(int percent) { return static_cast<int>(pick(100)) < percent; }
    template <class T, size_t N>
    const T& one(const T (&a)[N]) { return a[pick(N)]; }

    // ---- tables and rows ----
    Table table(size_t t) {
        Table tb;
        tb.name = "t" + std::to_string(t);
        // The change statements rest on these two. id names a row without doubt, and mk starts as
        // NULL in each row, so after an UPDATE that sets it to 1 the rows with mk = 1 are just the
        // ones it reached.
        tb.columns = {{"id", Kind::Int, "int NOT NULL PRIMARY KEY"}, {"mk", Kind::Int, "int"}};
        static const Column kMore[] = {
            {"", Kind::Int, "int"},           {"", Kind::Int, "bigint"},      {"", Kind::Text, "nvarchar(10)"},
            {"", Kind::Text, "varchar(10)"},  {"", Kind::Date, "datetime"},   {"", Kind::Int, "smallint"},
        };
        const size_t n = 3 + pick(3);
        bool text = false, num = false;
        for (size_t i = 0; i < n; ++i) {
            // The first extra column is an int and the second an nvarchar, so a table is sure to
            // have a number and a text to work on. A datetime comes by chance alone, and code that
            // asks for a date column has to cope with none.
            Column col = i == 0 ? kMore[0] : i == 1 ? kMore[2] : one(kMore);
            col.name = "c" + std::to_string(i + 1);
            text |= col.kind == Kind::Text;
            num |= col.kind == Kind::Int;
            tb.columns.push_back(col);
        }
        // Zero to six rows: empty tables are wanted too, since aggregates, EXISTS and outer joins
        // behave differently over them.
        const size_t rows = pick(7);
        for (size_t r = 0; r < rows; ++r) {
            // Values stand in the order of the columns, as the INSERT in setupBatch() names none:
            // id counts from 1, mk is NULL, and the loop goes on from index 2.
            std::vector<std::string> row = {std::to_string(r + 1), "NULL"};
            for (size_t i = 2; i < tb.columns.size(); ++i) row.push_back(stored(tb.columns[i]));
            tb.rows.push_back(row);
        }
        (void)text;
        (void)num;
        return tb;
    }

    // Gives a value as the SQL text the INSERT will hold. The choice goes by the column's type and
    // not only its kind, because smallint, int and bigint share Kind::Int but not their range:
    // 2147483647 in a smallint column would fail the whole setup.
    std::string stored(const Column& col) {
        if (chance(20)) return "NULL";
        switch (col.kind) {
        case Kind::Int: {
            if (col.type == "smallint") {
                static const char* const v[] = {"0", "1", "-1", "2", "3", "32767", "-32768", "7"};
                return one(v);
            }
            // Past the int's range; not at the bigint's bounds, where a
            // negation or a sum overflows 64 bits and each engine fails
            // in its own way (or, the server engine's SUM, not at all).
            if (col.type == "bigint" && chance(20)) {
                static const char* const v[] = {"4294967296", "-4294967297", "2147483648"};
                return one(v);
            }
            static const char* const v[] = {"0", "1", "-1", "2", "3", "2147483647", "-2147483648", "7", "10", "2"};
            return one(v);
        }
        case Kind::Text: return textLiteral(o_.storedTrailingBlanks, false);
        case Kind::Date: return dateLiteral();
        default: return "NULL";
        }
    }

    std::string textLiteral(bool blanks, bool forPattern) {
        static const char* const plain[] = {"a", "A", "b", "B", "ab", "Ab", "aB", "AB", "abc", "", "ba", "x", "Bx"};
        static const char* const padded[] = {"a ", "A  ", "ab ", " a", "b "};
        // A trailing or leading blank comes in one of five draws, and only where the caller allows
        // it. None of the values holds a quote, so the text can be put between quotes below
        // without escaping; a new value with a quote would need it doubled.
        std::string v = blanks && chance(20) ? one(padded) : one(plain);
        if (forPattern) {
            static const char* const pats[] = {"a%", "%b", "_", "A_", "%", "%a%", "_b%", "ab"};
            v = one(pats);
        }
        // The N prefix makes the constant nvarchar and its absence varchar, so both types meet
        // columns of both types in comparisons and concatenations.
        return std::string(chance(30) ? "N'" : "'") + v + "'";
    }

    std::string dateLiteral() {
        static const char* const v[] = {
            "1753-01-01 00:00:00.000", "2000-01-01 00:00:00.000", "2024-02-29 13:45:30.123",
            "2024-03-01 00:00:00.000", "9999-12-31 23:59:59.997",  "1999-12-31 23:59:59.997",
            "2024-02-29 00:00:00.000",
        };
        // The list holds both ends of the datetime range and a leap day. The fractions are ones
        // datetime stores exactly (.000, .123, .997), so no value is rounded when it is stored or
        // compared.
        return std::string("'") + one(v) + "'";
    }

    // ---- expressions ----
    std::vector<Ref> of(const std::vector<Ref>& scope, Kind k) {
        // The columns of one kind an expression may read. mk is left out: it is the mark the
        // UPDATE writes, and conditions should not hang on it.
        std::vector<Ref> out;
        for (const Ref& r : scope)
            if (r.column->kind == k && r.column->name != "mk") out.push_back(r);
        return out;
    }

    Expr column(const std::vector<Ref>& scope, Kind k) {
        std::vector<Ref> cs = of(scope, k);
        // With no column of the kind in scope the answer is a constant, possibly a NULL. Callers
        // that must have a column check for it, with isColumn() on the result or with of()
        // beforehand.
        if (cs.empty()) return literal(k);
        const Ref& r = cs[pick(cs.size())];
        return leaf(k, r.alias + "." + r.column->name);
    }

    // A constant. Whole numbers at the int's bounds are compared (IN,
    // BETWEEN), never computed with: arithmetic of two constants overflows
    // at 32 bits on the server, where the layer's whole numbers are 64-bit.
    Expr literal(Kind k, bool bounds = false) {
        switch (k) {
        case Kind::Int: {
            static const char* const v[] = {"0", "1", "-1", "2", "3", "7", "10", "2147483647", "-2147483648", "NULL"};
            static const char* const small[] = {"0", "1", "-1", "2", "3", "7", "10", "NULL"};
            // The entry "NULL" is only a marker: the next line turns it into the typed NULL of
            // nullOf(), so no bare NULL gets into a statement.
            const std::string x = bounds ? one(v) : one(small);
            return leaf(k, x == "NULL" ? nullOf(k) : x);
        }
        case Kind::Text:
            if (chance(5)) return leaf(k, nullOf(k));
            return leaf(k, textLiteral(o_.comparedTrailingBlanks, false));
        case Kind::Date:
            if (chance(5)) return leaf(k, nullOf(k));
            return leaf(k, dateLiteral());
        default: return leaf(Kind::Pred, chance(50) ? "1 = 1" : "1 = 0");
        }
    }

    Expr value(const std::vector<Ref>& scope, Kind k, int depth) {
        // Depth bounds the nesting. At 0 only a leaf is possible; above that 45 of 100 draws stop
        // early, and a leaf is a column in 70 of 100 cases. From depth 2 a value can be a function
        // of a function of a leaf, and no deeper through this path.
        if (depth <= 0 || chance(45)) return chance(70) ? column(scope, k) : literal(k);
        switch (k) {
        case Kind::Int: return intExpr(scope, depth - 1);
        case Kind::Text: return textExpr(scope, depth - 1);
        default: return dateExpr(scope, depth - 1);
        }
    }

    Expr intExpr(const std::vector<Ref>& scope, int d) {
        auto v = [&](Kind k) { return value(scope, k, d); };
        switch (pick(17)) {
        case 0: return node(Kind::Int, "$0 + $1", {v(Kind::Int), v(Kind::Int)});
        case 1: return node(Kind::Int, "$0 - $1", {v(Kind::Int), v(Kind::Int)});
        // The factor is 2 or -1 and not a second expression, so a product at most doubles a number
        // and nested ones stay far from the 64-bit limit.
        case 2: return node(Kind::Int, "$0 * $1", {v(Kind::Int), leaf(Kind::Int, chance(50) ? "2" : "-1")});
        case 3: return node(Kind::Int, "ABS($0)", {v(Kind::Int)});
        case 4: return node(Kind::Int, "ISNULL($0, $1)", {v(Kind::Int), v(Kind::Int)});
        case 5: return node(Kind::Int, "COALESCE($0, $1, $2)", {v(Kind::Int), v(Kind::Int), v(Kind::Int)});
        case 6: return node(Kind::Int, "NULLIF($0, $1)", {v(Kind::Int), v(Kind::Int)});
        case 7:
            return node(Kind::Int, "CASE WHEN $0 THEN $1 ELSE $2 END", {pred(scope, d), v(Kind::Int), v(Kind::Int)});
        // There is no ELSE, so a value other than 1 or 2, or a NULL, gives NULL. This is a way to
        // get NULLs out of columns that hold none.
        case 8: return node(Kind::Int, "CASE $0 WHEN 1 THEN $1 WHEN 2 THEN $2 END", {v(Kind::Int), v(Kind::Int), v(Kind::Int)});
        case 9: return node(Kind::Int, "LEN($0)", {v(Kind::Text)});
        case 10: return node(Kind::Int, "CHARINDEX($0, $1)", {v(Kind::Text), v(Kind::Text)});
        case 11: return node(Kind::Int, chance(50) ? "DATEPART(year, $0)" : "DATEPART(month, $0)", {v(Kind::Date)});
        // Even from 1753-01-01 to 9999-12-31 there are only about three million days, so the
        // difference fits an int.
        case 12: return node(Kind::Int, "DATEDIFF(day, $0, $1)", {v(Kind::Date), v(Kind::Date)});
        // The divisor is a fixed 3, so a division by zero, which engines might report for
        // different rows, cannot occur.
        case 13: return node(Kind::Int, chance(50) ? "$0 / 3" : "$0 % 3", {v(Kind::Int)});
        // The brackets are needed: over the constant -1 a plain minus would write "--1", and two
        // dashes start a comment that swallows the rest of the line.
        case 14: return subqueryValue(scope, d, Kind::Int);
        // SIGN is not generated: the server engine's gives a float for a whole number.
        case 15: return node(Kind::Int, "-($0)", {v(Kind::Int)});
        default: return node(Kind::Int, "CAST($0 AS bigint)", {v(Kind::Int)});
        }
    }

    Expr textExpr(const std::vector<Ref>& scope, int d) {
        auto v = [&](Kind k) { return value(scope, k, d); };
        switch (pick(14)) {
        case 0: return node(Kind::Text, "UPPER($0)", {v(Kind::Text)});
        case 1: return node(Kind::Text, "LOWER($0)", {v(Kind::Text)});
        case 2: return node(Kind::Text, "LTRIM($0)", {v(Kind::Text)});
        case 3: return node(Kind::Text, "RTRIM($0)", {v(Kind::Text)});
        case 4: return node(Kind::Text, "LEFT($0, 1)", {v(Kind::Text)});
        case 5: return node(Kind::Text, "RIGHT($0, 2)", {v(Kind::Text)});
        case 6: return node(Kind::Text, "SUBSTRING($0, 2, 2)", {v(Kind::Text)});
        case 7: return node(Kind::Text, "REPLACE($0, 'a', 'x')", {v(Kind::Text)});
        case 8: return node(Kind::Text, "$0 + $1", {v(Kind::Text), v(Kind::Text)});
        case 9: return node(Kind::Text, "ISNULL($0, $1)", {v(Kind::Text), v(Kind::Text)});
        case 10: return node(Kind::Text, "COALESCE($0, $1)", {v(Kind::Text), v(Kind::Text)});
        case 11:
            return node(Kind::Text, "CASE WHEN $0 THEN $1 ELSE $2 END", {pred(scope, d), v(Kind::Text), v(Kind::Text)});
        // The longest stored whole numbers, such as -2147483648 and -4294967297, take 11
        // characters, so they fit the 12 given here.
        case 12: return node(Kind::Text, "CAST($0 AS varchar(12))", {v(Kind::Int)});
        // Style 121 writes year to milliseconds, as in "2024-02-29 13:45:30.123", which is exactly
        // 23 characters. A shorter length would cut the fraction.
        default: return node(Kind::Text, "CONVERT(varchar(23), $0, 121)", {v(Kind::Date)});
        }
    }

    Expr dateExpr(const std::vector<Ref>& scope, int d) {
        auto v = [&](Kind k) { return value(scope, k, d); };
        switch (pick(4)) {
        // Over a column: over constants alone one engine works it out while
        // it plans the statement, so a date moved past its range fails even
        // where no row reads it.
        // In a select list alone: in a condition, whether its overflow
        // fails the statement depends on the rows an engine works it out for.
        case 0: {
            Expr c = column(scope, Kind::Date);
            // column() may have fallen back to a constant, and the date may be wanted inside a
            // condition. In both cases the plain value is returned and nothing is added to it.
            if (!inList_ || !isColumn(c)) return c;
            // Keeps the shrinker from putting a constant in the column's place, which would make
            // the very form that is avoided here.
            c.keep = true;
            // A stored 9999-12-31 moved on by a day, or 1753-01-01 moved back by a month, leaves
            // the datetime range and fails the batch. relationBroken() then draws no conclusion
            // about the relation, but the engines' answers are still compared.
            return node(Kind::Date, chance(50) ? "DATEADD(day, 1, $0)" : "DATEADD(month, -1, $0)", {c});
        }
        case 1: return node(Kind::Date, "ISNULL($0, $1)", {v(Kind::Date), v(Kind::Date)});
        case 2:
            return node(Kind::Date, "CASE WHEN $0 THEN $1 ELSE $2 END", {pred(scope, d), v(Kind::Date), v(Kind::Date)});
        default: return node(Kind::Date, "CAST($0 AS datetime)", {leaf(Kind::Text, dateLiteral())});
        }
    }

    // A table of a subquery, its alias new, its columns and the outer ones in scope.
    std::pair<std::string, std::vector<Ref>> inner(const std::vector<Ref>& scope) {
        const Table& t = (*tables_)[pick(tables_->size())];
        // The counter runs on through the whole case and is not reset, so nested subqueries get
        // s1, s2 and so on. These cannot hide each other, nor the a0, a1 of the FROM clause.
        const std::string alias = "s" + std::to_string(++aliases_);
        // The outer columns come first and the new table's after them. correlated() relies on this
        // order to find the inner columns from index outer.size() on.
        std::vector<Ref> in = scope;
        for (const Column& c : t.columns) in.push_back({alias, &c});
        return {t.name + " AS " + alias, in};
    }

    Expr subqueryValue(const std::vector<Ref>& scope, int d, Kind k) {
        auto [from, in] = inner(scope);
        // The alias is what follows the last blank: "t1 AS s3" gives "s3". It picks the subquery's
        // own columns out of a scope that also holds the outer ones.
        const std::string alias = from.substr(from.rfind(' ') + 1);
        std::vector<Ref> own;
        for (const Ref& r : in)
            if (r.alias == alias) own.push_back(r);
        // COUNT, MAX and MIN without a GROUP BY answer exactly one row, even when none matches.
        // The subquery can therefore stand wherever a single value is expected.
        if (k == Kind::Int && chance(40))
            return node(Kind::Int, "(SELECT COUNT(*) FROM " + from + " WHERE $0)", {pred(in, d)});
        // The aggregate's value is a column (the server takes no NULL there) and stays one.
        if (of(own, k).empty()) return node(Kind::Int, "(SELECT COUNT(*) FROM " + from + " WHERE $0)", {pred(in, d)});
        Expr col = column(own, k);
        col.keep = true;
        static const char* const aggs[] = {"MAX", "MIN"};
        const std::string agg = k == Kind::Int ? one(aggs) : "MAX";
        return node(k, "(SELECT " + agg + "($0) FROM " + from + " WHERE $1)", {col, pred(in, d)});
    }

    Expr comparison(const std::vector<Ref>& scope, int d) {
        static const Kind kinds[] = {Kind::Int, Kind::Int, Kind::Text, Kind::Text, Kind::Date};
        const Kind k = one(kinds);
        static const char* const ops[] = {"=", "<>", "<", "<=", ">", ">=", "="};
        // Two whole numbers of types the translation cannot see (CASE,
        // NULLIF, a scalar subquery) are not compared with each other: the
        // server engine takes the text collation put between them for a
        // number's (not mended yet); one side is a column or a constant.
        Expr right = k == Kind::Int && !o_.unknownNumbersCompared ? (chance(60) ? column(scope, k) : literal(k))
                                                                   : value(scope, k, d);
        return node(Kind::Pred, std::string("$0 ") + one(ops) + " $1", {value(scope, k, d), right});
    }

    Expr pred(const std::vector<Ref>& scope, int d) {
        // A condition inside a select list's item is a condition all the same.
        const bool listed = inList_;
        inList_ = false;
        Expr e = predicate(scope, d);
        inList_ = listed;
        return e;
    }

    Expr predicate(const std::vector<Ref>& scope, int d) {
        // The end of the recursion: with no depth left a condition is one comparison of leaves.
        // The other branches pass on d - 1, so this point is reached.
        if (d <= 0) return comparison(scope, 0);
        switch (pick(14)) {
        case 0: case 1: case 2: return comparison(scope, d - 1);
        case 3: {
            static const Kind kinds[] = {Kind::Int, Kind::Text, Kind::Date};
            return node(Kind::Pred, chance(50) ? "$0 IS NULL" : "$0 IS NOT NULL", {value(scope, one(kinds), d - 1)});
        }
        case 4: {
            const Kind k = chance(60) ? Kind::Int : Kind::Text;
            // The bounds are drawn separately, so the lower may lie above the upper, as in BETWEEN
            // 7 AND 2, which no value meets. Either may also be NULL, which can leave the
            // condition unknown instead of false.
            return node(Kind::Pred, chance(70) ? "$0 BETWEEN $1 AND $2" : "$0 NOT BETWEEN $1 AND $2",
                        {value(scope, k, d - 1), literal(k, true), literal(k, true)});
        }
        case 5: {
            const Kind k = chance(60) ? Kind::Int : Kind::Text;
            // A NULL among the three constants matters most for NOT IN: x NOT IN (1, 2, NULL) is
            // false for 1 and 2 and unknown for other values, so it holds for no row.
            return node(Kind::Pred, chance(70) ? "$0 IN ($1, $2, $3)" : "$0 NOT IN ($1, $2, $3)",
                        {value(scope, k, d - 1), literal(k, true), literal(k, true), literal(k, true)});
        }
        case 6:
            return node(Kind::Pred, chance(75) ? "$0 LIKE $1" : "$0 NOT LIKE $1",
                        {value(scope, Kind::Text, d - 1), leaf(Kind::Text, textLiteral(false, true))});
        case 7: {
            auto [from, in] = inner(scope);
            return node(Kind::Pred, std::string(chance(70) ? "" : "NOT ") + "EXISTS (SELECT 1 FROM " + from + " WHERE $0)",
                        {correlated(in, scope, d - 1)});
        }
        case 8: {
            // Dates are left out, since a table may have no date column. Number and text columns
            // exist in each table, so the column() call below finds a real column and the subquery
            // does not select a constant.
            static const Kind kinds[] = {Kind::Int, Kind::Text};
            const Kind k = one(kinds);
            auto [from, in] = inner(scope);
            const std::string alias = from.substr(from.rfind(' ') + 1);
            std::vector<Ref> own;
            for (const Ref& r : in)
                if (r.alias == alias) own.push_back(r);
            Expr selected = column(own, k);
            // The shrinker leaves the selected column alone and so keeps the subquery's list
            // reading its own table.
            selected.keep = true;
            return node(Kind::Pred, std::string("$0 ") + (chance(70) ? "IN" : "NOT IN") + " (SELECT $1 FROM " + from + " WHERE $2)",
                        {value(scope, k, d - 1), selected, pred(in, d - 1)});
        }
        // The parts are written without brackets, so an OR inside an AND is read by SQL's
        // precedence and not by the shape of the tree. That does no harm to the relations:
        // batchesOf() repeats the same text in each batch and brackets it as a whole.
        case 9: case 10: return node(Kind::Pred, "$0 AND $1", {pred(scope, d - 1), pred(scope, d - 1)});
        case 11: return node(Kind::Pred, "$0 OR $1", {pred(scope, d - 1), pred(scope, d - 1)});
        case 12: return node(Kind::Pred, "NOT ($0)", {pred(scope, d - 1)});
        default: return node(Kind::Pred, "($0)", {pred(scope, d - 1)});
        }
    }

    // A subquery's condition that mostly ties it to the outer row.
    Expr correlated(const std::vector<Ref>& in, const std::vector<Ref>& outer, int d) {
        if (outer.empty() || chance(25)) return pred(in, d);
        const Ref& o = outer[pick(outer.size())];
        if (o.column->name == "mk") return pred(in, d);
        std::vector<Ref> own;
        // inner() appended the subquery's columns after the outer ones, so they start at
        // outer.size(). Only those of the outer column's kind are taken, to spare the tie a
        // conversion between, say, text and date.
        for (size_t i = outer.size(); i < in.size(); ++i)
            if (in[i].column->kind == o.column->kind && in[i].column->name != "mk") own.push_back(in[i]);
        if (own.empty()) return pred(in, d);
        const Ref& i = own[pick(own.size())];
        // A leaf and not a node with two columns as parts, so the shrinker can replace the tie as
        // a whole but cannot turn one side of it into a constant.
        Expr tie = leaf(Kind::Pred, i.alias + "." + i.column->name + " = " + o.alias + "." + o.column->name);
        return chance(50) ? tie : node(Kind::Pred, "$0 AND $1", {tie, pred(in, d)});
    }

    // ---- FROM ----
    struct From {
        Expr expr;
        // Columns in the order their references were made, which lets from() and on() split the
        // references at a position.
        std::vector<Ref> scope;
        std::vector<std::pair<std::string, std::string>> aliases;  // alias, table
        bool grouped = false;
        // True once a LEFT or RIGHT JOIN has been written; statement() reads it to decide whether
        // a DELETE may have an OUTPUT.
        bool outer = false;
    };

    std::string ref(From& f) {
        const Table& t = (*tables_)[pick(tables_->size())];
        // The alias counts the references made so far, so the same table can be drawn twice and
        // joined with itself under a0 and a1. The call also adds the columns to the scope, so a
        // caller that needs the position before the reference has to take it first.
        const std::string alias = "a" + std::to_string(f.aliases.size());
        f.aliases.push_back({alias, t.name});
        for (const Column& c : t.columns) f.scope.push_back({alias, &c});
        return t.name + " AS " + alias;
    }

    // A column compared with a column or a constant.
    Expr columnComparison(const std::vector<Ref>& scope) {
        // Number and text only: each table has columns of both, so the left side is sure to be a
        // column, as the rule for ON conditions asks.
        static const Kind kinds[] = {Kind::Int, Kind::Text, Kind::Int};
        const Kind k = one(kinds);
        static const char* const ops[] = {"=", "<>", "<", ">=", "="};
        return node(Kind::Pred, std::string("$0 ") + one(ops) + " $1",
                    {column(scope, k), chance(50) ? column(scope, k) : literal(k)});
    }

    // The ON condition between the references made since `from` and the
    // earlier ones. Every term names a column: a term that is false or
    // unknown whatever the row (1 = 0) makes the embedded engine's library
    // lose the preserved rows of a RIGHT JOIN after it (not generated).
    Expr on(const From& f, size_t from, int d) {
        (void)d;
        // `from` is the scope's size before the newest reference. If a0 has 6 columns and a1 has
        // 5, from = 6 puts indexes 0 to 5 on the left and 6 to 10 on the right. The right part is
        // drawn from without a check, so a reference must have been made since.
        std::vector<Ref> left(f.scope.begin(), f.scope.begin() + static_cast<long>(from));
        std::vector<Ref> right(f.scope.begin() + static_cast<long>(from), f.scope.end());
        if (!left.empty() && chance(80)) {
            const Ref& r = right[pick(right.size())];
            std::vector<Ref> same;
            for (const Ref& l : left)
                if (l.column->kind == r.column->kind && l.column->name != "mk") same.push_back(l);
            // With no column of the same kind on the left, or with mk drawn on the right, the
            // function falls through to a plain comparison over both sides.
            if (!same.empty() && r.column->name != "mk") {
                const Ref& l = same[pick(same.size())];
                Expr eq = leaf(Kind::Pred, l.alias + "." + l.column->name + " = " + r.alias + "." + r.column->name);
                return chance(70) ? eq : node(Kind::Pred, "$0 AND $1", {eq, columnComparison(f.scope)});
            }
        }
        return columnComparison(f.scope);
    }

    const char* joinWord(From& f) {
        static const char* const words[] = {"JOIN", "INNER JOIN", "LEFT JOIN", "LEFT OUTER JOIN", "RIGHT JOIN", "JOIN"};
        const char* w = one(words);
        // Noting the outer join is a side effect of drawing the word, so the word has to be drawn
        // on the same From that will hold the reference.
        if (std::string(w).find("LEFT") != std::string::npos || std::string(w).find("RIGHT") != std::string::npos)
            f.outer = true;
        return w;
    }

    From from(bool change) {
        From f;
        const size_t n = 1 + pick(3);
        std::string text = ref(f);
        std::vector<Expr> parts;
        // Files a condition as a part and returns its placeholder, so the FROM text is a form like
        // any other: "t0 AS a0 JOIN t1 AS a1 ON $0". With at most three references there are at
        // most two conditions, well within one digit.
        auto slot = [&](Expr e) {
            parts.push_back(std::move(e));
            return "$" + std::to_string(parts.size() - 1);
        };
        if (n == 2) {
            if (chance(20)) {
                text += ", " + ref(f);
            } else {
                // Taken before ref() adds the new columns; taken after it, the right side in on()
                // would be empty.
                const size_t mark = f.scope.size();
                const std::string w = joinWord(f);
                text += " " + w + " " + ref(f);
                text += " ON " + slot(on(f, mark, 1));
            }
        } else if (n == 3) {
            const bool group = (!change || o_.groupedJoinsInChanges) && chance(40);
            if (group) {
                // a JOIN (b JOIN c ON ...) ON ...
                f.grouped = true;
                const size_t mark = f.scope.size();
                const std::string w1 = joinWord(f);
                const std::string b = ref(f);
                const size_t mark2 = f.scope.size();
                const std::string w2 = joinWord(f);
                const std::string c = ref(f);
                // The inner ON sees the group's own references only.
                From innerScope;
                // Only the columns from mark on, those of b and c, are copied, so positions shift
                // by mark. With 6 columns in a and 7 in b, mark is 6 and mark2 is 13, and in the
                // copy c's columns begin at 13 - 6 = 7. Naming a here would be an error, as it is
                // not visible inside the brackets.
                innerScope.scope.assign(f.scope.begin() + static_cast<long>(mark), f.scope.end());
                const std::string innerOn = slot(on(innerScope, mark2 - mark, 0));
                text += " " + w1 + " (" + b + " " + w2 + " " + c + " ON " + innerOn + ") ON " + slot(on(f, mark, 1));
            } else {
                for (int i = 0; i < 2; ++i) {
                    const size_t mark = f.scope.size();
                    const std::string w = joinWord(f);
                    text += " " + w + " " + ref(f);
                    // The second time round the left side holds both earlier references, so the
                    // last join may be tied to either of them.
                    text += " ON " + slot(on(f, mark, 1));
                }
            }
        }
        f.expr = node(Kind::From, text, parts);
        return f;
    }

    Statement statement() {
        Statement s;
        static const Family fams[] = {Family::Partition, Family::Partition, Family::Count, Family::Grouped,
                                      Family::Update,    Family::Delete,    Family::Aggregate, Family::Update};
        s.family = one(fams);
        const bool change = s.family == Family::Update || s.family == Family::Delete;
        From f = from(change);
        s.from = f.expr;
        if (chance(40)) s.where = pred(f.scope, 2);
        // Drawn with more depth than the WHERE, as this is the condition the relations are about.
        // For an aggregate it is replaced below by a HAVING condition.
        s.p = pred(f.scope, 3);
        switch (s.family) {
        case Family::Partition: {
            const size_t n = 1 + pick(3);
            static const Kind kinds[] = {Kind::Int, Kind::Text, Kind::Date, Kind::Int};
            // Switched on only round the items: the WHERE and p were written above with the flag
            // off, and conditions within an item switch it off for themselves.
            inList_ = true;
            for (size_t i = 0; i < n; ++i) s.items.push_back(value(f.scope, one(kinds), 2));
            inList_ = false;
            break;
        }
        case Family::Count:
            break;
        case Family::Grouped:
        case Family::Aggregate: {
            if (chance(60)) {
                s.items.push_back(column(f.scope, Kind::Int));
            } else {
                Expr c = column(f.scope, Kind::Text);
                // Where a collation ignores case, 'a' and 'A' fall into one group and an engine
                // may show either. UPPER(RTRIM()) gives one spelling for such a group, so answers
                // can be compared as text. If no column was found, a number column is grouped by
                // instead, not a constant.
                s.items.push_back(c.kind == Kind::Text && isColumn(c)
                                      ? node(Kind::Text, "UPPER(RTRIM($0))", {c})
                                      : column(f.scope, Kind::Int));
            }
            if (s.family == Family::Aggregate) {
                // Summed: a whole number whose sum stays inside 64 bits (past
                // them the server engine answers a float where the others fail).
                std::vector<Ref> summed;
                for (const Ref& r : of(f.scope, Kind::Int))
                    if (r.column->type != "bigint") summed.push_back(r);
                s.items.push_back(column(summed, Kind::Int));
                // HAVING reads the groups' aggregates only.
                static const char* const having[] = {"COUNT(*) > 1", "SUM($0) > 0", "MAX($0) IS NULL",
                                                     "MIN($0) < 3 OR COUNT(*) = 1", "COUNT(DISTINCT $0) >= 1"};
                // The forms that use $0 read the same column as the select list's aggregates:
                // "SUM($0) > 0" over a0.c1 becomes "SUM(a0.c1) > 0". "COUNT(*) > 1" simply ignores
                // the part.
                s.p = node(Kind::Pred, one(having), {s.items[1]});
            }
            break;
        }
        case Family::Update:
        case Family::Delete: {
            // Any reference of the FROM may be the one changed, also one an outer join leaves
            // without a match. The alias goes into the change itself, the table's name into the
            // queries that read the ids before and after it.
            const auto& a = f.aliases[pick(f.aliases.size())];
            s.target = a.first;
            s.targetTable = a.second;
            s.output = chance(40);
            if (s.family == Family::Delete && f.outer && !o_.deleteOutputWithOuterJoins) s.output = false;
            break;
        }
        }
        return s;
    }

    std::mt19937_64 r_;
    Options o_;
    const std::vector<Table>* tables_ = nullptr;
    int aliases_ = 0;
    bool inList_ = false;  // writing a select list's items
};

// Joins the statement's own WHERE with an extra condition. The first is bracketed here, so an OR
// in it cannot swallow the second; the caller brackets the extra one: "a0.c1 = 1" and "(p)" give "
// WHERE (a0.c1 = 1) AND (p)". With neither, there is no WHERE at all.
std::string filtered(const Statement& s, const std::string& extra) {
    std::string w = s.where.form.empty() ? std::string() : "(" + s.where.text() + ")";
    if (!extra.empty()) w += (w.empty() ? "" : " AND ") + extra;
    return w.empty() ? std::string() : " WHERE " + w;
}

std::string list(const std::vector<Expr>& items) {
    std::string out;
    for (const Expr& e : items) out += (out.empty() ? "" : ", ") + e.text();
    return out;
}

}  // namespace

Case generate(uint64_t seed, const Options& options) { return Generator(seed, options).make(seed); }

std::string setupBatch(const Case& c) {
    std::string out;
    for (const Table& t : c.tables) {
        out += "CREATE TABLE " + t.name + " (";
        for (size_t i = 0; i < t.columns.size(); ++i)
            out += (i ? ", " : "") + t.columns[i].name + " " + t.columns[i].type;
        out += ")\n";
        // An INSERT needs at least one row after VALUES, so an empty table is only created.
        if (t.rows.empty()) continue;
        out += "INSERT INTO " + t.name + " VALUES ";
        for (size_t r = 0; r < t.rows.size(); ++r) {
            out += r ? ", (" : "(";
            for (size_t i = 0; i < t.rows[r].size(); ++i) out += (i ? ", " : "") + t.rows[r][i];
            out += ")";
        }
        out += "\n";
    }
    return out;
}

// Writes the batches that test one statement. Their number and order are an agreement with
// relationBroken(), which reads the answers by position, so a change here needs the same change
// there.
std::vector<std::string> batchesOf(const Case&, const Statement& s) {
    const std::string from = " FROM " + s.from.text();
    const std::string p = s.p.text();
    const std::string when = "CASE WHEN " + p + " THEN 1 ELSE 0 END";
    switch (s.family) {
    case Family::Partition: {
        const std::string head = "SELECT " + list(s.items) + from;
        // In SQL a condition is true, false or unknown, so each row of the first query belongs to
        // exactly one of the other three. For p as "a0.c1 = 1", a value of 1 is in the second, 2
        // in the third and NULL in the fourth, where both WHENs fail and the ELSE gives 1.
        return {head + filtered(s, ""), head + filtered(s, "(" + p + ")"), head + filtered(s, "NOT (" + p + ")"),
                head + filtered(s, "(CASE WHEN " + p + " THEN 0 WHEN NOT (" + p + ") THEN 0 ELSE 1 END) = 1")};
    }
    case Family::Count:
        // Two ways to count the rows where p is true; unknown counts as 0 in the second, as the
        // WHERE drops it in the first. ISNULL is there for an empty input, where SUM gives NULL
        // but COUNT gives 0.
        return {"SELECT COUNT(*)" + from + filtered(s, "(" + p + ")"),
                "SELECT ISNULL(SUM(" + when + "), 0)" + from + filtered(s, "")};
    case Family::Grouped: {
        const std::string g = s.items[0].text();
        // The WHERE keeps groups without a matching row from forming, while the second query does
        // form them with a sum of 0. Its HAVING drops those, so both list the same groups with the
        // same counts.
        return {"SELECT " + g + ", COUNT(*)" + from + filtered(s, "(" + p + ")") + " GROUP BY " + g,
                "SELECT " + g + ", SUM(" + when + ")" + from + filtered(s, "") + " GROUP BY " + g + " HAVING SUM(" +
                    when + ") > 0"};
    }
    case Family::Aggregate: {
        const std::string g = s.items[0].text(), x = s.items[1].text();
        // A single batch, with nothing to set against it on the same engine: this family is tested
        // only by comparing engines with each other.
        return {"SELECT " + g + ", COUNT(*), SUM(" + x + "), MIN(" + x + "), MAX(" + x + "), COUNT(DISTINCT " + x + ")" +
                from + filtered(s, "") + " GROUP BY " + g + " HAVING " + p};
    }
    case Family::Update:
    case Family::Delete: {
        const bool upd = s.family == Family::Update;
        std::string change = upd ? "UPDATE " + s.target + " SET mk = 1" : "DELETE " + s.target;
        if (s.output) change += upd ? " OUTPUT inserted.id" : " OUTPUT deleted.id";
        change += from + filtered(s, "");
        // @@ROWCOUNT holds the count of the statement just before it, so it is read in the same
        // batch, directly after the change. With an OUTPUT the returned ids tell the same and
        // more.
        if (!s.output) change += " SELECT @@ROWCOUNT";
        // The ids before the change, the ids the join finds, the change itself, and the ids marked
        // or left, all within one transaction. The ROLLBACK gives the next statement of the case
        // the tables as they were set up. The transaction spans batches, so they have to run in
        // this order on one session.
        return {"BEGIN TRAN",
                "SELECT id FROM " + s.targetTable,
                "SELECT DISTINCT " + s.target + ".id" + from + filtered(s, ""),
                change,
                upd ? "SELECT id FROM " + s.targetTable + " WHERE mk = 1" : "SELECT id FROM " + s.targetTable,
                "ROLLBACK"};
    }
    }
    return {};
}

// Rows are listed even when the batch failed, as an error may come after some of them; the error's
// number and text follow behind a "!".
std::string describe(const Answer& a) {
    std::string out;
    for (const std::string& r : a.rows) out += (out.empty() ? "" : "; ") + r;
    if (out.empty()) out = "(no rows)";
    if (a.rc) out += "  !" + std::to_string(a.rc) + ": " + a.error;
    return out;
}

namespace {

// The generated queries have no ORDER BY, so the order of rows means nothing and only how often
// each occurs is compared. A plain set would miss a row returned twice.
std::multiset<std::string> bag(const Answer& a) { return {a.rows.begin(), a.rows.end()}; }

std::string bagText(const std::multiset<std::string>& b) {
    std::string out;
    for (const std::string& r : b) out += (out.empty() ? "" : "; ") + r;
    return out.empty() ? "(no rows)" : out;
}

// Where the relation of statement s does not hold in its answers: why; else empty.
std::string relationBroken(const Statement& s, const std::vector<Answer>& a) {
    // A change that sets a mark or deletes cannot fail where its SELECT runs.
    const bool change = s.family == Family::Update || s.family == Family::Delete;
    // Stands before the general rule on failing batches, which would otherwise hide this case: the
    // queries over the same FROM and WHERE succeed and only the change fails.
    if (change && a.size() >= 4 && !a[1].rc && !a[2].rc && a[3].rc)
        return "the change fails where its SELECT runs: " + describe(a[3]);
    for (const Answer& x : a)
        if (x.rc) return std::string();  // a failing batch shows nothing about the relation
    switch (s.family) {
    case Family::Partition: {
        if (a.size() < 4) return "answers missing";
        std::multiset<std::string> parts;
        for (size_t i = 1; i < 4; ++i) parts.insert(a[i].rows.begin(), a[i].rows.end());
        // The three parts are put together as a bag, so a row that is lost shows as well as one
        // that turns up in two parts.
        if (parts != bag(a[0]))
            return "all rows: " + bagText(bag(a[0])) + "\n  p / NOT p / p unknown together: " + bagText(parts);
        return std::string();
    }
    case Family::Count:
    case Family::Grouped:
        if (a.size() < 2) return "answers missing";
        if (bag(a[0]) != bag(a[1]))
            return "counted where p: " + bagText(bag(a[0])) + "\n  SUM(CASE WHEN p ...): " + bagText(bag(a[1]));
        return std::string();
    case Family::Aggregate: return std::string();
    case Family::Update:
    case Family::Delete: {
        if (a.size() < 5) return "answers missing";
        // Sets, because a target row that joins with several others is found several times but
        // changed once.
        std::set<std::string> all(a[1].rows.begin(), a[1].rows.end()), found(a[2].rows.begin(), a[2].rows.end());
        // An outer join gives a NULL id where the target has no match. There is no row to change,
        // so it must not count in the expected ids or in the row count.
        found.erase("NULL");
        const std::multiset<std::string> foundBag(found.begin(), found.end());
        std::multiset<std::string> expectAfter;
        if (s.family == Family::Update) {
            expectAfter = foundBag;
        } else {
            // What a DELETE should leave: with ids 1, 2 and 3 before and 2 found, 1 and 3 are
            // expected. For the same ids an UPDATE should have marked 2 alone.
            for (const std::string& id : all)
                if (!found.count(id)) expectAfter.insert(id);
        }
        std::string why;
        if (bag(a[4]) != expectAfter)
            why += "rows left/marked after the change: " + bagText(bag(a[4])) + ", expected " + bagText(expectAfter) + "\n  ";
        if (s.output) {
            if (bag(a[3]) != foundBag) why += "OUTPUT: " + bagText(bag(a[3])) + ", expected " + bagText(foundBag);
        } else if (a[3].rows != std::vector<std::string>{std::to_string(found.size())}) {
            why += "@@ROWCOUNT: " + bagText(bag(a[3])) + ", expected " + std::to_string(found.size());
        }
        return why;
    }
    }
    return std::string();
}

std::vector<std::vector<std::string>> batchesOfCase(const Case& c) {
    std::vector<std::vector<std::string>> out;
    for (const Statement& s : c.statements) out.push_back(batchesOf(c, s));
    return out;
}

}  // namespace

// Runs a case on the engines given and looks for two things: a relation that fails within one
// engine, and answers that differ from the first engine's. Findings come in that order, and
// runSeeds() shrinks the first, so a broken relation goes before a mere difference.
std::vector<Finding> check(const Case& c, const std::vector<Engine*>& engines, Totals* totals) {
    std::vector<Finding> out;
    const std::string setup = setupBatch(c);
    const auto batches = batchesOfCase(c);
    std::vector<std::vector<std::vector<Answer>>> answers;
    for (Engine* e : engines) {
        Run r = e->run(setup, batches);
        // Without the same tables everywhere no answer means anything, so the check ends with this
        // one finding. Too few statements answered is treated like a failed setup, since the loops
        // below index the answers by statement.
        if (r.setup.rc || r.statements.size() != c.statements.size()) {
            out.push_back({"setup fails on " + e->name(), 0, describe(r.setup), "setup fails on " + e->name()});
            return out;
        }
        answers.push_back(std::move(r.statements));
    }
    // Only the first engine's failures are counted, so a failing batch counts once however many
    // engines run it. The list of engines must not be empty here.
    if (totals)
        for (const auto& s : answers[0])
            for (const Answer& a : s)
                if (a.rc) {
                    ++totals->failed;
                    // Cut to 80 characters, so messages that differ only further on are counted
                    // under one entry.
                    ++totals->errors[a.error.substr(0, 80)];
                }
    for (size_t e = 0; e < engines.size(); ++e) {
        const auto& a = answers[e];
        for (size_t s = 0; s < c.statements.size(); ++s) {
            const std::string why = relationBroken(c.statements[s], a[s]);
            if (!why.empty()) {
                // Indexed by the value of the Family enumerator, so the list has to follow the
                // order of that enum and grow with it.
                static const char* const names[] = {"partition", "count", "count by group", "update", "delete", "aggregate"};
                const std::string what = std::string(names[static_cast<int>(c.statements[s].family)]) +
                                         " relation on " + engines[e]->name();
                // The signature is the family and the engine without the rows: rows change while a
                // case shrinks, and it has to be recognised all the same.
                out.push_back({what, s, why, what});
            }
        }
    }
    // The first engine is the yardstick: the others are each compared with it, not among
    // themselves.
    for (size_t e = 1; e < engines.size(); ++e)
        for (size_t s = 0; s < c.statements.size() && s < answers[0].size() && s < answers[e].size(); ++s)
            for (size_t b = 0; b < answers[0][s].size() && b < answers[e][s].size(); ++b)
                if (!(answers[0][s][b] == answers[e][s][b])) {
                    const Answer &x = answers[0][s][b], &y = answers[e][s][b];
                    const std::string what = engines[0]->name() + " and " + engines[e]->name() + " differ";
                    // The signature holds both error numbers and messages, so shrinking does not
                    // slide from one failure to another. Where neither batch fails, a difference
                    // in rows counts as the same finding whatever the rows are.
                    out.push_back({what, s,
                                   "batch " + std::to_string(b + 1) + ":\n  " + engines[0]->name() + ": " +
                                       describe(x) + "\n  " + engines[e]->name() + ": " + describe(y),
                                   what + "|" + std::to_string(x.rc) + x.error + "|" + std::to_string(y.rc) + y.error});
                    // One difference per statement and engine is enough; later batches, above all
                    // after a change, may differ only as a result of the first.
                    break;
                }
    return out;
}

namespace {

// Every expression of a statement, by a path of part indices from one of its roots.
void paths(const Expr& e, std::vector<size_t>& at, std::vector<std::vector<size_t>>& out) {
    // An expression is listed before its parts, so the shrinker tries to replace large pieces
    // first. `at` serves as a stack: each push is undone, and the caller gets it back unchanged.
    out.push_back(at);
    for (size_t i = 0; i < e.parts.size(); ++i) {
        at.push_back(i);
        paths(e.parts[i], at, out);
        at.pop_back();
    }
}

// Numbers the roots of a statement: the items, then FROM, WHERE and p. With two items, 0 and 1 are
// items, 2 is FROM, 3 is WHERE and 4 is p. A WHERE that is absent gives null, which the caller has
// to skip.
Expr* root(Statement& s, size_t r) {
    if (r < s.items.size()) return &s.items[r];
    r -= s.items.size();
    if (r == 0) return &s.from;
    if (r == 1) return s.where.form.empty() ? nullptr : &s.where;
    if (r == 2) return &s.p;
    return nullptr;
}

Expr* at(Expr* e, const std::vector<size_t>& path) {
    for (size_t i : path) {
        // A path may be out of date, since an expression above it can have been replaced by a
        // shorter one after the paths were listed. Null then means there is nothing left to try at
        // that place.
        if (!e || i >= e->parts.size()) return nullptr;
        e = &e->parts[i];
    }
    return e;
}

// The simpler forms an expression may take: one of its parts of its kind,
// or a constant of its kind.
std::vector<Expr> simpler(const Expr& e) {
    std::vector<Expr> out;
    // A FROM has no simpler form here, and a kept expression has to remain the column it is.
    if (e.kind == Kind::From || e.keep) return out;
    // A subquery's parts may name its own table: they stay inside it.
    if (e.form.find("SELECT") == std::string::npos)
        for (const Expr& p : e.parts)
            if (p.kind == e.kind) out.push_back(p);
    const char* constant = e.kind == Kind::Pred  ? "1 = 1"
                           : e.kind == Kind::Int ? "1"
                           : e.kind == Kind::Text ? "'a'"
                                                  : "'2000-01-01 00:00:00.000'";
    // The present form is not offered again, as accepting it would count as progress without any
    // change.
    if (e.form != constant) out.push_back(leaf(e.kind, constant));
    if (e.kind == Kind::Pred && e.form != "1 = 0") out.push_back(leaf(e.kind, "1 = 0"));
    if (e.kind != Kind::Pred && e.form != nullOf(e.kind)) out.push_back(leaf(e.kind, nullOf(e.kind)));
    return out;
}

// Compares only the signature: the detail and the statement's index change as the case gets
// smaller.
bool sameKind(const Finding& a, const Finding& b) { return a.signature == b.signature; }

}  // namespace

// Greedy shrinking: each step tries one smaller copy of the best case, runs it in full through
// check() and keeps it if a finding with the same signature still comes up. Each attempt costs a
// setup and a run on the engines, so small cases make it quick.
Case shrink(const Case& start, const Finding& f, const std::vector<Engine*>& engines) {
    Case best = start;
    // Only the statement that shows it.
    if (f.statement < best.statements.size()) best.statements = {start.statements[f.statement]};
    Finding wanted = f;
    wanted.statement = 0;
    auto stillShows = [&](const Case& c) {
        for (const Finding& g : check(c, engines))
            if (sameKind(g, wanted)) return true;
        return false;
    };
    // If the statement does not show the finding alone, for instance because an earlier one in the
    // case had a part in it, the whole case is returned unshrunk.
    if (!stillShows(best)) return start;
    bool progress = true;
    int rounds = 0;
    // The limit on rounds is needed as well as the test for progress: simpler() offers 1 = 0 for 1
    // = 1 and the reverse, so where both show the finding they could replace each other without
    // end.
    while (progress && rounds++ < 20) {
        progress = false;
        // Rows, one at a time.
        for (size_t t = 0; t < best.tables.size(); ++t)
            for (size_t r = best.tables[t].rows.size(); r-- > 0;) {
                // Rows are taken from the last to the first, so removing one does not shift those
                // still to be tried.
                Case c = best;
                c.tables[t].rows.erase(c.tables[t].rows.begin() + static_cast<long>(r));
                if (stillShows(c)) {
                    best = c;
                    progress = true;
                }
            }
        // Values of the rows left: NULL where it still shows.
        for (size_t t = 0; t < best.tables.size(); ++t)
            for (size_t r = 0; r < best.tables[t].rows.size(); ++r)
                for (size_t i = 2; i < best.tables[t].rows[r].size(); ++i) {
                    // The loop starts at index 2 since id may not be NULL and mk is NULL from the
                    // start. Values that are NULL already are passed over, or they would count as
                    // progress.
                    if (best.tables[t].rows[r][i] == "NULL") continue;
                    Case c = best;
                    c.tables[t].rows[r][i] = "NULL";
                    if (stillShows(c)) {
                        best = c;
                        progress = true;
                    }
                }
        // The statement's expressions.
        Statement& s = best.statements[0];
        // Stops before index 0, as a SELECT needs one item. With three items, indexes 2 and 1 are
        // tried.
        for (size_t i = s.items.size(); i-- > 1;) {
            // Only a partition's items can go freely; the grouped families read theirs by position
            // in batchesOf().
            if (s.family != Family::Partition) break;
            Case c = best;
            c.statements[0].items.erase(c.statements[0].items.begin() + static_cast<long>(i));
            if (stillShows(c)) {
                best = c;
                progress = true;
            }
        }
        if (!best.statements[0].where.form.empty()) {
            Case c = best;
            // An empty form stands for no WHERE, both in filtered() and in root().
            c.statements[0].where = Expr();
            if (stillShows(c)) {
                best = c;
                progress = true;
            }
        }
        const Family family = best.statements[0].family;
        const bool grouped = family == Family::Grouped || family == Family::Aggregate;
        for (size_t r = 0; r < best.statements[0].items.size() + 3; ++r) {
            Expr* e = root(best.statements[0], r);
            // A grouping value stays a column's: the server groups by no
            // constant; an ON condition keeps naming its columns (see on()).
            if (!e || (grouped && r == 0) || e->kind == Kind::From) continue;
            std::vector<std::vector<size_t>> all;
            std::vector<size_t> path;
            paths(*e, path, all);
            for (const auto& p : all) {
                // Looked up anew for each path, because an accepted step replaces `best` and
                // pointers into its earlier expressions no longer hold.
                Expr* target = at(root(best.statements[0], r), p);
                if (!target) continue;
                for (const Expr& alt : simpler(*target)) {
                    Case c = best;
                    Expr* t = at(root(c.statements[0], r), p);
                    if (!t) break;
                    *t = alt;
                    if (stillShows(c)) {
                        best = c;
                        progress = true;
                        // The remaining alternatives were made from the expression just replaced,
                        // so they are dropped; the new one gets its turn in the next round.
                        break;
                    }
                }
            }
        }
    }
    return best;
}

// Writes a finding as a script to run by hand, the setup and then the batches with GO between
// them, followed by what each engine answers. The case and the finding have to belong together,
// since f.statement indexes the case's statements.
std::string report(const Case& c, const Finding& f, const std::vector<Engine*>& engines) {
    std::ostringstream out;
    out << "seed " << c.seed << ": " << f.what << "\n  " << f.detail << "\n-- the batch that shows it:\n"
        << setupBatch(c);
    const std::vector<std::string> batches = f.statement < c.statements.size()
                                                 ? batchesOf(c, c.statements[f.statement])
                                                 : std::vector<std::string>();
    for (const std::string& b : batches) out << "GO\n" << b << "\n";
    const std::string setup = setupBatch(c);
    for (Engine* e : engines) {
        // The engines are run again for just this statement, so the answers printed belong to the
        // batches above and not to an earlier, larger case.
        const Run answers = e->run(setup, {batches});
        out << "-- " << e->name() << " answers:";
        if (answers.setup.rc) out << "\n--   setup: " << describe(answers.setup);
        for (const auto& st : answers.statements)
            for (const Answer& a : st) out << "\n--   " << describe(a);
        out << "\n";
    }
    return out.str();
}

Totals runSeeds(uint64_t seed, uint64_t count, const Options& options, const std::vector<Engine*>& engines,
                size_t maxReports) {
    Totals t;
    // Ends after `count` seeds or once maxReports findings are written, whichever comes first.
    // With maxReports 0 not even one case is run.
    for (uint64_t i = 0; i < count && t.reports.size() < maxReports; ++i) {
        const Case c = generate(seed + i, options);
        ++t.cases;
        // Counts batches, not generated statements: a partition adds 4, a change 6.
        for (const Statement& s : c.statements) t.statements += batchesOf(c, s).size();
        // Only this first check fills the totals; the many runs during shrinking pass none and so
        // do not blur the count of errors.
        const std::vector<Finding> found = check(c, engines, &t);
        if (found.empty()) continue;
        const Case small = shrink(c, found[0], engines);
        // Checked again after shrinking, since the detail and the index in found[0] describe the
        // larger case. Should the small one show nothing now, the original case is reported with
        // its own finding.
        const std::vector<Finding> again = check(small, engines);
        const Finding& f = again.empty() ? found[0] : again[0];
        t.reports.push_back(report(again.empty() ? c : small, f, engines));
    }
    return t;
}

}  // namespace tsqlgen
