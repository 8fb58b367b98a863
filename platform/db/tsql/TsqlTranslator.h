// The translator behind TsqlTranslate.h: the clause and hint words, what
// it knows about an expression's value, and the Translator class whose
// members are kept in four files: statements and clause keywords
// (TsqlTranslate.cpp), expressions (TsqlTranslateExpressions.cpp),
// built-in functions and types (TsqlTranslateFunctions.cpp) and the
// UPDATE/DELETE ... FROM rewrites (TsqlTranslateFromRewrites.cpp).
// Internal: included by those files only.
#pragma once
#include "db/tsql/TsqlTranslate.h"

#include "db/tsql/dialect/Dialect.h"

#include "db/tsql/Tsql.h"
#include "db/tsql/TsqlValue.h"

#include <cctype>
#include <initializer_list>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tsql {
namespace detail {
namespace translator {

// Words that end an expression and are never the start of one.
inline const std::unordered_set<std::string>& clauseWords() {
    static const std::unordered_set<std::string> s = {
        "SELECT", "FROM",   "WHERE",   "GROUP",    "ORDER",     "BY",     "HAVING", "UNION",
        "EXCEPT", "INTERSECT", "ALL",  "DISTINCT", "INTO",      "VALUES", "SET",    "ON",
        "JOIN",   "INNER",  "LEFT",    "RIGHT",    "FULL",      "OUTER",  "CROSS",  "AS",
        "ASC",    "DESC",   "WITH",    "OPTION",   "INSERT",    "UPDATE", "DELETE", "TOP",
        "OUTPUT", "CREATE", "DROP",    "TABLE",    "TRUNCATE",  "AND",    "OR",     "WHEN",
        "THEN",   "ELSE",   "END",     "DEFAULT",  "PRIMARY",   "KEY",    "USING",  "MERGE",
        "DECLARE", "BEGIN", "IF",      "WHILE",    "RETURN",    "EXEC",   "EXECUTE", "PRINT",
        "OPEN",   "FETCH",  "CLOSE",   "DEALLOCATE", "BREAK",   "CONTINUE", "GO",   "LIKE",
        "IN",     "BETWEEN", "IS",     "COLLATE",  "ESCAPE",    "APPLY",  "FOR",    "CURSOR",
        "UNIQUE", "CONSTRAINT", "REFERENCES", "CHECK", "FOREIGN", "CLUSTERED", "NONCLUSTERED",
        "IDENTITY", "LIMIT", "RETURNING", "MATCHED",
    };
    return s;
}

inline const std::unordered_set<std::string>& hintWords() {
    static const std::unordered_set<std::string> s = {
        "NOLOCK",     "READUNCOMMITTED", "READCOMMITTED", "REPEATABLEREAD", "SERIALIZABLE",
        "ROWLOCK",    "PAGLOCK",         "TABLOCK",       "TABLOCKX",       "UPDLOCK",
        "XLOCK",      "HOLDLOCK",        "NOWAIT",        "READPAST",       "INDEX",
        "FORCESEEK",  "FORCESCAN",       "NOEXPAND",      "READCOMMITTEDLOCK", "SNAPSHOT",
    };
    return s;
}

inline bool isClauseWord(const Token& t) { return t.kind == Tok::Ident && clauseWords().count(t.up) > 0; }

inline std::string sqlString(const std::string& v) {
    std::string o = "'";
    for (char c : v) {
        if (c == '\'') o += '\'';
        o += c;
    }
    return o + "'";
}

inline std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// What the translator knows about an expression's value.
enum class K { Unknown, Column, Text, Num, Null, Date, Bool };

struct E {
    std::string sql;
    K k = K::Unknown;
    bool collated = false;
    bool var = false;
    std::string bound;      // a bound variable: its key (varKey)
    std::string type;       // the server's type when known: "VARCHAR(3)", "MONEY", "NUMERIC(5,2)"
    std::string collation;  // the dialect's collation an explicit COLLATE gave
    std::string colTable, colName;  // a column reference: its qualifier (upper case) and name
    bool trimmed = false;   // compared without its trailing blanks (noteCompared)
    bool binaryLiteral = false;  // a 0x... literal: its bytes, as hex digits in hex
    std::string hex;
};

enum class Clause { None, Select, From, Set, Other, Output };

struct Walk {
    Clause clause = Clause::None;
    bool itemStart = false;
    bool tableNext = false;
    bool scalar = false;   // a subquery used as a value
    int items = 0;         // select items seen (scalar subqueries)
    bool setOp = false;    // past UNION/EXCEPT/INTERSECT: items of later members do not count
    int memberItems = 0;   // select items seen in the current member of a UNION (or the only one)
    // A scalar subquery's items: whether one of them is of a binary type,
    // and whether one is not (a member of another type decides the type).
    bool binaryItem = false, otherItem = false;
    bool star = false;
    std::string limit;
    bool createTable = false;
    bool sawSelect = false;
    bool dml = false;      // INSERT/UPDATE/DELETE
    bool insertTarget = false;  // the next table is an INSERT's target
    bool changeTarget = false;  // the next table is an UPDATE's or a DELETE's target
    bool truncate = false;      // the next table is TRUNCATE's
    bool drop = false;          // the next table is DROP TABLE's
    bool top = true;       // the outermost statement
    Translation* tr = nullptr;
    std::string returning;
};

// Writes for one dialect: every text that is not the same on every engine
// comes from d_.
class Translator {
public:
    Translator(const std::vector<Token>& t, size_t b, size_t e, const VarTypes* vt, const Dialect& d)
        : t_(t), p_(b), stop_(e), varTypes_(vt), d_(d) {}

