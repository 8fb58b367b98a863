// dbo. calls taken out of a statement's text; see HoistedCalls.h.
#include "db/tsql/HoistedCalls.h"

#include "db/tsql/ExpressionScanner.h"
#include "db/tsql/LruCache.h"

namespace tsql {
namespace batch {

namespace {
// Past a quoted text or name starting at i (its doubled quotes inside).
size_t pastQuoted(const std::string& s, size_t i) {
    const char q = s[i];
    for (++i; i < s.size(); ++i) {
        if (s[i] != q) continue;
        if (i + 1 < s.size() && s[i + 1] == q) {
            ++i;
            continue;
        }
        return i + 1;
    }
    return s.size();
}

// The position after the parenthesis that closes the one opened at open,
// or npos.
size_t pastClose(const std::string& s, size_t open) {
    int depth = 0;
    for (size_t i = open; i < s.size();) {
        const char c = s[i];
        if (c == '\'' || c == '"') {
            i = pastQuoted(s, i);
            continue;
        }
        if (c == '(') ++depth;
        if (c == ')' && --depth == 0) return i + 1;
        ++i;
    }
    return std::string::npos;
}

std::shared_ptr<const HoistedCalls> hoist(const std::string& sql, const krdb::engine::Dialect& dialect) {
    const Spelling sp(dialect);
    auto out = std::make_shared<HoistedCalls>();
    size_t copied = 0;
    for (size_t i = 0; i < sql.size();) {
        if (sql.compare(i, sp.dboOpen.size(), sp.dboOpen) != 0) {
            // A quoted text or name is skipped whole: a call's spelling in it is no call.
            if (sql[i] == '\'' || sql[i] == '"') i = pastQuoted(sql, i);
            else ++i;
            continue;
        }
        // The call's name ends at its quote; its arguments' parenthesis follows.
        const size_t nameEnd = pastQuoted(sql, i + sp.dboOpen.size() - 1);
        const size_t open = sp.dboNameIsArgument ? i + sp.dboOpen.size() - 2 : nameEnd;
        const size_t end = open < sql.size() && sql[open] == '(' ? pastClose(sql, open) : std::string::npos;
        if (end == std::string::npos) break;
        std::unique_ptr<ValueExpression> call = ValueExpression::compileCall(sql.substr(i, end - i), dialect);
        if (!call) {
            i = nameEnd;  // over columns: stays, and a call among its arguments may go
            continue;
        }
        out->sql.append(sql, copied, i - copied);
        out->calls.push_back(std::move(call));
        out->sql += dialect.variable(kHoistPrefix + std::to_string(out->calls.size()));
        copied = i = end;
    }
    if (out->calls.empty()) return nullptr;
    out->sql.append(sql, copied, std::string::npos);
    return out;
}
}  // namespace

std::shared_ptr<const HoistedCalls> hoistCalls(const std::string& sql, const krdb::engine::Dialect& dialect) {
    if (dialect.callsHostFunctions()) return nullptr;
    // What a text holds is worked out once; a text without a call is kept too.
    static detail::LruCache<std::shared_ptr<const HoistedCalls>> cache(4096);
    if (auto kept = cache.get(sql)) return *kept;
    std::shared_ptr<const HoistedCalls> h = sql.find(Spelling(dialect).dboOpen) == std::string::npos ? nullptr : hoist(sql, dialect);
    cache.put(sql, std::make_shared<const std::shared_ptr<const HoistedCalls>>(h));
    return h;
}

}  // namespace batch
}  // namespace tsql
