// Translation of the server's SQL dialect into an engine's: expressions, by a
// small precedence parser that keeps what it knows of each operand's value
// (comparisons, LIKE, IN, BETWEEN, '+', names, CASE).
#include "db/tsql/TsqlTranslator.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace tsql {
namespace detail {
namespace translator {

void Translator::alignDates(std::initializer_list<E*> xs) const {
    auto isDate = [](const E* x) { return x->type == "DATE"; };
    auto passes = [](const E* x) { return x->k == K::Text || x->k == K::Null || isNumK(x->k); };
    bool date = false, other = false;
    for (const E* x : xs) {
        if (isDate(x)) date = true;
        else if (!passes(x)) other = true;
    }
    if (!date || !other) return;
    for (E* x : xs)
        if (isDate(x)) {
            x->sql = "(" + x->sql + collateWith(Collation::Date) + ")";
            x->collated = true;
            x->collation = d_.collation(Collation::Date);
        }
}

void Translator::binaryAsNumber(E& x) {
    if (!x.binaryLiteral) return;
    if (x.hex.size() > 16) throw Error("Binary literals longer than 8 bytes are not supported as numbers.");
    const unsigned long long v = x.hex.empty() ? 0 : std::strtoull(x.hex.c_str(), nullptr, 16);
    // Up to four bytes are an int, as the server reads them (0x80000001 is
    // negative), more a bigint.
    const long long n = x.hex.size() <= 8 ? static_cast<long long>(static_cast<int32_t>(static_cast<uint32_t>(v)))
                                          : static_cast<long long>(v);
    x = E();
    x.sql = n < 0 ? "(" + std::to_string(n) + ")" : std::to_string(n);
    x.k = K::Num;
}

E Translator::compare(E l, const std::string& op, E r) {
    binaryBeside(l, r);
    binaryBeside(r, l);
    alignDates({&l, &r});
    std::string o = op;
    if (o == "!=") o = "<>";
    else if (o == "!<") o = ">=";
    else if (o == "!>") o = "<=";
    // Binary values compare byte for byte: a text collation has no meaning
    // for them (and an engine may refuse one on its byte type).
    auto binary = [](const E& e) { return e.type.find("BINARY") != std::string::npos; };
    bool needCollate = l.k != K::Column && r.k != K::Column && !l.collated && !r.collated &&
                       !isNumK(l.k) && !isNumK(r.k) && l.k != K::Null && r.k != K::Null && !binary(l) && !binary(r);
    // A number against a text or a value of unknown type (a variable, a
    // function): the server converts the other side to the number's
    // type, which for a datetime gives its day count since 1900-01-01.
    auto numericOther = [](K k) { return k == K::Unknown || k == K::Date || k == K::Text; };
    noteCompared(l, r);
    noteCompared(r, l);
    if (isNumK(r.k) && numericOther(l.k)) l.sql = call("tsql_num", l.sql);
    else if (isNumK(l.k) && numericOther(r.k)) r.sql = call("tsql_num", r.sql);
    // A number (variable or literal) against a column: the column's value
    // is read as a number (an engine could otherwise give the number the
    // text column's affinity and compare the two as texts).
    if (l.k == K::Column && isNumK(r.k)) {
        r.sql = d_.asNumber(r.sql);
        l.sql = d_.numberComparedColumn(l.sql);
    } else if (r.k == K::Column && isNumK(l.k)) {
        l.sql = d_.asNumber(l.sql);
        r.sql = d_.numberComparedColumn(r.sql);
    }
    E out;
    out.sql = l.sql + (needCollate ? collateWith(Collation::Text) : "") + " " + o + " " + r.sql;
    out.k = K::Bool;
    return out;
}

E Translator::expr(int minPrec) {
    E left;
    if (isWord(cur(), "NOT") && minPrec <= 3) {
        ++p_;
        E x = expr(3);
        left.sql = "NOT " + x.sql;
        left.k = K::Bool;
    } else {
        left = unary();
    }
    for (;;) {
        const Token& t = cur();
        int prec = -1;
        bool negated = isWord(t, "NOT") &&
                       (isWord(at(p_ + 1), "LIKE") || isWord(at(p_ + 1), "IN") || isWord(at(p_ + 1), "BETWEEN"));
        if (isWord(t, "OR")) prec = 1;
        else if (isWord(t, "AND")) prec = 2;
        else if (negated || isWord(t, "LIKE") || isWord(t, "IN") || isWord(t, "BETWEEN") || isWord(t, "IS")) prec = 4;
        else if (t.kind == Tok::Op && (t.text == "=" || t.text == "<>" || t.text == "!=" || t.text == "<" ||
                                       t.text == ">" || t.text == "<=" || t.text == ">=" || t.text == "!<" ||
                                       t.text == "!>"))
            prec = 4;
        else if (t.kind == Tok::Op && (t.text == "+" || t.text == "-" || t.text == "&" || t.text == "|" || t.text == "^"))
            prec = 5;
        else if (t.kind == Tok::Op && (t.text == "*" || t.text == "/" || t.text == "%"))
            prec = 6;
        if (prec < 0 || prec < minPrec) break;
        if (prec == 1 || prec == 2) {
            ++p_;
            E r = expr(prec + 1);
            left.sql = left.sql + (prec == 1 ? " OR " : " AND ") + r.sql;
            left.k = K::Bool;
            continue;
        }
        if (prec == 4) {
            if (negated) ++p_;
            const Token& op = cur();
            ++p_;
            if (op.kind == Tok::Op) {
                E r = expr(5);
                left = compare(left, op.text, r);
            } else if (op.up == "LIKE") {
                const size_t patternAt = p_;
                E r = expr(5);
                // A pattern written as a string literal: the dialect may match it natively.
                const bool literal = p_ == patternAt + 1 && at(patternAt).kind == Tok::String;
                const std::string patternText = literal ? at(patternAt).text : std::string();
                const std::string caseSensitive = d_.collation(Collation::Case);
                bool binary = left.collation == caseSensitive || r.collation == caseSensitive;
                std::string escape;
                if (isWord(cur(), "ESCAPE")) {
                    ++p_;
                    escape = expr(5).sql;
                }
                left.sql = (negated ? "NOT " : "") +
                           d_.like(left.sql, r.sql, escape, binary, literal ? &patternText : nullptr);
                left.k = K::Bool;
            } else if (op.up == "IN") {
                left = inList(left, negated);
            } else if (op.up == "BETWEEN") {
                E lo = expr(5);
                if (!isWord(cur(), "AND")) syntax(cur());
                ++p_;
                E hi = expr(5);
                binaryBeside(lo, left);
                binaryBeside(hi, left);
                binaryBeside(left, lo);
                noteCompared(left, lo);
                noteCompared(lo, left);
                noteCompared(hi, left);
                alignDates({&left, &lo, &hi});
                bool coll = left.k != K::Column && !left.collated && !isNumK(left.k) && !isNumK(lo.k);
                if (left.k == K::Column && (isNumK(lo.k) || isNumK(hi.k)))
                    left.sql = d_.numberComparedColumn(left.sql);
                left.sql = left.sql + (coll ? collateWith(Collation::Text) : "") +
                           (negated ? " NOT BETWEEN " : " BETWEEN ") + lo.sql + " AND " + hi.sql;
                left.k = K::Bool;
            } else {  // IS [NOT] NULL
                bool no = false;
                if (isWord(cur(), "NOT")) { no = true; ++p_; }
                if (!isWord(cur(), "NULL")) syntax(cur());
                ++p_;
                left.sql += no ? " IS NOT NULL" : " IS NULL";
                left.k = K::Bool;
            }
            continue;
        }
        std::string op = t.text;
        ++p_;
        E r = expr(prec + 1);
        E out;
        if (op == "+" && left.binaryLiteral && r.binaryLiteral) {
            // Two binary literals joined: one of both their bytes.
            out.hex = left.hex + r.hex;
            out.binaryLiteral = true;
            out.sql = call("tsql_binary", sqlString(out.hex));
            out.type = "VARBINARY";
            left = out;
            continue;
        }
        binaryAsNumber(left);
        binaryAsNumber(r);
        // A value of a binary type beside a number is that number: its
        // last bytes as an int (a bigint beside a bigint), as CAST reads them.
        // Beside a column (of a type not known here) too, but for '+',
        // which joins bytes with a binary column.
        auto binaryType = [](const E& e) { return e.type.find("BINARY") != std::string::npos; };
        if (binaryType(left) != binaryType(r)) {
            E& b = binaryType(left) ? left : r;
            const E& other = binaryType(left) ? r : left;
            if (isNumK(other.k) || (op != "+" && (other.k == K::Column || other.k == K::Unknown))) {
                const std::string ty = other.type == "BIGINT" ? "BIGINT" : "INT";
                b.sql = call("tsql_cast", b.sql + ", " + sqlString(ty));
                b.k = K::Num;
                b.type = ty;
            }
        }
        if (op == "+") {
            // The operand of higher type precedence decides: text joins
            // text only; with a number on either side the text is read
            // as a number, and the runtime decides what it cannot see.
            if (left.k == K::Text && r.k == K::Text) {
                out.sql = d_.concat(left.sql, r.sql);
                out.k = K::Text;
                // The national type wins; two known single-byte texts stay single-byte.
                if (left.type[0] == 'N' || r.type[0] == 'N') out.type = "NVARCHAR";
                else if (!left.type.empty() && !r.type.empty()) out.type = "VARCHAR";
            } else if (left.k == K::Text || r.k == K::Text) {
                out.sql = call("tsql_add", left.sql + ", " + r.sql);
                out.k = isNumK(left.k) || isNumK(r.k) ? K::Num : K::Unknown;
            } else if (left.k == K::Date && r.k == K::Date) {
                out.sql = call("tsql_add", left.sql + ", " + r.sql);
                out.k = K::Date;
            } else if (left.k == K::Date || r.k == K::Date) {
                // Days added to a date and time, on either side.
                out.sql = d_.addDays(left.sql, r.sql, false, r.k == K::Date);
                out.k = K::Date;
            } else if ((isNumK(left.k) || isNumK(r.k)) && nativeArithmetic(left.k, r.k)) {
                out.sql = "(" + left.sql + " + " + r.sql + ")";
                out.k = K::Num;
            } else {
                out.sql = call("tsql_add", left.sql + ", " + r.sql);
                if (isNumK(left.k) || isNumK(r.k)) out.k = K::Num;
            }
        } else if (op == "-" && left.k == K::Date && r.k != K::Date) {
            out.sql = d_.addDays(left.sql, r.sql, true, false);
            out.k = K::Date;
        } else if (op == "-" && (left.k == K::Date || left.k == K::Unknown || !nativeArithmetic(left.k, r.k))) {
            // A text's number (or a column's, on an engine whose '-' takes
            // no text) is the runtime's to read.
            out.sql = call("tsql_sub", left.sql + ", " + r.sql);
            out.k = left.k == K::Date ? K::Date : left.k == K::Unknown ? K::Unknown : K::Num;
        } else if (op == "^") {
            out.sql = call("tsql_xor", left.sql + ", " + r.sql);
            out.k = K::Num;
        } else {
            const bool divides = op == "/" || op == "%";
            out.sql = "(" + left.sql + " " + op + " " + (divides ? d_.divisor(r.sql) : r.sql) + ")";
            out.k = K::Num;
        }
        // A float on either side makes the number a float (the type of
        // highest precedence among the numbers).
        auto floatType = [](const E& e) { return e.type.rfind("FLOAT", 0) == 0 || e.type == "REAL"; };
        if (out.k == K::Num && (floatType(left) || floatType(r))) out.type = "FLOAT";
        left = out;
    }
    return left;
}

E Translator::inList(E left, bool negated) {
    if (!isOp(cur(), "(")) syntax(cur());
    // The collation that compares the items: a value not compared as a
    // number, before each item noted it as compared (and maybe trimmed it).
    const std::string collate =
        left.k != K::Column && !left.collated && !isNumK(left.k) ? collateWith(Collation::Text) : std::string();
    bool numberItem = false;  // a column among numbers is compared as a number
    E out;
    out.k = K::Bool;
    std::string in = negated ? " NOT IN " : " IN ";
    if (subqueryAt(p_ + 1)) {
        // Against a subquery's column, which brings its own collation: only
        // a value known to be a text takes the text collation (a number
        // given one is refused by an engine that types it).
        out.sql = left.sql + (left.k == K::Text ? collate : std::string()) + in + subquery(false);
        return out;
    }
    size_t close = closeOf(p_);
    if (close == p_ + 1) throw Error("Incorrect syntax near ')'.");
    size_t saved = stop_;
    stop_ = close;
    ++p_;
    std::string items;
    for (;;) {
        E item = expr(0);
        binaryBeside(item, left);
        noteCompared(item, left);
        noteCompared(left, item);
        numberItem = numberItem || isNumK(item.k);
        items += (items.empty() ? "" : ", ") + item.sql;
        if (isOp(cur(), ",")) {
            ++p_;
            if (cur().kind == Tok::End) throw Error("Incorrect syntax near ')'.");
            continue;
        }
        if (cur().kind != Tok::End) syntax(cur());
        break;
    }
    stop_ = saved;
    p_ = close + 1;
    std::string l = left.sql + collate;
    if (left.k == K::Column && numberItem) l = d_.numberComparedColumn(left.sql);
    // A value of no known type among numbers (a scalar subquery, a
    // function) is compared as a number, as `=` compares it: no text
    // collation, which an engine refuses on a number.
    else if (numberItem && (left.k == K::Unknown || left.k == K::Date)) l = call("tsql_num", left.sql);
    out.sql = l + in + "(" + items + ")";
    return out;
}

E Translator::unary() {
    const Token& t = cur();
    if (t.kind == Tok::Op && (t.text == "-" || t.text == "+" || t.text == "~")) {
        ++p_;
        E x = unary();
        binaryAsNumber(x);
        E out;
        if (t.text == "+") return x;
        out.sql = t.text + (x.sql[0] == '-' ? " " : "") + x.sql;
        out.k = K::Num;
        if (t.text == "-") out.type = x.type;
        return out;
    }
    E e = primary();
    while (isWord(cur(), "COLLATE")) {
        ++p_;
        if (cur().kind != Tok::Ident && cur().kind != Tok::QIdent) syntax(cur());
        e.collation = collationFor(cur().text);
        e.sql = "(" + e.sql + " COLLATE " + e.collation + ")";
        e.collated = true;
        ++p_;
    }
    return e;
}

std::vector<E> Translator::args(size_t close) {
    std::vector<E> a;
    size_t saved = stop_;
    stop_ = close;
    while (cur().kind != Tok::End) {
        if (isOp(cur(), "*")) {
            ++p_;
            E s;
            s.sql = "*";
            a.push_back(s);
        } else if (isWord(cur(), "DISTINCT")) {
            ++p_;
            E s = expr(0);
            s.sql = "DISTINCT " + s.sql;
            a.push_back(s);
        } else {
            a.push_back(expr(0));
        }
        if (isOp(cur(), ",")) {
            ++p_;
            if (cur().kind == Tok::End) syntax(at(close));
            continue;
        }
        if (cur().kind != Tok::End) syntax(cur());
    }
    stop_ = saved;
    p_ = close + 1;
    return a;
}

std::string Translator::joinArgs(const std::vector<E>& a, size_t from) {
    std::string s;
    for (size_t i = from; i < a.size(); ++i) s += (i > from ? ", " : "") + a[i].sql;
    return s;
}

E Translator::primary() {
    const Token& t = cur();
    E e;
    switch (t.kind) {
    case Tok::Number:
        ++p_;
        e.sql = t.text;
        e.k = K::Num;
        if (t.text.find_first_of("eE") != std::string::npos) {
            e.type = "FLOAT";
        } else if (t.text.find('.') != std::string::npos) {
            // A decimal literal is numeric(p, s) of its own digits.
            size_t dot = t.text.find('.');
            size_t intDigits = t.text.find_first_not_of('0') < dot ? dot - t.text.find_first_not_of('0') : 0;
            size_t scale = t.text.size() - dot - 1;
            size_t precision = std::max<size_t>(intDigits + scale, 1);
            e.type = "NUMERIC(" + std::to_string(precision) + "," + std::to_string(scale) + ")";
        } else {
            e.type = "INT";
        }
        return e;
    case Tok::Hex: {
        ++p_;
        // Its bytes; an odd count of digits starts with a zero digit.
        e.hex = (t.text.size() % 2 ? "0" : "") + t.text;
        e.binaryLiteral = true;
        e.sql = call("tsql_binary", sqlString(e.hex));
        e.type = "VARBINARY";
        return e;
    }
    case Tok::String:
        ++p_;
        e.sql = sqlString(t.text);
        e.k = K::Text;
        e.type = t.up == "N" ? "NVARCHAR" : "VARCHAR";
        return e;
    case Tok::Var: {
        ++p_;
        e.bound = varKey(t.up);
        e.sql = d_.variable(e.bound);
        e.var = true;
        if (varTypes_) {
            auto it = varTypes_->find(varKey(t.up));
            if (it != varTypes_->end()) {
                e.k = kindOfType(it->second);
                e.type = it->second;
                // A number, and bytes (which an engine would otherwise
                // take for a text where a function has both forms).
                if (e.k == K::Num || it->second.find("BINARY") != std::string::npos)
                    e.sql = d_.typedVariable(e.bound, detail::castStorage(it->second));
            }
        }
        return e;
    }
    case Tok::SysVar: {
        ++p_;
        // The layer's own values are whole numbers (or NULL): typed as such
        // where the engine would otherwise take an untyped parameter as text.
        if (t.up == "ROWCOUNT" || t.up == "FETCH_STATUS" || t.up == "TRANCOUNT" || t.up == "ERROR") {
            e.sql = d_.typedVariable("tsql_" + lower(t.up), krdb::engine::Dialect::Storage::Integer);
            e.k = K::Num;
            return e;
        }
        if (t.up == "IDENTITY") {
            e.sql = d_.typedVariable("tsql_identity", krdb::engine::Dialect::Storage::Integer);
            e.k = K::Num;
            return e;
        }
        throw Error("The system variable @@" + t.up + " is not supported.");
    }
    case Tok::Temp:
    case Tok::QIdent:
    case Tok::Ident:
        return name();
    case Tok::Op:
        if (t.text == "(") {
            if (subqueryAt(p_ + 1)) {
                bool binary = false;
                e.sql = subquery(true, &binary);
                if (binary) e.type = "VARBINARY";
                return e;
            }
            size_t close = closeOf(p_);
            if (close == p_ + 1) syntax(at(close));
            std::vector<E> a = (++p_, args(close));
            if (a.size() == 1) {
                e = a[0];
                e.sql = "(" + e.sql + ")";
                return e;
            }
            e.sql = "(" + joinArgs(a) + ")";
            return e;
        }
        syntax(t);
    default:
        syntax(t);
    }
}

E Translator::name() {
    const Token& t = cur();
    E e;
    if (t.kind == Tok::Ident) {
        if (t.up == "NULL") { ++p_; e.sql = "NULL"; e.k = K::Null; return e; }
        if (t.up == "CASE") return caseExpr();
        if (t.up == "EXISTS") {
            ++p_;
            if (!isOp(cur(), "(") || !subqueryAt(p_ + 1)) syntax(cur());
            e.sql = "EXISTS " + subquery(false);
            e.k = K::Bool;
            return e;
        }
        if (t.up == "CURRENT_TIMESTAMP") { ++p_; e.sql = call("tsql_getdate", ""); e.k = K::Date; return e; }
        if (isClauseWord(t) && !((t.up == "LEFT" || t.up == "RIGHT") && isOp(at(p_ + 1), "(")))
            syntax(t);
    }
    // Dotted name: [db.][schema.]object[.column] or a function call.
    std::vector<const Token*> parts;
    for (;;) {
        const Token& x = cur();
        if (x.kind == Tok::Ident || x.kind == Tok::QIdent || x.kind == Tok::Temp) {
            parts.push_back(&x);
            ++p_;
        } else if (isOp(x, "*") && !parts.empty()) {
            parts.push_back(&x);
            ++p_;
            break;
        } else {
            syntax(x);
        }
        if (!isOp(cur(), ".")) break;
        ++p_;
        while (isOp(cur(), ".")) ++p_;  // db..table
    }
    if (isOp(cur(), "(") && parts.back()->kind != Tok::Temp && !isOp(*parts.back(), "*") && !hintGroupAt(p_)) {
        return function(parts.back()->text, parts.size() > 1);
    }
    if (inOutput_ && parts.size() == 2 && deletedQual_.empty() && parts[0]->up != "INSERTED" &&
        parts[0]->up != "DELETED") {
        if (!updateOthers_ || isOp(*parts[1], "*"))
            throw Error("OUTPUT of another table's " + std::string(updateOthers_ ? "columns by *" : "column") + " (" +
                        parts[0]->text + ") is not supported here; name its columns in UPDATE or DELETE ... FROM.");
        auto name = [this](const Token& x) { return nameAsWritten(d_, x); };
        std::string col = "tsql_o" + std::to_string(updateOthers_->size());
        updateOthers_->push_back(name(*parts[0]) + "." + name(*parts[1]));
        e.sql = "(SELECT " + col + " FROM " + d_.tempTable("tsql_source_") + " WHERE tsql_rid_ = " + updateRowid_ + ")";
        e.k = K::Column;
        e.colName = parts[1]->text;
        return e;
    }
    if (inOutput_ && parts.size() == 2 && (parts[0]->up == "INSERTED" || parts[0]->up == "DELETED")) {
        if (parts[0]->up == "DELETED" && !deletedRowid_.empty()) {
            if (isOp(*parts[1], "*")) throw Error("OUTPUT deleted.* in UPDATE is not supported; name the columns.");
            const Token& c = *parts[1];
            e.sql = "(SELECT " + nameAsWritten(d_, c) +
                    " FROM " + d_.tempTable("tsql_deleted_") + " WHERE tsql_rid_ = " + deletedRowid_ + " " +
                    d_.rowLimit("1") + ")";  // a row the join met twice is kept twice, alike
            e.k = K::Column;
            return e;
        }
        if (parts[0]->up == "DELETED" && !deletedQual_.empty()) {
            const Token& c = *parts[1];
            e.sql = deletedQual_ + "." +
                    nameAsWritten(d_, c);
            e.k = K::Column;
            if (!isOp(c, "*")) e.colName = c.text;
            return e;
        }
        parts.erase(parts.begin());
    }
    // A column reference keeps at most table.column: schema parts go.
    if (parts.size() > 2) parts.erase(parts.begin(), parts.end() - 2);
    std::string s;
    for (size_t i = 0; i < parts.size(); ++i) {
        const Token& x = *parts[i];
        if (i) s += ".";
        if (x.kind == Tok::Ident || x.kind == Tok::Op) s += x.text;
        else if (x.kind == Tok::QIdent) s += d_.batchColumnName(x.text);
        else s += quoteIdent(x.text);
    }
    e.sql = s;
    e.k = K::Column;
    if (!isOp(*parts.back(), "*")) {
        e.colName = parts.back()->text;
        if (parts.size() > 1) {
            e.colTable = parts[parts.size() - 2]->text;
            for (auto& c : e.colTable) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    return e;
}

E Translator::caseExpr() {
    ++p_;
    std::string head = "CASE";
    if (!isWord(cur(), "WHEN")) head += " " + expr(0).sql;
    std::vector<std::string> whens;
    std::vector<E> results;
    while (isWord(cur(), "WHEN")) {
        ++p_;
        whens.push_back(expr(0).sql);
        if (!isWord(cur(), "THEN")) syntax(cur());
        ++p_;
        results.push_back(expr(0));
    }
    bool hasElse = false;
    if (isWord(cur(), "ELSE")) {
        ++p_;
        results.push_back(expr(0));
        hasElse = true;
    }
    if (!isWord(cur(), "END")) syntax(cur());
    ++p_;
    return caseOf(head, whens, results, hasElse);
}

E Translator::caseOf(const std::string& head, const std::vector<std::string>& whens, std::vector<E>& results,
                     bool hasElse) {
    // The result takes the type of highest precedence among the results:
    // beside a datetime, a date is that day's midnight as a datetime.
    std::string dateTime;
    for (const E& r : results)
        if (r.k == K::Date && !r.type.empty() && r.type != "DATE" && r.type.rfind("TIME", 0) != 0) dateTime = r.type;
    if (!dateTime.empty())
        for (E& r : results)
            if (r.type == "DATE") {
                r.sql = call("tsql_cast", r.sql + ", " + sqlString(dateTime));
                r.type = dateTime;
            }
    bool anyText = false, allNum = true;
    std::string s = head;
    for (size_t i = 0; i < results.size(); ++i) {
        const E& r = results[i];
        const bool isElse = hasElse && i + 1 == results.size();
        anyText = anyText || r.k == K::Text;
        allNum = allNum && (isNumK(r.k) || (isElse && r.k == K::Null));
        s += isElse ? " ELSE " + r.sql : " WHEN " + whens[i] + " THEN " + r.sql;
    }
    E e;
    e.sql = s + " END";
    e.k = anyText ? K::Text : allNum ? K::Num : K::Unknown;
    if (!dateTime.empty()) {
        e.k = K::Date;
        e.type = dateTime;
    }
    return e;
}

}  // namespace translator

}  // namespace detail
}  // namespace tsql