    Translation statement();

    // Column definitions of a table variable named quotedTable.
    std::string tableVarColumns(const std::string& quotedTable,
                                std::vector<std::pair<std::string, std::string>>* castColumns);

    std::string setList();

    std::string fragment();

    // A comma list of values, the n-th of them assigned to columns[n] (a
    // name as written; none: the n-th column of the table), each marked as
    // assigned() marks it.
    std::string assignedValues(const std::vector<std::string>& columns);

    // Where the keys of the bound text variables compared as texts are
    // noted (each time one is compared); null: not noted.
    void noteComparedTexts(std::vector<std::string>* keys) { comparedTexts_ = keys; }

    std::string tableName();

    size_t pos() const { return p_; }

private:
    const std::vector<Token>& t_;
    size_t p_;
    size_t stop_;
    bool inOutput_ = false;
    // UPDATE with OUTPUT deleted.x: the old rows are kept in a temporary
    // table keyed by rowid; this is the updated table's rowid in RETURNING.
    std::string deletedRowid_;
    // DELETE ... OUTPUT ... FROM: the name that qualifies the target's
    // columns in the FROM clause; deleted.x reads it there.
    std::string deletedQual_;
    // UPDATE ... OUTPUT ... FROM: the OUTPUT's columns of the other tables
    // of the FROM clause (their SQL), kept with the source rows in
    // temp.tsql_source_; updateRowid_ is the updated table's rowid there.
    std::vector<std::string>* updateOthers_ = nullptr;
    std::string updateRowid_;
    std::string createName_;  // CREATE TABLE: the table's name as written
    // Its columns whose values are converted when written (date and time,
    // fixed-length characters): quoted name, type.
    std::vector<std::pair<std::string, std::string>> castCols_;
    std::string ctePrefix_;   // "WITH ... AS (...)" of the statement
    // The statement's own INSERT (not one nested in it): its column list as
    // written (empty: none), and whether its VALUES rows are being read.
    bool insertInto_ = false;
    std::vector<std::string> insertCols_;
    bool insertValues_ = false;
    bool assignsBinary_ = false;  // a value was marked by assigned()
    struct Ref {
        std::string real, name, alias;  // name and alias upper case
        std::string nameSql, aliasSql;
        size_t at = 0;         // the table name's first token
        bool grouped = false;  // inside a join group
    };
    // UPDATE/DELETE ... FROM whose target is a table inside a join group:
    // its name's first token, where tableRef writes it as a derived table
    // with its row id beside its columns (tsql_rid_), an engine not always
    // giving a grouped table's row id; npos otherwise.
    size_t groupedTarget_ = static_cast<size_t>(-1);
    // The target's row id as the rewrite's query reads it.
    std::string targetRowId(const std::string& qual) const {
        return groupedTarget_ == static_cast<size_t>(-1) ? d_.rowId(qual) : qual + ".tsql_rid_";
    }
    std::vector<Ref> scope_;  // the FROM clause of the SELECT being translated
    const VarTypes* varTypes_;
    std::vector<std::string>* comparedTexts_ = nullptr;
    const Dialect& d_;
    Token end_;

