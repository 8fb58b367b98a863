// Translation of the server's SQL dialect into an engine's: statements and
// their clause keywords, and the entry points of TsqlTranslate.h.
//
// Statements are walked clause by clause; every expression inside them goes
// through a small precedence parser (TsqlTranslateExpressions.cpp), because
// several of the server's rules depend on the operands (string '+',
// collation of comparisons between non-column values, LIKE with bracket
// classes, CAST to the server's types).
#include "db/tsql/TsqlTranslator.h"

#include "db/engine/Engine.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tsql {
namespace detail {
namespace translator {

// The DELETE and UPDATE rewriters get the first chance; a statement they decline is walked clause
// by clause. What the walk learned is then turned into the flags of the Translation, which the
// caller needs to run the text.
Translation Translator::statement() {
    Translation tr;
    // WITH name AS (...) [, ...] before SELECT/INSERT/UPDATE/DELETE.
    if (isWord(cur(), "WITH") && !hintGroupAt(p_ + 1)) {
        // WITH followed by a hint group is not a named query list, so it is left for the walk,
        // which drops hints.
        ++p_;
        ctePrefix_ = cteList();
        if (!isWord(cur(), "SELECT") && !isWord(cur(), "INSERT") && !isWord(cur(), "UPDATE") &&
            !isWord(cur(), "DELETE"))
            throw Error("A common table expression must be followed by SELECT, INSERT, UPDATE or DELETE, not '" +
                        describe(cur()) + "'.");
    }
    // The rewriters read tokens while they decide, so the position is kept here and put back
    // before the next attempt.
    size_t b = p_;
    bool rewritten = isWord(cur(), "DELETE") && rewriteDeleteFrom(tr);
    if (!rewritten) {
        p_ = b;
        rewritten = isWord(cur(), "UPDATE") && rewriteUpdateFrom(tr);
    }
    if (!rewritten) {
        p_ = b;
        // A rewriter that gave up may already have filled in some fields, so the walk starts from
        // an empty Translation.
        tr = Translation();
        Walk w;
        w.tr = &tr;
        tr.sql = walk(w);
        if (!w.returning.empty()) {
            // OUTPUT stands in the middle of the server's statement but RETURNING goes last, so
            // its items wait in the Walk until the whole text is built. With OUTPUT ... INTO the
            // rows belong to the target table and the statement does not count as returning any.
            tr.sql += " RETURNING " + w.returning;
            if (tr.outputInto.empty()) tr.returnsRows = true;
        }
        // A SELECT that assigns variables or fills a table yields rows to this layer only, so it
        // is not marked as returning them. It still counts as a query in isQuery.
        if (w.sawSelect && !w.dml && tr.assign.empty() && tr.intoTable.empty()) tr.returnsRows = true;
        tr.isQuery = w.sawSelect && !w.dml;
        if (!tr.createdTable.empty()) tr.castColumns = castCols_;
    }
    if (!ctePrefix_.empty()) {
        // The table for INTO is kept apart from the SQL text, and the prefix is joined to that
        // text only, so the combination is refused.
        if (!tr.intoTable.empty()) throw Error("SELECT ... INTO after a common table expression is not supported.");
        tr.sql = ctePrefix_ + " " + tr.sql;
        // insertColsAt is an offset into tr.sql and has to move with the text: behind a prefix of
        // 20 characters and its blank, offset 31 becomes 52.
        if (tr.insertColsAt != std::string::npos) tr.insertColsAt += ctePrefix_.size() + 1;
    }
    // Tells the caller that the text may hold marks left by assigned(), which
    // typedBinaryAssignments resolves once the column types are known.
    tr.assignsBinary = assignsBinary_;
    return tr;
}

// Expects the position on the opening parenthesis. The name has to be set before columnDefs runs,
// because identity defaults and the names of CHECK constraints are built from it. castColumns may
// be null.
std::string Translator::tableVarColumns(const std::string& quotedTable,
                            std::vector<std::pair<std::string, std::string>>* castColumns) {
    createName_ = quotedTable;
    std::string s = columnDefs();
    if (castColumns) *castColumns = castCols_;
    return s;
}

// Walks the range as if SET had just been read, so the first token starts an assignment. With top
// off, the walk never touches the Translation, which is not set here; constructs that need one are
// refused with an error.
std::string Translator::setList() {
    Walk w;
    w.clause = Clause::Set;
    w.itemStart = true;
    w.top = false;
    return walk(w);
}

// Clause::Other gives commas and parentheses no special role, so the range is translated as plain
// expressions and clause words.
std::string Translator::fragment() {
    Walk w;
    w.clause = Clause::Other;
    w.top = false;
    return walk(w);
}

// Translates one row of values written without its parentheses. The columns are stored first
// because insertColumn answers from them; the n-th value is paired with the n-th column.
std::string Translator::assignedValues(const std::vector<std::string>& columns) {
    insertCols_ = columns;
    const std::vector<E> row = args(stop_);
    std::string out;
    for (size_t i = 0; i < row.size(); ++i) out += (i ? ", " : "") + assigned(row[i], insertColumn(i));
    return out;
}

// Reads a name of one or more dotted parts and keeps only the last: dbo.Orders gives Orders, and
// so does db..Orders, since an empty part is merely stepped over. Leaves the position behind the
// name.
std::string Translator::tableName() {
    std::string last;
    Tok lastKind = Tok::End;
    for (;;) {
        const Token& t = cur();
        if (t.kind == Tok::Ident || t.kind == Tok::QIdent || t.kind == Tok::Temp || t.kind == Tok::Var) {
            // A clause word is accepted as the first part but ends the name after that, so a stray
            // dot does not swallow the next clause.
            if (t.kind == Tok::Ident && isClauseWord(t) && lastKind != Tok::End) break;
            // The key is lower case, so a table variable gets the same name however the batch
            // spells it.
            last = t.kind == Tok::Var ? "@" + varKey(t.up) : t.text;
            lastKind = t.kind;
            ++p_;
        } else if (isOp(t, ".") && lastKind != Tok::End) {
            ++p_;
            continue;
        } else if (isOp(t, ".")) {
            ++p_;
            continue;
        } else {
            break;
        }
        // Without a dot the next word is not part of the name; it may be an alias, which
        // aliasAfter reads.
        if (!isOp(cur(), ".")) break;
    }
    if (lastKind == Tok::End) throw Error("Incorrect syntax near '" + describe(cur()) + "': a table name was expected.");
    if (lastKind == Tok::Ident) return last;
    if (lastKind == Tok::QIdent) return d_.batchColumnName(last);
    // Temporary tables and table variables come out quoted, with # or @ right after the quote.
    // columnDefs relies on that form to tell a temporary table from a lasting one.
    return quoteIdent(last);
}

// Needs the position on the opening parenthesis and leaves it behind the closing one. stop_ is
// drawn in to that parenthesis so that the inner walk ends there. With scalar set, the query must
// yield a single expression; binary, if given, is set to whether all its items were binary.
std::string Translator::subquery(bool scalar, bool* binary) {
    size_t open = p_;
    size_t close = closeOf(open);
    size_t saved = stop_;
    p_ = open + 1;
    stop_ = close;
    Walk w;
    w.top = false;
    w.scalar = scalar;
    // The inner SELECT replaces scope_ with its own tables, so the outer ones are saved and put
    // back; otherwise the rest of the outer statement would be typed against the wrong columns.
    std::vector<Ref> outer = scope_;
    std::string inner = walk(w);
    scope_ = std::move(outer);
    stop_ = saved;
    p_ = close + 1;
    if (binary) *binary = w.binaryItem && !w.otherItem;
    if (scalar && w.items > 1)
        throw Error("Only one expression can be specified in the select list when the subquery is not introduced with EXISTS.");
    // A star hides how many columns there are, so only a single written expression takes the
    // dialect's scalar form. selectItem has named that expression tsql_v_.
    if (scalar && w.items == 1 && !w.star)
        return d_.scalarSubquery(inner);
    return "(" + inner + ")";
}

// Drops table hints with or without WITH, and several groups in a row. The position stays put when
// there are none.
void Translator::skipHints() {
    for (;;) {
        if (isWord(cur(), "WITH") && hintGroupAt(p_ + 1)) {
            p_ = closeOf(p_ + 1) + 1;
        } else if (hintGroupAt(p_)) {
            p_ = closeOf(p_) + 1;
        } else {
            return;
        }
    }
}

// Returns the alias with a leading blank, ready to be joined to a table, or an empty string if
// there is none. Hints may stand on either side of the alias, so they are skipped twice.
std::string Translator::aliasAfter() {
    skipHints();
    std::string s;
    if (isWord(cur(), "AS")) {
        ++p_;
        const Token& a = cur();
        // A string is taken as an alias only after AS; it becomes a quoted identifier.
        if (a.kind != Tok::Ident && a.kind != Tok::QIdent && a.kind != Tok::String) syntax(a);
        s = " AS " + (a.kind == Tok::String ? quoteIdent(a.text) : nameAsWritten(d_, a));
        // Without AS, a clause word must not be taken as the alias: in "FROM t WHERE ..." the
        // WHERE starts the next clause. A quoted name is free of that limit.
        ++p_;
    } else if ((cur().kind == Tok::Ident && !isClauseWord(cur())) || cur().kind == Tok::QIdent) {
        s = " " + nameAsWritten(d_, cur());
        ++p_;
    }
    skipHints();
    return s;
}

// Reads one item of a FROM clause: a subquery, a group of joins or a table, with its alias. A
// parenthesis that opens neither a subquery nor something that can start a table is a syntax
// error.
std::string Translator::tableRef() {
    std::string s;
    if (isOp(cur(), "(")) {
        if (!subqueryAt(p_ + 1)) {
            const Token& in = at(p_ + 1);
            if (in.kind == Tok::Ident || in.kind == Tok::QIdent || in.kind == Tok::Temp || isOp(in, "("))
                return joinGroup();
            syntax(cur());
        }
        s = subquery(false);
    } else {
        const size_t nameAt = p_;
        s = tableName();
        // The table at this token position is replaced by a subquery that also carries its row id
        // as tsql_rid_. If the statement gave no alias, the table's own name becomes one, so that
        // references such as t.a still resolve.
        if (nameAt == groupedTarget_) {
            std::string alias = aliasAfter();
            if (alias.empty()) alias = " " + s;
            return "(SELECT " + d_.rowId("") + " AS tsql_rid_, * FROM " + s + ")" + alias;
        }
    }
    if (isOp(cur(), "(") && !hintGroupAt(p_)) return s;  // a column list follows
    return s + aliasAfter();
}

std::string Translator::joinGroup() {
    // Tables and their joins in parentheses ("(a JOIN b ON ...) JOIN c ON
    // ..."), read as a FROM clause of their own. Unlike a subquery's, the
    // names the group brings stay in the statement's scope: the ON
    // conditions and the clauses after the group name its tables. Every
    // engine takes a join group as written; like the server, none takes an
    // alias for the group itself.
    const size_t close = closeOf(p_);
    const size_t saved = stop_;
    stop_ = close;
    ++p_;
    Walk w;
    w.top = false;
    w.clause = Clause::From;
    w.tableNext = true;
    // scope_ is deliberately not saved here, in contrast to subquery().
    const std::string inner = walk(w);
    stop_ = saved;
    p_ = close + 1;
    return "(" + inner + ")";
}

// Translates the list behind WITH, starting at the first name. Each entry is a name, optional
// columns and a query in parentheses; the result has no trailing blank, so callers add their own.
std::string Translator::cteList() {
    std::string s = std::string(d_.namedQueries()) + " ";
    for (;;) {
        const Token& n = cur();
        if (n.kind != Tok::Ident && n.kind != Tok::QIdent) syntax(n);
        // Catches input such as "WITH SELECT ..."; a quoted name may be spelled like a clause
        // word.
        if (n.kind == Tok::Ident && isClauseWord(n)) syntax(n);
        s += nameAsWritten(d_, n);
        ++p_;
        if (isOp(cur(), "(")) {
            size_t c = closeOf(p_);
            std::string cols;
            // Only plain names and commas belong here, so a dot or an expression in the column
            // list is a syntax error.
            for (size_t i = p_ + 1; i < c; ++i) {
                const Token& x = t_[i];
                if (isOp(x, ",")) cols += ", ";
                else if (x.kind == Tok::Ident || x.kind == Tok::QIdent) cols += d_.batchColumnName(x.text);
                else syntax(x);
            }
            s += "(" + cols + ")";
            p_ = c + 1;
        }
        if (!isWord(cur(), "AS")) syntax(cur());
        ++p_;
        if (!isOp(cur(), "(") || !subqueryAt(p_ + 1)) syntax(cur());
        s += " AS " + subquery(false);
        if (!isOp(cur(), ",")) break;
        ++p_;
        s += ", ";
    }
    return s;
}

// The main loop: each pass looks at one token and hands it to the part that can read it. The flags
// in the Walk, set by keyword(), say what is expected next. The order of the tests matters:
// operators with a special role come first, then clause words, then an expected table or item, and
// whatever is left is an expression. It ends where stop_ ends the range.
std::string Translator::walk(Walk& w) {
    std::string out;
    while (cur().kind != Tok::End) {
        const Token& t = cur();
        if (t.kind == Tok::Op) {
            if (t.text == ",") {
                append(out, ",");
                ++p_;
                // Only commas between items arrive here; those among a function's arguments are
                // consumed by the expression parser.
                if (w.clause == Clause::Select || w.clause == Clause::Set) w.itemStart = true;
                if (w.clause == Clause::From) w.tableNext = true;
                continue;
            }
            if (t.text == ";") { ++p_; continue; }
            // createTable stays set from the keyword TABLE past the table's name up to this
            // parenthesis, which opens the column definitions.
            if (t.text == "(" && w.createTable) {
                append(out, columnDefs());
                w.createTable = false;
                continue;
            }
            // A star counts as the whole item only at its start; anywhere else it is left to the
            // expression parser, as multiplication for example.
            if (t.text == "*" && w.clause == Clause::Select && w.itemStart) {
                append(out, "*");
                ++p_;
                w.itemStart = false;
                ++w.memberItems;
                w.otherItem = true;
                // items and star describe the first member of a UNION alone, while memberItems
                // counts afresh in each member.
                if (!w.setOp) {
                    w.star = true;
                    ++w.items;
                }
                continue;
            }
            if (w.tableNext && t.text == "(") {
                append(out, tableRef());
                w.tableNext = false;
                continue;
            }
            // A row of the statement's INSERT ... VALUES: each value goes
            // to its column.
            if (t.text == "(" && insertValues_ && w.top && w.clause == Clause::Other) {
                // Each row of a VALUES list with several rows comes through here, so the columns
                // are matched from the first one again. An empty row is refused before args is
                // asked to read it.
                const size_t close = closeOf(p_);
                if (close == p_ + 1) syntax(at(close));
                ++p_;
                const std::vector<E> row = args(close);
                std::string values;
                for (size_t i = 0; i < row.size(); ++i) values += (i ? ", " : "") + assigned(row[i], insertColumn(i));
                append(out, "(" + values + ")");
                continue;
            }
        }
        // LEFT and RIGHT are join words as well as string functions; a parenthesis right behind
        // them decides for the function.
        bool functionWord = (isWord(t, "LEFT") || isWord(t, "RIGHT")) && isOp(at(p_ + 1), "(");
        if (isClauseWord(t) && !functionWord) {
            keyword(w, out);
            continue;
        }
        if (w.tableNext) {
            w.tableNext = false;
            // These targets are bare names, never subqueries or joins, so tableName reads them
            // instead of tableRef.
            if (w.insertTarget || w.truncate || w.drop) {
                std::string name = tableName();
                append(out, name);
                if (w.tr && w.top) {
                    if (w.insertTarget) {
                        w.tr->insertTable = name;
                        w.tr->writtenTable = name;
                        // Remembers where in the text a column list could be put in. It is set
                        // only when the INSERT names no columns and is not INSERT ... DEFAULT
                        // VALUES; statement() shifts it if a prefix is added.
                        if (!isOp(cur(), "(") && !isWord(cur(), "DEFAULT")) w.tr->insertColsAt = out.size();
                        insertInto_ = true;
                        // This looks ahead without moving the position; the list itself is still
                        // translated by the following passes of the loop.
                        if (isOp(cur(), "(") && !subqueryAt(p_ + 1)) readInsertColumns();
                    }
                    if (w.truncate) w.tr->truncatedTable = name;
                    if (w.drop) w.tr->droppedTable = name;
                }
                w.insertTarget = w.truncate = w.drop = false;
                // Also gets rid of hints between the target and its column list or values.
                append(out, aliasAfter());
                continue;
            }
            // The name is read once for writtenTable, then the position goes back and tableRef
            // reads the same tokens again, this time with alias and hints.
            if (w.changeTarget) {
                w.changeTarget = false;
                const size_t at = p_;
                if (!isOp(cur(), "(")) {
                    const std::string name = tableName();
                    if (w.tr && w.top) w.tr->writtenTable = name;
                }
                p_ = at;
            }
            std::string r = tableRef();
            if (w.createTable) {
                // columnDefs needs this name when the loop reaches the opening parenthesis.
                createName_ = r;
                if (w.tr && w.top) w.tr->createdTable = r;
            }
            append(out, r);
            continue;
        }
        if (w.clause == Clause::Select && w.itemStart) {
            selectItem(w, out);
            continue;
        }
        if (w.clause == Clause::Set && w.itemStart) {
            setItem(out);
            w.itemStart = false;
            continue;
        }
        // Conditions, sort keys and a column alias written without AS end up here, each as an
        // expression of its own.
        append(out, expr(0).sql);
    }
    // The server writes TOP at the front, while the dialect's row limit is appended behind the
    // last clause, so it has been waiting in the Walk.
    if (!w.limit.empty()) append(out, d_.rowLimit(w.limit));
    return out;
}

// Handles one entry of a select list in its three forms: "@v = expr", "alias = expr" and a plain
// expression. itemStart is cleared first, so that what follows the expression is not taken for
// another item before the next comma.
void Translator::selectItem(Walk& w, std::string& out) {
    const Token& t = cur();
    w.itemStart = false;
    if (!w.setOp) ++w.items;
    ++w.memberItems;
    // The variable's name goes to the Translation and only the value stays in the SQL. Both lists
    // keep the written order, so the n-th column belongs to the n-th variable.
    if (t.kind == Tok::Var && isOp(at(p_ + 1), "=")) {
        if (!w.top) throw Error("A SELECT that assigns variables cannot be nested in another statement.");
        w.tr->assign.push_back(varKey(t.up));
        p_ += 2;
        append(out, expr(0).sql);
        return;
    }
    // An item of the statement's INSERT ... SELECT goes to its column, in
    // every member of a UNION; a scalar subquery's item tells whether its
    // value is binary.
    auto item = [&](const E& x) {
        // Notes both kinds separately, so that subquery() reports binary only if no item was of
        // another kind. The search for BINARY also matches VARBINARY.
        if (w.scalar) (x.binaryLiteral || x.type.find("BINARY") != std::string::npos ? w.binaryItem : w.otherItem) = true;
        if (!insertInto_ || !w.top) return x.sql;
        // memberItems has already been raised for this item, so the first one, with a count of 1,
        // goes to column 0.
        return assigned(x, insertColumn(static_cast<size_t>(w.memberItems - 1)));
    };
    // Turns the server's "total = a + b" into "a + b AS total". In a select list the equals sign
    // here names the column and does not compare.
    if ((t.kind == Tok::QIdent || t.kind == Tok::String || (t.kind == Tok::Ident && !isClauseWord(t))) &&
        isOp(at(p_ + 1), "=")) {
        std::string alias = t.kind == Tok::String ? quoteIdent(t.text) : nameAsWritten(d_, t);
        p_ += 2;
        std::string e = item(expr(0));
        append(out, e + (w.scalar ? " AS tsql_v_" : " AS " + alias));
        return;
    }
    std::string e = item(expr(0));
    if (w.scalar) {
        // Reads past an alias the batch wrote and throws it away, because a scalar subquery's
        // column has to be called tsql_v_.
        aliasAfter();
        e += " AS tsql_v_";
    }
    append(out, e);
}

// Expects the position on the target of one assignment and stops behind its value. The target is
// passed on to assigned(), so that a binary value is marked with the column it goes to.
void Translator::setItem(std::string& out) {
    // target [= expr]: a qualified target keeps only the column name.
    std::string target;
    for (;;) {
        const Token& t = cur();
        if (t.kind == Tok::Ident || t.kind == Tok::QIdent) {
            target = nameAsWritten(d_, t);
            ++p_;
            // A dot means that the part just read was a qualifier; the next part overwrites it, so
            // "t.Price = 5" becomes "Price = 5".
            if (isOp(cur(), ".")) { ++p_; continue; }
            break;
        }
        if (t.kind == Tok::Var) throw Error("Assigning a variable inside an UPDATE set list is not supported.");
        syntax(t);
    }
    // Any other operator in this place is a syntax error.
    if (!isOp(cur(), "=")) syntax(cur());
    ++p_;
    append(out, target + " = " + assigned(expr(0), target));
}

// The column's type is not known while translating, so a binary value is marked with its column's
// name and typedBinaryAssignments adds the conversion later. Values of other types pass unchanged,
// as does a value whose column is unknown.
std::string Translator::assigned(const E& x, const std::string& column) {
    const bool binary = x.binaryLiteral || x.type.find("BINARY") != std::string::npos;
    // A name containing an asterisk could end the mark's comment too early, so such a column gets
    // no mark.
    if (!binary || column.empty() || column.find('*') != std::string::npos) return x.sql;
    assignsBinary_ = true;
    return kIntoMark + column + "*/(" + x.sql + ")";
}

// Collects the column names between the parentheses at the current position without moving it.
// insertCols_ is replaced only when the whole list could be read, so an odd list leaves it as it
// was.
void Translator::readInsertColumns() {
    const size_t close = closeOf(p_);
    std::vector<std::string> cols;
    std::string last;
    for (size_t i = p_ + 1; i < close; ++i) {
        const Token& x = t_[i];
        if (x.kind == Tok::Ident || x.kind == Tok::QIdent) {
            last = nameAsWritten(d_, x);  // a qualified name keeps its last part
        } else if (isOp(x, ",")) {
            cols.push_back(last);
            last.clear();
        } else if (!isOp(x, ".")) {
            return;  // not a plain list: the translation says what is wrong with it
        }
    }
    // The last name has no comma behind it and is added here.
    cols.push_back(last);
    insertCols_ = std::move(cols);
}

// Reads one clause word, writes its counterpart and sets the Walk's flags for what may follow. The
// position is already past the word when the branches run, so cur() is the token after it.
void Translator::keyword(Walk& w, std::string& out) {
    const Token& t = cur();
    const std::string& k = t.up;
    ++p_;
    if (k == "SELECT") {
        // The row limit is written once, at the end of the whole text. One that was read before
        // this SELECT would apply to the combined rows and not to its own member.
        if (!w.limit.empty()) throw Error("TOP in a member of a UNION is not supported.");
        append(out, "SELECT");
        w.sawSelect = true;
        // The select list comes before FROM but its types depend on the tables, so the range is
        // searched ahead for this SELECT's own FROM. The position does not move.
        scope_.clear();
        {
            // The depth keeps a nested FROM from being taken: in "SELECT (SELECT MAX(x) FROM u)
            // FROM t" the first FROM is seen at depth 1 and skipped, the second at depth 0. A set
            // operator at depth 0 ends the search, since a later FROM belongs to the next member.
            int depth = 0;
            for (size_t i = p_; i < stop_; ++i) {
                if (isOp(t_[i], "(")) ++depth;
                else if (isOp(t_[i], ")")) --depth;
                if (depth < 0) break;
                if (depth == 0 && (isWord(t_[i], "UNION") || isWord(t_[i], "EXCEPT") || isWord(t_[i], "INTERSECT")))
                    break;
                if (depth == 0 && isWord(t_[i], "FROM")) {
                    // Only a help for typing ISNULL and DATALENGTH: a
                    // FROM clause it cannot read is translated as ever.
                    try {
                        scope_ = fromRefs(i);
                    } catch (const Error&) {
                        scope_.clear();
                    }
                    break;
                }
            }
        }
        if (isWord(cur(), "DISTINCT") || isWord(cur(), "ALL")) {
            append(out, cur().up);
            ++p_;
        }
        if (isWord(cur(), "TOP")) {
            ++p_;
            if (isOp(cur(), "(")) {
                size_t c = closeOf(p_);
                size_t saved = stop_;
                // Ends the expression at the closing parenthesis, whatever follows it.
                stop_ = c;
                ++p_;
                w.limit = expr(0).sql;
                stop_ = saved;
                p_ = c + 1;
            } else if (cur().kind == Tok::Number || cur().kind == Tok::Var) {
                // Without parentheses just one token is taken. The expression parser would read
                // "TOP 5 * FROM t" as a multiplication.
                w.limit = cur().kind == Tok::Var ? d_.variable(varKey(cur().up)) : cur().text;
                ++p_;
            } else {
                syntax(cur());
            }
            if (isWord(cur(), "PERCENT")) throw Error("TOP ... PERCENT is not supported.");
            if (isWord(cur(), "WITH") && isWord(at(p_ + 1), "TIES")) throw Error("TOP ... WITH TIES is not supported.");
        }
        w.clause = Clause::Select;
        w.itemStart = true;
        return;
    }
    if (k == "FROM") {
        append(out, "FROM");
        w.clause = Clause::From;
        w.tableNext = true;
        return;
    }
    if (k == "JOIN") {
        append(out, "JOIN");
        w.clause = Clause::From;
        w.tableNext = true;
        return;
    }
    if (k == "APPLY") throw Error("CROSS APPLY / OUTER APPLY is not supported.");
    if (k == "INTO") {
        // SELECT ... INTO leaves no trace in the SQL text; the target is handed over in intoTable.
        // Behind any other clause INTO is written out and a table is expected.
        if (w.clause == Clause::Select) {
            if (!w.top) throw Error("SELECT ... INTO inside another statement is not supported.");
            w.tr->intoTable = tableName();
            return;
        }
        append(out, "INTO");
        w.tableNext = true;
        return;
    }
    if (k == "UPDATE" || k == "TABLE") {
        // DROP was passed through just before and is then the whole text so far, which is how DROP
        // TABLE is told from CREATE TABLE.
        bool drop = k == "TABLE" && out == "DROP";
        append(out, k);
        if (drop && isWord(cur(), "IF") && isWord(at(p_ + 1), "EXISTS")) {
            append(out, "IF EXISTS");
            p_ += 2;
        }
        w.tableNext = true;
        w.dml = w.dml || k == "UPDATE";
        w.changeTarget = k == "UPDATE";
        w.createTable = k == "TABLE" && !drop;
        w.drop = drop;
        // No clause is active until SET, so nothing in between is mistaken for a list item.
        w.clause = Clause::None;
        return;
    }
    if (k == "TRUNCATE") {
        if (!isWord(cur(), "TABLE")) syntax(cur());
        ++p_;
        append(out, d_.emptyTable());
        w.tableNext = true;
        w.truncate = true;
        w.dml = true;
        return;
    }
    if (k == "DELETE") {
        append(out, "DELETE FROM");
        // FROM is optional for the server; both spellings come out as DELETE FROM.
        if (isWord(cur(), "FROM")) ++p_;
        w.tableNext = true;
        w.changeTarget = true;
        w.dml = true;
        w.clause = Clause::None;
        return;
    }
    if (k == "INSERT") {
        append(out, "INSERT INTO");
        // INTO is consumed here, so it does not reach the branch for INTO and both spellings give
        // the same text.
        if (isWord(cur(), "INTO")) ++p_;
        w.tableNext = true;
        w.insertTarget = true;
        w.dml = true;
        w.clause = Clause::None;
        return;
    }
    if (k == "SET") {
        append(out, "SET");
        w.clause = Clause::Set;
        w.itemStart = true;
        return;
    }
    if (k == "WITH") {
        // Behind a table that was not read with its hints, WITH may still open a hint group, which
        // is dropped.
        if (hintGroupAt(p_)) {
            p_ = closeOf(p_) + 1;
            return;
        }
        append(out, cteList());
        return;
    }
    if (k == "OPTION") {
        // Query options have no counterpart in the output and are skipped together with their
        // parentheses.
        if (isOp(cur(), "(")) p_ = closeOf(p_) + 1;
        return;
    }
    if (k == "OUTPUT") {
        output(w);
        return;
    }
    if (k == "UNION" || k == "EXCEPT" || k == "INTERSECT") {
        if (!w.limit.empty()) throw Error("TOP in a member of a UNION is not supported.");
        append(out, k);
        w.clause = Clause::Other;
        // From here on items are no longer counted for the single-column check, and the columns of
        // an INSERT ... SELECT are matched from the first one again.
        w.setOp = true;
        w.memberItems = 0;
        return;
    }
    if (k == "AS") {
        const Token& a = cur();
        if (a.kind == Tok::Ident || a.kind == Tok::QIdent || a.kind == Tok::String) {
            append(out, "AS " + (a.kind == Tok::String ? quoteIdent(a.text) : nameAsWritten(d_, a)));
            ++p_;
            return;
        }
        append(out, "AS");
        return;
    }
    if (k == "WHERE" || k == "GROUP" || k == "ORDER" || k == "HAVING" || k == "ON" ||
        k == "VALUES") {
        // From now on each parenthesis at this level opens a row whose values are paired with the
        // insert columns. Outside an INSERT, VALUES is written through and its rows are read as
        // expressions.
        if (k == "VALUES" && insertInto_ && w.top) insertValues_ = true;
        w.clause = Clause::Other;
        // The clause ends the list of tables, so the next name is not read as one.
        w.tableNext = false;
        append(out, k);
        return;
    }
    // Words that mean the same in the output and need no state. Phrases such as GROUP BY or LEFT
    // OUTER JOIN are put together from them one word at a time.
    static const std::set<std::string> passThrough = {
        "BY", "ASC", "DESC", "INNER", "LEFT", "RIGHT", "FULL", "OUTER", "CROSS", "AND", "OR",
        "ALL", "DISTINCT", "CREATE", "DROP", "DEFAULT", "PRIMARY", "KEY", "UNIQUE", "IF",
    };
    // Both words are passed through below, so the pair with APPLY is caught first to give an error
    // that names the construct.
    if (k == "CROSS" && isWord(cur(), "APPLY")) throw Error("CROSS APPLY is not supported.");
    if (k == "OUTER" && isWord(cur(), "APPLY")) throw Error("OUTER APPLY is not supported.");
    if (passThrough.count(k)) {
        append(out, k);
        return;
    }
    --p_;
    throw Error("Unsupported construct near '" + t.text + "'.");
}

// Reads the items of OUTPUT and, if present, its INTO target. Nothing is written to the text;
// statement() adds the items as RETURNING at the end. Only the outermost walk has a Translation to
// receive the target, so nested use is refused.
void Translator::output(Walk& w) {
    if (!w.top) throw Error("OUTPUT inside a nested statement is not supported.");
    std::string items;
    // Tells the expression parser that it is inside OUTPUT; it is switched off again right after
    // the last item.
    inOutput_ = true;
    for (;;) {
        std::string e = expr(0).sql;
        if (isWord(cur(), "AS")) {
            ++p_;
            e += " AS " + (cur().kind == Tok::Ident || cur().kind == Tok::QIdent ? nameAsWritten(d_, cur())
                                                                      : quoteIdent(cur().text));
            ++p_;
        }
        items += (items.empty() ? "" : ", ") + e;
        if (!isOp(cur(), ",")) break;
        ++p_;
    }
    inOutput_ = false;
    w.returning = items;
    if (isWord(cur(), "INTO")) {
        ++p_;
        // The items remain in RETURNING even with a target, and the table and its columns are
        // handed over beside the text.
        w.tr->outputInto = tableName();
        if (isOp(cur(), "(")) {
            size_t c = closeOf(p_);
            std::string cols;
            for (size_t i = p_ + 1; i < c; ++i) {
                const Token& x = t_[i];
                if (isOp(x, ",")) cols += ", ";
                else cols += nameAsWritten(d_, x);
            }
            w.tr->outputCols = "(" + cols + ")";
            p_ = c + 1;
        }
    }
}

// Translates everything between the parentheses of a table definition, columns and table
// constraints in any order. The position must be on the opening parenthesis and ends up behind the
// closing one. Columns whose declared type has to be restored later are collected in castCols_ on
// the way.
std::string Translator::columnDefs() {
    size_t close = closeOf(p_);
    ++p_;
    std::string out = "(";
    bool first = true;
    while (p_ < close) {
        if (!first) out += ", ";
        first = false;
        const Token& t = cur();
        if (isWord(t, "PRIMARY") || isWord(t, "UNIQUE") || isWord(t, "CONSTRAINT") || isWord(t, "CHECK")) {
            std::string constraint;
            if (isWord(t, "CONSTRAINT")) {
                // The name is used for CHECK only; for PRIMARY KEY and UNIQUE it is read and left
                // out.
                constraint = constraintName();
                if (!isWord(cur(), "PRIMARY") && !isWord(cur(), "UNIQUE") && !isWord(cur(), "CHECK")) syntax(cur());
            }
            if (isWord(cur(), "CHECK")) {
                out += checkConstraint(constraint, std::string());
                // checkConstraint stops right behind its own parenthesis, so only a comma or the
                // end of the definitions can follow.
                if (isOp(cur(), ",")) ++p_;
                else if (p_ < close) syntax(cur());
                continue;
            }
            // Words between the kind and its column list, such as KEY or CLUSTERED, are skipped,
            // and so is the sort order of the columns in it.
            std::string kind = isWord(cur(), "PRIMARY") ? "PRIMARY KEY" : "UNIQUE";
            while (p_ < close && !isOp(cur(), "(")) ++p_;
            size_t c = closeOf(p_);
            std::string cols;
            for (size_t i = p_ + 1; i < c; ++i) {
                const Token& x = t_[i];
                if (isOp(x, ",")) cols += ", ";
                else if (x.kind == Tok::Ident && (x.up == "ASC" || x.up == "DESC")) continue;
                else cols += d_.batchColumnName(x.text);
            }
            out += kind + " (" + cols + ")";
            p_ = c + 1;
        } else {
            if (t.kind != Tok::Ident && t.kind != Tok::QIdent) syntax(t);
            std::string name = d_.batchColumnName(t.text);
            ++p_;
            if (cur().kind != Tok::Ident) syntax(cur());
            // readTypeName advances ti past the type and its length. For DATETIME2(3), full keeps
            // the length and base is DATETIME2.
            size_t ti = p_;
            std::string full = readTypeName(t_, ti, close);
            std::string base = full.substr(0, full.find('('));
            std::string decl = columnTypeDecl(base, d_);
            p_ = ti;
            if (base == "DATETIME" || base == "SMALLDATETIME" || base == "DATETIME2" || base == "DATE" ||
                base == "TIME") {
                // Dates and times are stored as text with a collation of their own, so the engine
                // no longer knows the declared type. It is kept in full, with its precision, for
                // the caller.
                castCols_.emplace_back(name, full);
                decl = d_.columnType(Dialect::Storage::Text) + collateWith(Collation::Date);
            }
            // CHAR without a length means one character in a declaration, so it is recorded as
            // CHAR(1), while CHAR(10) is kept as written.
            if (base == "CHAR" || base == "NCHAR") castCols_.emplace_back(name, full == base ? base + "(1)" : full);
            // Most options are gathered here in the order written. The primary key is held apart
            // because it goes directly behind the type.
            std::string extra;
            std::string constraint;  // CONSTRAINT name, for the option after it
            bool identity = false, pk = false;
            std::string seed = "1", increment = "1";
            while (p_ < close && !isOp(cur(), ",")) {
                const Token& x = cur();
                if (isWord(x, "IDENTITY")) {
                    identity = true;
                    ++p_;
                    if (isOp(cur(), "(")) {
                        size_t c = closeOf(p_);
                        // Digits and signs are collected into seed until the comma turns the
                        // pointer to increment: (-5, 10) gives "-5" and "10". A second comma, a
                        // fraction or an exponent ends in the error below.
                        std::string* target = &seed;
                        seed.clear();
                        increment.clear();
                        for (size_t i = p_ + 1; i < c; ++i) {
                            const Token& v = t_[i];
                            if (isOp(v, ",") && target == &seed) target = &increment;
                            else if (v.kind == Tok::Number && v.text.find_first_of(".eE") == std::string::npos) *target += v.text;
                            else if (isOp(v, "-") || isOp(v, "+")) *target += v.text;
                            else throw Error("Incorrect syntax near '" + describe(v) + "': IDENTITY takes (seed, increment).");
                        }
                        // An increment of zero would produce the same number for each row.
                        if (seed.empty() || increment.empty() || increment == "0" || increment == "-0")
                            throw Error("Incorrect IDENTITY (seed, increment) of column " + name + ".");
                        p_ = c + 1;
                    }
                } else if (isWord(x, "PRIMARY")) {
                    pk = true;
                    p_ += 2;
                } else if (isWord(x, "NOT") && isWord(at(p_ + 1), "NULL")) {
                    extra += " NOT NULL";
                    p_ += 2;
                } else if (isWord(x, "NULL") || isWord(x, "CLUSTERED") || isWord(x, "NONCLUSTERED")) {
                    // These change nothing in the output: a column accepts NULL unless told
                    // otherwise.
                    ++p_;
                } else if (isWord(x, "UNIQUE")) {
                    extra += " UNIQUE";
                    ++p_;
                } else if (isWord(x, "DEFAULT")) {
                    ++p_;
                    // Only a unary operand is read, so that in "DEFAULT 0 NOT NULL" the NOT is
                    // left for this loop. The parentheses let the engine accept more than a plain
                    // literal.
                    extra += " DEFAULT (" + unary().sql + ")";
                } else if (isWord(x, "COLLATE")) {
                    ++p_;
                    // The declaration may already carry a collation from its type; it is cut off
                    // so that only one is written. If there is none, find returns npos and the
                    // whole text is kept.
                    decl = decl.substr(0, decl.find(" COLLATE")) + " COLLATE " + collationFor(cur().text);
                    ++p_;
                } else if (isWord(x, "CONSTRAINT")) {
                    constraint = constraintName();
                    // Skips the clearing at the end of the loop, so that the name lasts for
                    // exactly the next option.
                    continue;
                } else if (isWord(x, "CHECK")) {
                    extra += " " + checkConstraint(constraint, t.text);
                } else {
                    throw Error("Unsupported column option near '" + describe(x) + "'.");
                }
                constraint.clear();
            }
            if (identity) {
                // Generated by this layer from the column default, so
                // that seed and increment are honoured; "INT" keeps the
                // column apart from the rowid (which ignores defaults).
                if (createName_.empty()) throw Error("IDENTITY needs a named table.");
                // Temporary tables and table variables live in another schema, and tableName gives
                // them away by the quote followed by # or @.
                bool temp = createName_.size() > 1 && createName_[0] == '"' &&
                            (createName_[1] == '#' || createName_[1] == '@');
                // The declared type in decl is not used for an identity column. The default calls
                // tsql_identity_next with the schema, the table, the seed and the increment.
                out += name + " " + d_.layerIdentityType() + (pk ? " PRIMARY KEY" : "") + extra +
                       d_.identityGiven(call("tsql_identity_next", sqlString(d_.schemaName(temp)) + ", " +
                                                                       sqlString(createName_) + ", " + seed + ", " +
                                                                       increment),
                                        seed, increment);
            } else {
                out += name + " " + decl + (pk ? " PRIMARY KEY" : "") + extra;
            }
        }
        if (isOp(cur(), ",")) ++p_;
    }
    p_ = close + 1;
    return out + ")";
}

// Called with the position on CONSTRAINT; returns the raw name, without quotes, and stops behind
// it.
std::string Translator::constraintName() {
    const Token& n = at(p_ + 1);
    if (n.kind != Tok::Ident && n.kind != Tok::QIdent) syntax(n);
    p_ += 2;
    return n.text;
}

// Called with the position on CHECK, for a table constraint with an empty column or for a column's
// own. An empty name means that one has to be made up. Stops behind the closing parenthesis.
std::string Translator::checkConstraint(const std::string& name, const std::string& column) {
    ++p_;  // CHECK
    if (!isOp(cur(), "(")) syntax(cur());
    const size_t close = closeOf(p_);
    std::string written;  // the condition as written, for a name of the server's form
    // Built from tokens joined with a blank, so different spacing in the batch does not change the
    // generated name.
    for (size_t i = p_ + 1; i < close; ++i) written += t_[i].text + " ";
    const size_t saved = stop_;
    stop_ = close;
    ++p_;
    const E condition = expr(0);
    // Anything left before the closing parenthesis means that the condition was not a single
    // expression.
    if (p_ != close) syntax(cur());
    stop_ = saved;
    p_ = close + 1;
    // The table as the statement names it, without the engine's quotes.
    std::string table = createName_;
    if (table.size() > 1 && table.front() == '"' && table.back() == '"') {
        std::string inner;
        // Undoes quoteIdent: the outer quotes are left out and a doubled quote is taken once, so
        // "a""b" becomes a"b.
        for (size_t i = 1; i + 1 < table.size(); ++i) {
            inner += table[i];
            if (table[i] == '"') ++i;  // a doubled quote
        }
        table = inner;
    }
    std::string server = name;
    if (server.empty()) {
        // Named as the server names a constraint it was given no name for:
        // its kind, the table's and the column's first letters, a number.
        const std::string key = table + "." + column + ":" + written;
        // The number is a hash and not a counter, so the same table, column and condition give the
        // same name each time. The 32-bit arithmetic is meant to wrap around.
        uint32_t h = 2166136261u;
        for (unsigned char c : key) h = (h ^ c) * 16777619u;
        // Room for eight hexadecimal digits and the closing zero.
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08X", h);
        // Table OrderLines with column Quantity gives CK__OrderLine__Quant__ and the eight digits;
        // for a table constraint the column's part is missing.
        server = "CK__" + table.substr(0, 9) + "__" + (column.empty() ? "" : column.substr(0, 5) + "__") + hex;
    }
    // The engine's name of the constraint carries what the server's message
    // of a violation says: the name, the table and a column constraint's
    // column (checkViolation reads them back).
    return "CONSTRAINT " + quoteIdent(server + "|" + table + "|" + column) + " CHECK (" + condition.sql + ")";
}

// Maps the server's collation names to the few the dialect offers, judging by the parts of the
// name and ignoring case.
std::string Translator::collationFor(const std::string& name) const {
    std::string u = name;
    for (auto& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Tested first, so a name with both _CS and _AI is treated as case-sensitive. A name with
    // _CI_AI reaches the accent test, and _CI_AS falls through to the ordinary text collation.
    if (u.find("_CS") != std::string::npos || u.find("_BIN") != std::string::npos || u == "BINARY")
        return d_.collation(Collation::Case);
    if (u.find("_AI") != std::string::npos) return d_.collation(Collation::Accent);
    return d_.collation(Collation::Text);
}

}  // namespace translator

// The one form under which a variable is looked up, so that its spelling in the batch does not
// matter.
std::string varKey(const std::string& upperName) { return translator::lower(upperName); }

// Doubles each quote inside the name: a"b becomes "a""b". checkConstraint reverses this for table
// names.
std::string quoteIdent(const std::string& name) {
    std::string o = "\"";
    for (char c : name) {
        if (c == '"') o += '"';
        o += c;
    }
    return o + "\"";
}

// Only a name that was quoted in the batch goes through the dialect; a bare one is kept letter for
// letter.
std::string nameAsWritten(const Dialect& dialect, const Token& name) {
    return name.kind == Tok::QIdent ? dialect.batchColumnName(name.text) : name.text;
}

namespace {
// Where the quoted text (a literal, a quoted name) starting at i ends: past
// its closing quote, a doubled quote read as one inside it.
size_t pastQuoted(const std::string& sql, size_t i) {
    // The opening character decides which quote ends the text. For 'it''s' starting at 0, the pair
    // at 3 and 4 is stepped over and the result is 7.
    const char q = sql[i];
    for (size_t j = i + 1; j < sql.size(); ++j) {
        if (sql[j] != q) continue;
        if (j + 1 < sql.size() && sql[j + 1] == q) {
            ++j;
            continue;
        }
        return j + 1;
    }
    // Text without a closing quote is taken to run to the end, so callers always move forward.
    return sql.size();
}

// The type a binary value is converted to on assignment to a column of the
// declared type: a whole-number type's own, a character type's (a text
// column without a length as varchar); empty where the value is written
// as it is (a binary column; any other, whose conversion the engine or the
// server refuses in its own words).
std::string assignedBinaryType(const std::string& declared) {
    std::string u = declared;
    for (auto& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const size_t paren = u.find('(');
    // The length is cut off for the comparison, with any blank before the parenthesis: "varchar
    // (20)" is compared as VARCHAR.
    std::string base = u.substr(0, paren);
    while (!base.empty() && base.back() == ' ') base.pop_back();
    if (base == "INT" || base == "INTEGER") return "INT";
    if (base == "BIGINT" || base == "SMALLINT" || base == "TINYINT") return base;
    if (base == "TEXT" || base == "CHARACTER VARYING") return "VARCHAR(MAX)";
    // The length is carried over, so CHARACTER(10) becomes CHAR(10).
    if (base == "CHARACTER") return "CHAR" + (paren == std::string::npos ? std::string() : u.substr(paren));
    if (base == "VARCHAR" || base == "NVARCHAR" || base == "CHAR" || base == "NCHAR")
        return paren == std::string::npos ? base : u;
    return std::string();
}
}  // namespace

// The second step for binary values: replaces each mark left by Translator::assigned with a
// conversion to the column's declared type. columns and types run in parallel, and identity is the
// index of the identity column, which a negative value leaves out of play. Text without marks
// comes back unchanged.
std::string typedBinaryAssignments(const std::string& sql, const std::vector<std::string>& columns,
                                   const std::vector<std::string>& types, int identity, const Dialect& dialect) {
    // Column names are compared without outer quotes and without regard to case.
    auto bare = [](const std::string& name) {
        std::string n = name.size() >= 2 && name.front() == '"' && name.back() == '"' ? name.substr(1, name.size() - 2)
                                                                                       : name;
        return translator::lower(n);
    };
    auto declaredType = [&](const std::string& column) -> std::string {
        if (!column.empty() && column[0] == '#') {
            // The n-th column an INSERT without a column list fills.
            size_t n = std::strtoul(column.c_str() + 1, nullptr, 10);
            for (size_t c = 0; c < columns.size() && c < types.size(); ++c) {
                if (static_cast<int>(c) == identity) continue;
                if (n-- == 0) return types[c];
            }
            return std::string();
        }
        const std::string want = bare(column);
        for (size_t c = 0; c < columns.size() && c < types.size(); ++c)
            if (bare(columns[c]) == want) return types[c];
        return std::string();
    };
    const std::string mark = kIntoMark;
    std::string out;
    out.reserve(sql.size());
    size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {
            // Literals and quoted names are copied whole, so text in them that looks like a mark
            // is not touched.
            const size_t end = pastQuoted(sql, i);
            out.append(sql, i, end - i);
            i = end;
            continue;
        }
        if (sql.compare(i, mark.size(), mark) != 0) {
            out += c;
            ++i;
            continue;
        }
        const size_t columnAt = i + mark.size();
        const size_t open = sql.find("*/(", columnAt);
        // An incomplete mark ends the loop, and the rest of the text is then copied as it stands.
        if (open == std::string::npos) break;
        // The value: the parenthesised text after the mark.
        size_t close = open + 2, depth = 0;
        while (close < sql.size()) {
            // Parentheses inside quoted text do not count towards the depth.
            if (sql[close] == '\'' || sql[close] == '"') {
                close = pastQuoted(sql, close);
                continue;
            }
            if (sql[close] == '(') ++depth;
            else if (sql[close] == ')' && --depth == 0) break;
            ++close;
        }
        if (close >= sql.size()) break;
        const std::string value = sql.substr(open + 3, close - open - 3);
        const std::string type = assignedBinaryType(declaredType(sql.substr(columnAt, open - columnAt)));
        // The mark disappears in either case. Without a type to convert to, the value keeps just
        // its parentheses.
        out += type.empty() ? "(" + value + ")" : dialect.call("tsql_cast", value + ", '" + type + "'");
        i = close + 1;
    }
    if (i < sql.size()) out.append(sql, i, std::string::npos);
    return out;
}

// Expects open to be the index of an opening parenthesis. Returns e if the matching one is not
// found before the end of the range, so callers can tell by comparing with e.
size_t closeParen(const std::vector<Token>& toks, size_t open, size_t e) {
    int depth = 0;
    for (size_t i = open; i < e && i < toks.size(); ++i) {
        if (isOp(toks[i], "(")) ++depth;
        else if (isOp(toks[i], ")") && --depth == 0) return i;
    }
    return e;
}

// The dialect of the engine this process is set to use. Failures of other kinds are turned into
// Error with the same text, so callers have one type to handle.
const Dialect& processDialect() {
    try {
        return krdb::engine::current().dialect();
    } catch (const Error&) {
        throw;
    } catch (const std::exception& e) {
        // The setting names no engine: every open fails with the same text.
        throw Error(e.what());
    }
}

namespace {
// The entry points below accept a null dialect and then use the process's own.
const Dialect& orProcess(const Dialect* d) { return d ? *d : processDialect(); }
}  // namespace

// Translates the tokens from b up to but not including e as one statement. Each entry point builds
// a fresh Translator, so scopes, insert columns and collected types never carry over from one call
// to another.
Translation translateRange(const std::vector<Token>& toks, size_t b, size_t e, const VarTypes* vt,
                           const Dialect* dialect) {
    translator::Translator t(toks, b, e, vt, orProcess(dialect));
    return t.statement();
}

std::string translateFragmentRange(const std::vector<Token>& toks, size_t b, size_t e, const VarTypes* vt,
                                   const Dialect* dialect, std::vector<std::string>* comparedTexts) {
    translator::Translator t(toks, b, e, vt, orProcess(dialect));
    // Has to be set before the fragment is translated, since the texts are gathered during the
    // walk.
    t.noteComparedTexts(comparedTexts);
    return t.fragment();
}

// The range starts behind the word SET, at the first target.
std::string translateSetListRange(const std::vector<Token>& toks, size_t b, size_t e, const VarTypes* vt,
                                  const Dialect* dialect) {
    translator::Translator t(toks, b, e, vt, orProcess(dialect));
    return t.setList();
}

// The range holds the values of one row without parentheses. Binary values come back marked, to be
// resolved by typedBinaryAssignments.
std::string translateAssignedValuesRange(const std::vector<Token>& toks, size_t b, size_t e,
                                         const std::vector<std::string>& columns, const VarTypes* vt,
                                         const Dialect* dialect) {
    translator::Translator t(toks, b, e, vt, orProcess(dialect));
    return t.assignedValues(columns);
}

std::string translateColumnDefs(const std::vector<Token>& toks, size_t open, size_t e,
                                const std::string& quotedTable,
                                std::vector<std::pair<std::string, std::string>>* castColumns,
                                const Dialect* dialect) {
    // open must be the index of the opening parenthesis. There are no variable types to pass for
    // column definitions.
    translator::Translator t(toks, open, e, nullptr, orProcess(dialect));
    return t.tableVarColumns(quotedTable, castColumns);
}

std::string translateTableName(const std::vector<Token>& toks, size_t b, size_t e, size_t& next,
                               const Dialect* dialect) {
    translator::Translator t(toks, b, e, nullptr, orProcess(dialect));
    std::string s = t.tableName();
    // Hands back the index of the first token behind the name, so the caller can go on reading
    // from there.
    next = t.pos();
    return s;
}

}  // namespace detail
}  // namespace tsql
