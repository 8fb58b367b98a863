// Translation of the server's SQL dialect into an engine's: UPDATE/DELETE
// ... FROM, whose target is found among the FROM clause's references as the
// server finds it, rewritten as a query over the FROM clause applied by the
// engine's row id.
#include "db/tsql/TsqlTranslator.h"

#include <string>
#include <vector>

namespace tsql {
namespace detail {
namespace translator {

std::vector<Translator::Ref> Translator::fromRefs(size_t from) {
    std::vector<Ref> refs;
    addFromRefs(from + 1, stop_, refs);
    return refs;
}

void Translator::addFromRefs(size_t begin, size_t end, std::vector<Ref>& refs, bool grouped) {
    int depth = 0;
    bool expectTable = true;
    for (size_t i = begin; i < end;) {
        const Token& x = t_[i];
        if (depth == 0 && x.kind == Tok::Ident &&
            (x.up == "WHERE" || x.up == "GROUP" || x.up == "ORDER" || x.up == "OPTION" || x.up == "HAVING" ||
             x.up == "UNION" || x.up == "EXCEPT" || x.up == "INTERSECT" || x.up == "FOR"))
            break;
        if (depth == 0 && expectTable) {
            expectTable = false;
            Ref r;
            size_t next = i;
            if (isOp(x, "(") && !subqueryAt(i + 1)) {
                // Tables joined in parentheses stay in the statement's
                // scope: each is a reference of the clause, a target too.
                const size_t close = closeParen(t_, i, end);
                addFromRefs(i + 1, close, refs, true);
                i = close + 1;
                continue;
            } else if (isOp(x, "(")) {
                next = closeParen(t_, i, end) + 1;
            } else if (x.kind == Tok::Ident || x.kind == Tok::QIdent || x.kind == Tok::Temp || x.kind == Tok::Var) {
                r.real = translateTableName(t_, i, end, next, &d_);
                r.at = i;
                r.grouped = grouped;
                const Token& last = t_[next - 1];
                r.name = upperText(last);
                r.nameSql = r.real;
            } else {
                ++i;
                continue;
            }
            size_t j = next;
            auto skipHint = [&]() {
                if (isWord(at(j), "WITH") && isOp(at(j + 1), "(")) j = closeParen(t_, j + 1, stop_) + 1;
                else if (isOp(at(j), "(") && at(j + 1).kind == Tok::Ident && hintWords().count(at(j + 1).up))
                    j = closeParen(t_, j, stop_) + 1;
            };
            skipHint();
            if (isWord(at(j), "AS")) ++j;
            const Token& a = at(j);
            if ((a.kind == Tok::Ident && !isClauseWord(a)) || a.kind == Tok::QIdent) {
                r.alias = upperText(a);
                r.aliasSql = nameAsWritten(d_, a);
                ++j;
            }
            skipHint();
            if (!r.name.empty() || !r.alias.empty()) refs.push_back(r);
            i = j;
            continue;
        }
        if (isOp(x, "(")) ++depth;
        else if (isOp(x, ")")) --depth;
        else if (depth == 0 && (isOp(x, ",") || isWord(x, "JOIN"))) expectTable = true;
        ++i;
    }
}

bool Translator::fromTarget(size_t from, const Token& target, std::string& real, std::string& qual) {
    std::vector<Ref> refs = fromRefs(from);
    std::string t = upperText(target);
    for (const auto& r : refs)
        if (r.alias == t) {
            if (r.real.empty()) return false;  // a derived table cannot be changed
            real = r.real;
            qual = r.aliasSql;
            if (r.grouped) groupedTarget_ = r.at;
            return true;
        }
    std::vector<const Ref*> same;
    for (const auto& r : refs)
        if (r.name == t) same.push_back(&r);
    if (same.empty()) return false;
    const Ref* pick = same[0];
    if (same.size() > 1) {
        // Named several times: the one reference without an alias is the
        // target. Two without one share an exposed name, which the server
        // refuses for any statement; with none the target is ambiguous.
        pick = nullptr;
        for (const Ref* r : same) {
            if (!r->alias.empty()) continue;
            if (pick)
                throw Error("The objects \"" + target.text + "\" and \"" + target.text +
                            "\" in the FROM clause have the same exposed names. Use correlation names to "
                            "distinguish them.");
            pick = r;
        }
        if (!pick)
            throw Error("The table '" + target.text + "' is ambiguous.");
    }
    real = pick->real;
    qual = pick->alias.empty() ? pick->nameSql : pick->aliasSql;
    if (pick->grouped) groupedTarget_ = pick->at;
    return true;
}

bool Translator::rewriteDeleteFrom(Translation& tr) {
    groupedTarget_ = static_cast<size_t>(-1);
    ++p_;
    if (isWord(cur(), "FROM")) ++p_;
    size_t targetStart = p_;
    tableName();
    size_t targetEnd = p_;
    skipHints();
    size_t outputAt = isWord(cur(), "OUTPUT") ? p_ : stop_;
    size_t from = stop_;
    for (size_t i = p_, depth = 0; i < stop_; ++i) {
        if (isOp(t_[i], "(")) ++depth;
        else if (isOp(t_[i], ")")) --depth;
        else if (depth == 0 && isWord(t_[i], "FROM")) {
            from = i;
            break;
        }
    }
    if (from == stop_) {
        tr = Translation();
        return false;
    }
    const Token& target = t_[targetEnd - 1];
    std::string real, qual;
    if (!fromTarget(from, target, real, qual)) {
        size_t next;
        real = translateTableName(t_, targetStart, targetEnd, next, &d_);
        qual = real;
    }
    tr.writtenTable = real;
    Walk ow;
    ow.tr = &tr;
    if (outputAt != stop_) {
        p_ = outputAt + 1;
        deletedQual_ = qual;
        output(ow);
        deletedQual_.clear();
    }
    if (p_ != from) syntax(cur());
    Walk w;
    w.tr = &tr;
    w.top = false;
    std::string rest = walk(w);
    if (ow.returning.empty()) {
        tr.sql = "DELETE FROM " + real + " WHERE " + d_.rowId("") + " IN (SELECT " + targetRowId(qual) + " " + rest + ")";
        return true;
    }
    std::string cte = ctePrefix_.empty() ? "" : ctePrefix_ + " ";
    if (d_.changesInWith()) {
        // One statement: the source rows read once, each target row's first
        // (none for an outer join's missing side, which deletes nothing),
        // deleted by the WITH's change and handed on; OUTPUT's columns may
        // share a name (deleted.id beside s.*), as no table is made of them.
        tr.sql = (cte.empty() ? std::string(d_.namedQueries()) + " " : ctePrefix_ + ", ") +
                 "tsql_src_ AS (SELECT row_number() OVER () AS tsql_n_, " + targetRowId(qual) + " AS tsql_rid_, " +
                 ow.returning + " " + rest + "), tsql_kept_ AS (SELECT * FROM tsql_src_ WHERE tsql_rid_ IS NOT NULL AND tsql_n_ IN (SELECT " +
                 call("min", "tsql_n_") + " FROM tsql_src_ GROUP BY tsql_rid_)), tsql_gone_ AS (DELETE FROM " + real +
                 " WHERE " + d_.rowId("") + " IN (SELECT tsql_rid_ FROM tsql_kept_)) SELECT * FROM tsql_kept_ ORDER BY "
                 "tsql_n_";
        ctePrefix_.clear();  // written above
        tr.hiddenColumns = 2;
        tr.isQuery = true;  // WITH ... SELECT: its count is the rows it hands on, one per deleted row
        if (tr.outputInto.empty()) tr.returnsRows = true;
        return true;
    }
    const std::string output = d_.tempTable("tsql_output_");
    tr.before.push_back(d_.dropTempTable("tsql_output_"));
    tr.before.push_back(d_.createTempTableAs("tsql_output_", cte + "SELECT row_number() OVER () AS tsql_n_, " +
                                                                 targetRowId(qual) + " AS tsql_rid_, " + ow.returning +
                                                                 " " + rest));
    tr.before.push_back("DELETE FROM " + output + " WHERE tsql_rid_ IS NULL OR tsql_n_ NOT IN (SELECT " +
                        call("min", "tsql_n_") + " FROM " + output + " GROUP BY tsql_rid_)");
    tr.before.push_back("DELETE FROM " + real + " WHERE " + d_.rowId("") + " IN (SELECT tsql_rid_ FROM " + output +
                        ")");
    tr.after.push_back(d_.dropTempTable("tsql_output_"));
    tr.sql = "SELECT * FROM " + output + " ORDER BY tsql_n_";
    tr.hiddenColumns = 2;  // the row's order and rowid; the count of deleted rows stays the DELETE's
    if (tr.outputInto.empty()) tr.returnsRows = true;
    return true;
}

bool Translator::rewriteUpdateFrom(Translation& tr) {
    groupedTarget_ = static_cast<size_t>(-1);
    ++p_;
    size_t nameStart = p_;
    tableName();
    size_t nameEnd = p_;
    const Token& target = t_[p_ - 1];
    skipHints();
    if (!isWord(cur(), "SET")) return false;
    size_t setPos = p_;
    size_t from = stop_;
    bool readsDeleted = false;
    int depth = 0;
    for (size_t i = setPos; i < stop_; ++i) {
        if (isOp(t_[i], "(")) ++depth;
        else if (isOp(t_[i], ")")) --depth;
        else if (!depth && isWord(t_[i], "FROM") && from == stop_) from = i;
        if (isWord(t_[i], "DELETED") && isOp(at(i + 1), ".")) readsDeleted = true;
    }
    std::string real, qual;
    bool named = from != stop_ && fromTarget(from, target, real, qual);
    if (from == stop_ && !readsDeleted) return false;  // a plain UPDATE
    size_t next;
    std::string targetSql = translateTableName(t_, nameStart, nameEnd, next, &d_);
    if (!named) {
        real = targetSql;
        qual = targetSql;
    }
    tr.writtenTable = real;
    // The updated row's id as OUTPUT reads it: where a row's id moves when
    // the row is updated, the id it had, from the source row the UPDATE
    // joins (tsql_s_ below); else the row's own.
    const std::string oldRowid = d_.stableRowId() ? d_.rowId(real) : "tsql_s_.tsql_rid_";
    if (readsDeleted) deletedRowid_ = oldRowid;
    // SET list: col = expr pairs; each expression ends at a clause word.
    p_ = setPos + 1;
    std::vector<std::pair<std::string, E>> sets;
    for (;;) {
        std::string col;
        for (;;) {
            const Token& x = cur();
            if (x.kind != Tok::Ident && x.kind != Tok::QIdent) syntax(x);
            col = nameAsWritten(d_, x);
            ++p_;
            if (!isOp(cur(), ".")) break;
            ++p_;
        }
        expectOp("=");
        sets.emplace_back(col, expr(0));
        if (!isOp(cur(), ",")) break;
        ++p_;
    }
    Walk ow;
    ow.tr = &tr;
    std::vector<std::string> others;
    if (isWord(cur(), "OUTPUT")) {
        ++p_;
        if (from != stop_) {
            updateOthers_ = &others;
            updateRowid_ = oldRowid;
        }
        try {
            output(ow);
        } catch (...) {
            updateOthers_ = nullptr;
            throw;
        }
        updateOthers_ = nullptr;
    }
    deletedRowid_.clear();
    std::string rest;
    if (isWord(cur(), "FROM")) {
        if (p_ != from) syntax(cur());
        Walk w;
        w.tr = &tr;
        w.top = false;
        rest = walk(w);
        // The target not named in FROM is joined to it, as an engine's
        // UPDATE ... FROM does.
        if (!named) rest = "FROM " + real + ", " + rest.substr(5);
    } else if (isWord(cur(), "WHERE") || isWord(cur(), "OPTION") || cur().kind == Tok::End) {
        Walk w;
        w.tr = &tr;
        w.top = false;
        rest = "FROM " + real + (cur().kind == Tok::End ? "" : " " + walk(w));
    } else {
        syntax(cur());
    }
    std::string sel = "SELECT " + targetRowId(qual) + " AS tsql_rid_";
    std::string assigns;
    for (size_t i = 0; i < sets.size(); ++i) {
        sel += ", " + sets[i].second.sql + " AS tsql_c" + std::to_string(i);
        E value = sets[i].second;
        value.sql = "tsql_s_.tsql_c" + std::to_string(i);
        assigns += (i ? ", " : "") + sets[i].first + " = " + assigned(value, sets[i].first);
    }
    for (size_t i = 0; i < others.size(); ++i) sel += ", " + others[i] + " AS tsql_o" + std::to_string(i);
    std::string source = sel + " " + rest;
    if (from != stop_) {
        // A join that yields several rows for one target row: the
        // server updates the row once, with the first of them.
        std::string cols = "tsql_rid_";
        for (size_t i = 0; i < sets.size(); ++i) cols += ", tsql_c" + std::to_string(i);
        for (size_t i = 0; i < others.size(); ++i) cols += ", tsql_o" + std::to_string(i);
        source = d_.firstRowPerKey(cols, sel + ", row_number() OVER () AS tsql_n_ " + rest, "tsql_rid_", "tsql_n_");
    }
    std::string cte = ctePrefix_.empty() ? "" : ctePrefix_ + " ";
    if (readsDeleted) {
        tr.before.push_back(d_.dropTempTable("tsql_deleted_"));
        tr.before.push_back(d_.createTempTableAs(
            "tsql_deleted_", cte + "SELECT " + targetRowId(qual) + " AS tsql_rid_, " + qual + ".* " + rest));
        tr.after.push_back(d_.dropTempTable("tsql_deleted_"));
    }
    if (!others.empty()) {
        // RETURNING reads the other tables' values from the kept source rows.
        tr.before.push_back(d_.dropTempTable("tsql_source_"));
        tr.before.push_back(d_.createTempTableAs("tsql_source_", cte + source));
        tr.after.push_back(d_.dropTempTable("tsql_source_"));
        source = "SELECT * FROM " + d_.tempTable("tsql_source_");
    }
    tr.sql = "UPDATE " + real + " SET " + assigns + " FROM (" + source + ") AS tsql_s_ WHERE " + d_.rowId(real) +
             " = tsql_s_.tsql_rid_";
    if (!ow.returning.empty()) {
        tr.sql += " RETURNING " + ow.returning;
        if (tr.outputInto.empty()) tr.returnsRows = true;
    }
    return true;
}

}  // namespace translator

}  // namespace detail
}  // namespace tsql