    using Collation = Dialect::Collation;
    std::string call(const char* function, const std::string& args) const { return d_.call(function, args); }
    std::string collateWith(Collation c) const { return std::string(" COLLATE ") + d_.collation(c); }

    const Token& cur() const { return p_ < stop_ ? t_[p_] : end_; }
    const Token& at(size_t i) const { return i < stop_ ? t_[i] : end_; }

    static std::string describe(const Token& t) {
        if (t.kind == Tok::End) return "end of text";
        if (t.kind == Tok::String) return sqlString(t.text);
        return t.text;
    }

    [[noreturn]] void syntax(const Token& t) const {
        if (t.kind == Tok::End) throw Error("Incorrect syntax: unexpected end of text.");
        throw Error("Incorrect syntax near '" + describe(t) + "'.");
    }

    void expectOp(const char* op) {
        if (!isOp(cur(), op)) syntax(cur());
        ++p_;
    }

    size_t closeOf(size_t open) const {
        size_t c = closeParen(t_, open, stop_);
        if (c >= stop_) throw Error("Incorrect syntax: missing ')' for the '(' at offset " +
                                    std::to_string(t_[open].pos) + ".");
        return c;
    }

    bool subqueryAt(size_t i) const {
        return isWord(at(i), "SELECT") || (isWord(at(i), "WITH") && !isOp(at(i + 1), "("));
    }

    // Translates the subquery inside the parentheses opening at p_.
    // binary (when given) tells whether a scalar subquery's value is of a
    // binary type.
    std::string subquery(bool scalar, bool* binary = nullptr);

    bool hintGroupAt(size_t i) const {
        if (!isOp(at(i), "(")) return false;
        const Token& w = at(i + 1);
        return w.kind == Tok::Ident && hintWords().count(w.up) > 0;
    }

    void skipHints();

    std::string aliasAfter();

    std::string tableRef();
    // Tables joined inside parentheses, at the '(' (tableRef).
    std::string joinGroup();

    // name [(columns)] AS (query) [, ...] after WITH; recursive ones too
    // (SQLite needs no RECURSIVE word).
    std::string cteList();

    static void append(std::string& out, const std::string& s) {
        if (s.empty()) return;
        if (!out.empty() && out.back() != '(' && s[0] != ')' && s[0] != ',' && out.back() != ' ')
            out += ' ';
        out += s;
    }

    std::string walk(Walk& w);

    // x as assigned to column (a name as written, or "#n": the n-th column,
    // from 0, an INSERT without a column list fills): where its known type
    // is binary, marked with the column (kIntoMark ... "*/(" x ")"), so that
    // the runner converts it to the column's type (typedBinaryAssignments).
    std::string assigned(const E& x, const std::string& column);
    // The column the n-th value (from 0) of the statement's INSERT goes to.
    std::string insertColumn(size_t n) const {
        if (insertCols_.empty()) return "#" + std::to_string(n);
        return n < insertCols_.size() ? insertCols_[n] : std::string();
    }
    // The column list of an INSERT, at its '(' (p_ is left there).
    void readInsertColumns();

    void selectItem(Walk& w, std::string& out);

    void setItem(std::string& out);

    void keyword(Walk& w, std::string& out);

    void output(Walk& w);

    // Column definitions of CREATE TABLE / DECLARE @t TABLE.
    std::string columnDefs();

    // The dialect's collation for one of the server's: binary and
    // case-sensitive ones compare by code, accent-insensitive ones ignore
    // accents and case, the rest ignore case.
    std::string collationFor(const std::string& name) const;

    // --- expressions -----------------------------------------------------

