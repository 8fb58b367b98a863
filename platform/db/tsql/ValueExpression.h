// A batch's scalar SELECT that builds a text from variables and literals
// ("SELECT ((@out || '<item id="') || tsql_cast(@id, 'NVARCHAR(12)'))", with
// tsql_replace around a part) or chooses between two whole numbers by a
// condition on such values ("SELECT CASE WHEN @id IS NULL THEN 1 ELSE 0 END",
// "... WHEN @t IS NOT NULL AND tsql_len(@t) <= 10 AND NOT tsql_like(@t,
// '%[^0-9]%') THEN ..."), compiled once and evaluated without a statement. A
// procedure that checks its input and assembles its answer row by row would
// otherwise step a statement for every test and every piece ("(:t)::text" read too).
// The layer's own conversions, LEN, LIKE and REPLACE are called as the
// statement's functions call them, and conditions follow SQL's three values
// (a NULL operand makes a comparison unknown). Whatever SQLite would do by
// its own rules (a real or a blob joined as text, a text holding a NUL, a
// comparison of anything but whole numbers or of two texts under a
// collation given with COLLATE whose order the dialect knows,
// Dialect::collationOrder; a LIKE whose engine reads its
// ranges otherwise: Dialect::likeRangesByCode) or fail on (a conversion that
// fails, an unknown variable) makes evaluate answer false, and the runner
// then runs the statement as before, so the result and any error are
// SQLite's. A call of a dbo.* function with variables and literals
// ("SELECT tsql_call('Name', @x, 'a')") is evaluated too, as the whole
// expression only: once called, the function is never called again by the
// statement, and its failure is thrown as the statement would fail.
// OBJECT_ID of a #temp table named by a text literal is NULL, without a
// statement, while the table is one an ended session left hidden (the
// session knows which: detail::hiddenTemp); for any other table the
// expression is the engine's.
// Internal to the batch runner; immutable once compiled, so programs shared
// between threads may hold one.
#pragma once
#include "db/tsql/ExpressionVariables.h"
#include "db/tsql/Tsql.h"

#include "db/tsql/dialect/Dialect.h"
#include "db/engine/Engine.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tsql {
namespace batch {

class ValueExpression : public ExpressionVariables {
public:
    // The compiled form of sql (translated, "SELECT <expression>"), or null
    // when sql is anything else.
    // Read as dialect writes it (by default the embedded engine's).
    static std::unique_ptr<ValueExpression> compile(
        const std::string& sql, const krdb::engine::Dialect& dialect = krdb::engine::sqliteDialect());
    // A SELECT without FROM that hands its one row on ("SELECT @out ||
    // '</r>'", "SELECT @id AS id, 'x'"): each item of its select list
    // compiled, with the name dialect says the engine gives its column.
    // Null when sql is anything else, when an item is not a value this
    // reader reads, calls a function, or its column's name is not known
    // (Dialect::selectedColumnName).
    struct Row {
        std::vector<std::unique_ptr<ValueExpression>> items;
        std::vector<std::string> names;
    };
    static std::unique_ptr<Row> compileRow(const std::string& sql, const krdb::engine::Dialect& dialect);
    // The same for a dbo. call alone, as dialect writes it (without SELECT):
    // null when it is not one or an argument is not such a value.
    static std::unique_ptr<ValueExpression> compileCall(const std::string& call, const krdb::engine::Dialect& dialect);

    // Evaluates with the variables' values from read(ctx, index), which
    // answers null for a variable it does not know. False when the
    // expression cannot be evaluated here (see above).
    // A call (see calls) is made on db; without db it is left to the
    // statement. The called function's failure is thrown as the Error the
    // statement fails with.
    using Reader = const Value* (*)(void* ctx, size_t index);
    bool evaluate(Reader read, void* ctx, Value& result, DbConnection* db = nullptr) const;
    // The name of the dbo. function a call (compileCall) calls, as written.
    const std::string& calledName() const { return m_parts[static_cast<size_t>(m_root)].type; }
    // Whether evaluating calls a function of the database or of the host.
    bool calls() const { return m_calls; }
    // Whether that call, made on db, is known to reach nothing on the
    // connection (detail::callComputesOnly).
    bool callComputesOnly(DbConnection* db) const;

    // A text that grows at its end ("SELECT @out || ... || ..."): the index
    // of the variable it starts with when that variable is read nowhere
    // else in it, or -1. appendRest then appends the rest to that
    // variable's own text, as evaluate would join them: false (out possibly
    // lengthened, for the caller to cut back) where evaluate would be
    // false; isNull when a part is NULL.
    int growsVariable() const { return m_grows; }
    bool appendRest(Reader read, void* ctx, std::string& out, bool& isNull) const;

private:
    struct Part {
        // Values first, then the conditions a CASE chooses by.
        enum Kind : uint8_t {
            Literal, Variable, Concat, Arithmetic, Cast, AsText, Replace, Len, Checksum, Like, IfNull, RTrim, Choose, Call,
            Collate,
            TempObject,
            IsNull, Compare, And, Or, Not, Truth
        } kind;
        Value value;      // Literal: the value
        size_t var = 0;   // Variable: its index
        std::string type; // Cast: the type text; Call: the function's name; Collate: the collation as written;
                          // TempObject: the #temp table's name ("#name")
        krdb::engine::Dialect::TextOrder order = nullptr;  // Collate: the engine's order under it, if known
        std::string key;  // Call: the name's key (lower case, without schema or brackets)
        std::vector<int> args;       // Call: its arguments; IfNull: its values, first non-null chosen
        int a = -1, b = -1, c = -1;  // operands
        bool negated = false;        // IsNull: IS NOT NULL
        bool literalArgs = false;    // Replace: b and c are texts without NUL written in the statement (checked once)
        bool byCode = false;         // Like: the engine reads ranges by code (Spelling::likeByCode)
        char cmp = 0;                // Compare: '=', '!', '<', 'l' (<=), '>', 'g' (>=); Arithmetic: '+', '-', '*'
        int64_t yes = 0, no = 0;     // Choose: THEN and ELSE
    };
    enum Truth3 { False, True, Unknown };
    bool eval(int part, Reader read, void* ctx, Value& out) const;
    bool test(int part, Reader read, void* ctx, Truth3& out) const;
    // A part's value where it is (a literal's, a variable's) or, for any
    // other part, evaluated into buf.
    bool view(int part, Reader read, void* ctx, Value& buf, const Value*& v) const;
    // Appends part's text to out as SQLite's || joins it; isNull when it is NULL.
    bool append(int part, Reader read, void* ctx, std::string& out, bool& isNull) const;
    // A REPLACE of texts written in the statement (Part::literalArgs), with
    // every such REPLACE inside it, worked out on one text: text is the
    // result, where the value read is (a variable's, a literal's) while
    // nothing was replaced, otherwise in buf; isNull when it is NULL.
    bool replaced(int part, Reader read, void* ctx, std::string& buf, std::string_view& text, bool& isNull) const;

    bool appendAfterFirst(int part, Reader read, void* ctx, std::string& out, bool& isNull) const;
    void findGrowth();
    // Whether every COLLATE is an operand of a comparison, the one place its
    // meaning is read here (elsewhere each engine passes it on by its own rules).
    bool collationsCompared() const;

    std::vector<Part> m_parts;
    int m_root = -1;
    bool m_calls = false;
    int m_grows = -1;
    friend class ValueExpressionParser;
};

}  // namespace batch
}  // namespace tsql
