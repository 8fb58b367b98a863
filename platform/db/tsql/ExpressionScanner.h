// Reading a translated scalar SELECT for the expressions the batch runner
// evaluates without a statement (IntegerExpression, ValueExpression): the
// same words, operators, whole numbers and variables, read alike by both.
// Anything it does not read as the engine would is refused (false), and the
// text is then left to the engine. The texts that differ between engines
// (a variable, the layer's helpers, a dbo. call) are read as the dialect
// writes them (Spelling).
#pragma once
#include "db/tsql/dialect/Dialect.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace tsql {
namespace batch {

// How a dialect writes what the scanners read, asked of it once per text
// compiled: a variable's opening ("@", ":"), the helpers' names
// ("tsql_cast", "tsql.cast"), the engine's own rtrim, and a dbo. call: what opens it up to the
// function's name, the quote that ends the name, and whether the arguments
// follow the name as further arguments ("tsql_call('f', ...)") or in
// parentheses of their own ("dbo."f"(...)").
struct Spelling {
    std::string variable;
    std::string cast, len, like, replace, ifnull, rtrim, objectId, checksum;
    std::string dboOpen;
    char dboQuote = '\'';
    bool dboNameIsArgument = true;
    // LIKE's ranges read by character codes (Dialect::likeRangesByCode).
    bool likeByCode = false;
    // The dialect itself, for what is asked of it by name (a collation's order).
    const krdb::engine::Dialect& dialect;

    explicit Spelling(const krdb::engine::Dialect& d) : dialect(d) {
        const std::string v = d.variable("x");
        variable = v.substr(0, v.size() - 1);
        cast = name(d, "tsql_cast");
        len = name(d, "tsql_len");
        like = name(d, "tsql_like");
        replace = name(d, "tsql_replace");
        ifnull = name(d, "ifnull");
        rtrim = name(d, "rtrim");
        objectId = name(d, "tsql_object_id");
        checksum = name(d, "tsql_checksum");
        likeByCode = d.likeRangesByCode();
        const std::string call = d.dboCall("\x01", "");
        const size_t at = call.find('\x01');
        dboOpen = call.substr(0, at);
        dboQuote = at > 0 ? call[at - 1] : '\'';
        dboNameIsArgument = call.compare(at + 2, std::string::npos, ")") == 0;
    }

private:
    // A helper's name as the dialect calls it: its call without arguments, less "()".
    static std::string name(const krdb::engine::Dialect& d, const char* helper) {
        const std::string c = d.call(helper, "");
        return c.size() > 2 ? c.substr(0, c.size() - 2) : c;
    }
};

class ExpressionScanner {
protected:
    ExpressionScanner(const std::string& sql, const Spelling& spelling) : s_(sql), sp_(spelling) {}

    // Whether a variable opens at the current position (blanks skipped).
    bool atVariable() {
        skipBlanks();
        return s_.compare(p_, sp_.variable.size(), sp_.variable) == 0 && p_ + sp_.variable.size() < s_.size() &&
               isNameChar(s_[p_ + sp_.variable.size()]);
    }

    void skipBlanks() {
        while (p_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[p_]))) ++p_;
    }

    static bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

    // A keyword or function name, case-blind, not followed by a name character.
    bool word(const char* w) {
        skipBlanks();
        size_t n = std::strlen(w);
        if (s_.size() - p_ < n || strncasecmp(s_.c_str() + p_, w, n) != 0) return false;
        if (p_ + n < s_.size() && isNameChar(s_[p_ + n])) return false;
        p_ += n;
        return true;
    }

    bool op(const char* o) {
        skipBlanks();
        size_t n = std::strlen(o);
        if (s_.compare(p_, n, o) != 0) return false;
        p_ += n;
        return true;
    }

    // A whole number SQLite reads as an integer, optionally negated.
    bool wholeNumber(int64_t& v) {
        skipBlanks();
        bool negative = op("-");
        skipBlanks();
        if (p_ >= s_.size() || !std::isdigit(static_cast<unsigned char>(s_[p_]))) return false;
        uint64_t x = 0;
        while (p_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p_]))) {
            if (x > (static_cast<uint64_t>(INT64_MAX) - 9) / 10) return false;  // SQLite would read a real
            x = x * 10 + static_cast<uint64_t>(s_[p_++] - '0');
        }
        if (p_ < s_.size() && (isNameChar(s_[p_]) || s_[p_] == '.')) return false;  // 1.5, 1e3, 0x10
        v = negative ? -static_cast<int64_t>(x) : static_cast<int64_t>(x);
        return true;
    }

    // At a variable (atVariable): its index in vars, keyed as the runner
    // keys it (lower case, without its opening), added when it is new.
    bool variable(std::vector<std::string>& vars, size_t& index) {
        size_t b = p_ += sp_.variable.size();
        while (p_ < s_.size() && isNameChar(s_[p_])) ++p_;
        if (p_ == b) return false;
        std::string key = s_.substr(b, p_ - b);
        // A type the dialect gives a typed variable (Dialect::typedVariable):
        // the runner's value has the declared type already.
        if (s_.compare(p_, 2, "::") == 0 && p_ + 2 < s_.size() && isNameChar(s_[p_ + 2])) {
            p_ += 2;
            while (p_ < s_.size() && isNameChar(s_[p_])) ++p_;
        }
        for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        index = 0;
        while (index < vars.size() && vars[index] != key) ++index;
        if (index == vars.size()) vars.push_back(key);
        return true;
    }

    // A comparison operator: '=', '!' (<> or !=), '<', 'l' (<=), '>', 'g'
    // (>=), or 0 when none follows.
    char comparison() {
        static const struct {
            const char* text;
            char cmp;
        } ops[] = {{"<>", '!'}, {"!=", '!'}, {"<=", 'l'}, {">=", 'g'}, {"==", '='},
                   {"=", '='},  {"<", '<'},  {">", '>'}};
        for (const auto& o : ops)
            if (op(o.text)) return o.cmp;
        return 0;
    }

    // After one comparison: a second one (a = b = c) is SQLite's reading to give.
    bool comparisonFollows() {
        skipBlanks();
        return p_ < s_.size() && std::strchr("<>=!", s_[p_]) != nullptr;
    }

    const std::string& s_;
    const Spelling& sp_;
    size_t p_ = 0;
};

}  // namespace batch
}  // namespace tsql