    static bool isNumK(K k) { return k == K::Num || k == K::Bool; }
    // Whether '+' or '-' between values of these kinds is the engine's own
    // operator: numbers (or NULL) on both sides, or an engine whose operator
    // reads a text beside a number itself.
    bool nativeArithmetic(K a, K b) const {
        auto number = [](K k) { return isNumK(k) || k == K::Null; };
        return (number(a) && number(b)) || d_.arithmeticConvertsText();
    }

    // A date (type date, written "YYYY-MM-DD") beside a column or a value
    // of another date and time type: the server reads the date as the
    // midnight of its day, so the comparison takes the date collation, which
    // compares points in time. Beside a text or a number the date is left
    // as it is (the server converts the text to a date; a number reads
    // either form).
    void alignDates(std::initializer_list<E*> xs) const;

    E compare(E l, const std::string& op, E r);
    // Notes x when it is a bound text compared as a text with other (not
    // read as a number beside a number).
    // Where the engine counts trailing blanks and no caller trims the noted
    // values, a batch's text variable compared with another value that is
    // no column (a variable, a literal, a function's text) is compared
    // without its trailing blanks. Beside a column it is a parameter of its
    // own (kTrimmedVarPrefix) the runner binds with the value trimmed: the
    // column may hold numbers, which the engine compares with the variable
    // only while the parameter's type is its to infer, and the column keeps
    // its index.
    // A text literal left in the SQL is, beside no column, written without
    // its trailing blanks alike (beside a column it keeps them: the
    // library's bodies compare columns with texts stored with them).
    // Any other text that is no column (a function's, a concatenation's,
    // one built of variables) is no stored value either: compared as its
    // rtrim, beside a column too (its type is text already, and the
    // column keeps its index). Under a collation given with COLLATE the
    // comparison is left as the layer or the engine reads that collation.
    // The variable itself, maybe in parentheses.
    bool bareVariable(const E& x) const {
        const std::string v = d_.variable(x.bound);
        size_t k = 0;
        while (k < x.sql.size() && x.sql[k] == '(') ++k;
        return x.sql.size() == v.size() + 2 * k && x.sql.compare(k, v.size(), v) == 0 &&
               x.sql.find_first_not_of(')', k + v.size()) == std::string::npos;
    }
    void noteCompared(E& x, const E& other) const {
        if (x.k != K::Text || isNumK(other.k) || other.k == K::Null) return;
        if (!x.var) {
            const bool literal = (x.type == "VARCHAR" || x.type == "NVARCHAR") && x.sql.size() >= 2 &&
                                 x.sql.front() == '\'' && x.sql.back() == '\'';
            if (!literal) {
                if (d_.trailingBlanksCount() && !x.trimmed && !x.collated && !other.collated) {
                    x.sql = call("rtrim", x.sql);
                    x.trimmed = true;
                }
                return;
            }
            if (comparedTexts_ || !d_.trailingBlanksCount() || other.k == K::Column) return;
            size_t n = x.sql.size() - 1;
            while (n > 1 && x.sql[n - 1] == ' ') --n;
            x.sql.erase(n, x.sql.size() - 1 - n);
            return;
        }
        if (comparedTexts_) comparedTexts_->push_back(x.bound);
        else if (!d_.trailingBlanksCount() || !bareVariable(x)) return;
        else if (other.k == K::Column) x.sql = d_.variable(kTrimmedVarPrefix + x.bound);
        else x.sql = call("rtrim", x.sql);
    }

    // A 0x... literal is binary; where the server converts it to a number
    // (in arithmetic, bitwise operations, beside a number), it is that
    // number: the digits read as one whole number.
    static void binaryAsNumber(E& x);
    // Compared with other: a number unless other is binary or text too.
    static void binaryBeside(E& x, const E& other) {
        if (x.binaryLiteral && !other.binaryLiteral && other.k != K::Text &&
            other.type.find("BINARY") == std::string::npos)
            binaryAsNumber(x);
    }

    E expr(int minPrec);

    E inList(E left, bool negated);

    E unary();

    std::vector<E> args(size_t close);

    static std::string joinArgs(const std::vector<E>& a, size_t from = 0);

    // A T-SQL type name with its optional (n[,m]) at p_, as text for the
    // conversion functions: "NVARCHAR(255)", "INT", "DATETIME".
    std::string typeName();

