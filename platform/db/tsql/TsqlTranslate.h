// Token-range translation from the server's dialect to an engine's SQL,
// used by the public translate functions and by the batch runner. Every
// function writes for the dialect it is given; none given (null): the
// process's (processDialect). Internal.
#pragma once
#include "db/tsql/dialect/Dialect.h"
#include "db/tsql/TsqlLexer.h"

#include <map>
#include <utility>
#include <string>
#include <vector>

namespace tsql {
namespace detail {

struct Translation {
    std::string sql;
    // SELECT @a = x, @b = y: the assigned variables (lower case, no '@'), one
    // per result column. Empty for other statements.
    std::vector<std::string> assign;
    // SELECT ... INTO #t: the translated (quoted) table name; sql is then the
    // bare SELECT whose rows fill the new table.
    std::string intoTable;
    // OUTPUT ... INTO target [(cols)]: sql carries a RETURNING clause whose
    // rows go into this translated table name.
    std::string outputInto;
    std::string outputCols;
    // True for a statement that hands rows to the client (a plain SELECT, or
    // a data change with OUTPUT but without INTO).
    bool returnsRows = false;
    // A query (SELECT, or WITH ... SELECT) rather than a data change.
    bool isQuery = false;
    // INSERT: the target as written in sql, and where a column list goes
    // when the statement has none (npos when it has one).
    std::string insertTable;
    size_t insertColsAt = std::string::npos;
    // UPDATE / DELETE / INSERT: the table the change writes, as written in
    // sql (a table variable's name, whose rows no transaction holds, is
    // "\"@name\""); empty for any other statement.
    std::string writtenTable;
    // CREATE TABLE / TRUNCATE TABLE / DROP TABLE: the table as written in sql.
    std::string createdTable, truncatedTable, droppedTable;
    // CREATE TABLE: its date, time and fixed-length character columns
    // (quoted name, type), whose values are converted when written.
    std::vector<std::pair<std::string, std::string>> castColumns;
    // Note for any rewriting of sql: the text literals inside
    // tsql_identity_next(...) and tsql_isnull(...) are table names that the
    // batch runner rewrites (table variables, a procedure's #temp tables)
    // before it prepares sql; they must stay literals.
    // Statements run before sql (in order) and after it, also when it fails.
    std::vector<std::string> before, after;
    // Leading result columns of sql that the layer uses itself: not handed on.
    size_t hiddenColumns = 0;
    // sql assigns a value of a binary type to a column of writtenTable
    // (SET, VALUES, an INSERT's SELECT): each such value is marked in sql
    // with the column it goes to, for typedBinaryAssignments.
    bool assignsBinary = false;
};

// Declared types of the variables of a batch (lower-case name without '@'
// -> upper-case type), so that '+' and comparisons get the server's meaning.
using VarTypes = std::map<std::string, std::string>;

using Dialect = krdb::engine::Dialect;

// The dialect of the process's engine ([Database] sEngine, one per
// process). Throws Error naming the setting when it names no engine.
const Dialect& processDialect();

// Translates tokens [b, e) as one statement.
Translation translateRange(const std::vector<Token>& toks, size_t b, size_t e, const VarTypes* vt = nullptr,
                           const Dialect* dialect = nullptr);
// Translates tokens [b, e) as an expression or clause fragment. comparedTexts
// (when given) gets the key of each bound text variable compared as a text.
std::string translateFragmentRange(const std::vector<Token>& toks, size_t b, size_t e,
                                   const VarTypes* vt = nullptr, const Dialect* dialect = nullptr,
                                   std::vector<std::string>* comparedTexts = nullptr);
// Translates tokens [b, e) as the set list of an UPDATE ("a = 1, t.b = x").
std::string translateSetListRange(const std::vector<Token>& toks, size_t b, size_t e,
                                  const VarTypes* vt = nullptr, const Dialect* dialect = nullptr);
// Translates tokens [b, e) as the values of an INSERT's row ("1, 0x10"), the
// n-th going to columns[n] (names as written; empty: the table's columns in
// order): a value of a binary type is marked as typedBinaryAssignments reads.
std::string translateAssignedValuesRange(const std::vector<Token>& toks, size_t b, size_t e,
                                         const std::vector<std::string>& columns, const VarTypes* vt = nullptr,
                                         const Dialect* dialect = nullptr);
// Translates the column definitions "( ... )" of a table variable whose
// '(' is at open; quotedTable is its name as it appears in SQL.
std::string translateColumnDefs(const std::vector<Token>& toks, size_t open, size_t e,
                                const std::string& quotedTable,
                                std::vector<std::pair<std::string, std::string>>* castColumns = nullptr,
                                const Dialect* dialect = nullptr);
// Translates a table name (dbo./[..]/#temp/@table forms) starting at b; sets
// next to the first token after it.
std::string translateTableName(const std::vector<Token>& toks, size_t b, size_t e, size_t& next,
                               const Dialect* dialect = nullptr);
// Reads a type name at i ("NVARCHAR(255)", "sys.datetime", "double
// precision" as FLOAT), upper case; moves i past it. Throws Error when none.
std::string readTypeName(const std::vector<Token>& toks, size_t& i, size_t e);
// How a value of the server's type (upper case) is stored. Throws Error
// for a type the layer does not know.
Dialect::Storage storageOf(const std::string& upperTypeName);
// Maps a column type of the server to the dialect's column declaration.
std::string columnTypeDecl(const std::string& upperTypeName, const Dialect& dialect);
// The name under which a @variable is bound: lower case, without '@'.
std::string varKey(const std::string& upperName);
// The parameter a batch's text variable compared with a column is bound
// under (this prefix, then its key) where the engine counts trailing
// blanks: the runner binds the variable's value without them.
constexpr const char* kTrimmedVarPrefix = "tsql_trimmed_";
// Quotes an identifier (double quotes, as every engine of the layer reads it).
std::string quoteIdent(const std::string& name);
// A name the text writes: unquoted as it is, quoted ([x] or "x") through
// the dialect, folded where the engine folds unquoted names: T-SQL compares
// names without case, quoted or not, so [AppGroup1] is the column appgroup1.
std::string nameAsWritten(const Dialect& dialect, const Token& name);

// The marks Translation::assignsBinary tells of: where the server converts
// a value of a binary type to the type of the column it is assigned to (a
// whole-number column reads its bytes as the number, a character column as
// characters), sql converted as CAST converts, to the column's declared type
// (as columns and types list the table: quoted names, declared types;
// identity the index of its identity column, which an INSERT without a
// column list leaves out, or -1); every other value left as it is.
// Opens the mark of such a value (Translator::assigned); a comment, so that
// a text no runner rewrites still runs as it is. A MERGE's set list and
// its INSERT's values hold it where they assign one.
constexpr const char* kIntoMark = "/*tsql_into:";
std::string typedBinaryAssignments(const std::string& sql, const std::vector<std::string>& columns,
                                   const std::vector<std::string>& types, int identity, const Dialect& dialect);

// Index of the ')' that closes the '(' at open, or e when unbalanced.
size_t closeParen(const std::vector<Token>& toks, size_t open, size_t e);

}  // namespace detail
}  // namespace tsql