    static K kindOfType(const std::string& ty);

    // What the server refuses in a CAST or CONVERT before converting any
    // value, so TRY_CAST and TRY_CONVERT refuse it too: an unknown type, and
    // a conversion between types that hold different things (a date or time
    // and a number, a uniqueidentifier and a number or date). The value's
    // type is known here for variables, literals and conversions; a column's
    // value is held against the target type when it is converted. A datetime
    // as a number of days is not converted by this layer and is named.
    static void conversionAllowed(const E& x, const std::string& ty);

    // Whether converting x to ty may fail naming x's type, and x is known to
    // be of a character type without N (a literal '...', a varchar or char
    // variable or conversion): the conversion is then told so
    // (tsql_cast(x, 1, 'TYPE')), as the server names "the varchar value".
    static bool namedVarchar(const E& x, const std::string& ty);

    // CAST(money AS int) rounds, as the server converts money to an integer;
    // other numbers are truncated by the conversion itself.
    std::string moneyToInt(const E& x, const std::string& ty) const;

    // The table of this SELECT's FROM clause a column reference reads, or
    // null when that is not plain to see.
    const Ref* scopeTable(const E& column) const;

    // text, ntext and image: the types kept out of row, which the server
    // converts to no number.
    static bool isLargeObjectType(const std::string& ty);
    // CREATE TABLE: the name after CONSTRAINT (at it), and a CHECK
    // constraint (at CHECK) of the table or of a column.
    std::string constraintName();
    std::string checkConstraint(const std::string& name, const std::string& column);
    // char, varchar, text and their national forms.
    static bool isCharacterType(const std::string& ty);
    // A float or real value converted to a character type: its text in the
    // server's CONVERT style (tsql_float_text), x then that varchar text.
    bool floatAsText(E& x, const std::string& ty, const std::string& style);

    static std::string typeWord(const E& e);

    E function(const std::string& rawName, bool qualified);

    E primary();

    E name();

    E caseExpr();
    // A CASE of its parts: head "CASE [operand]", each WHEN's condition
    // and the results (the ELSE's last when hasElse). IIF is one too.
    E caseOf(const std::string& head, const std::vector<std::string>& whens, std::vector<E>& results, bool hasElse);

    static std::string upperText(const Token& t) {
        std::string u = t.text;
        for (auto& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return u;
    }

    // The table references of the FROM clause starting at from, those of
    // its join groups ("(a JOIN b ON ...)") too: each with its table (empty
    // for a derived table) and alias. addFromRefs reads the range
    // [begin, end) of such a clause.
    std::vector<Ref> fromRefs(size_t from);
    void addFromRefs(size_t begin, size_t end, std::vector<Ref>& refs, bool grouped = false);

    // The target of UPDATE/DELETE ... FROM: finds which reference of the FROM
    // clause (starting at from) is the target, as the server does: a
    // reference aliased with the target's name; else the only reference to
    // the target's table (aliased or not); else, when the table is named
    // several times, the one without an alias. Sets real to the table and
    // qual to the name that qualifies its columns in the FROM clause; false
    // when the FROM clause does not name the target.
    bool fromTarget(size_t from, const Token& target, std::string& real, std::string& qual);

    // DELETE target [OUTPUT ...] FROM X [AS alias] JOIN ... WHERE ...: the rows
    // to delete are found by a query over the whole FROM clause and deleted
    // by rowid. With OUTPUT, whose items may read the other tables of the
    // FROM clause, that query keeps the output rows first (one per deleted
    // row: the first the join yields for it), the delete takes their rowids
    // and the statement hands them on.
    bool rewriteDeleteFrom(Translation& tr);

    // UPDATE target SET ... [OUTPUT ...] [FROM ...] [WHERE ...]. When the FROM
    // clause names the target, or OUTPUT reads deleted.*, the new values are
    // computed by one query over the FROM clause (the target alone without
    // one) and applied by rowid; the old rows that OUTPUT reads are kept in
    // a temporary table first.
    bool rewriteUpdateFrom(Translation& tr);
};

}  // namespace translator
}  // namespace detail
}  // namespace tsql
