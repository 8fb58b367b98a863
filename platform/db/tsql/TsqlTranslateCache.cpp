// The public translate functions: one fragment or statement at a time. The
// translations for the process's engine are kept by their text (one engine
// per process, chosen once, so the text alone is the key); another
// dialect's are made anew each time.
#include "db/tsql/LruCache.h"
#include "db/tsql/Tsql.h"
#include "db/tsql/TsqlTranslate.h"

namespace tsql {

using namespace detail;

namespace {

LruCache<std::string>& fragmentCache() {
    static LruCache<std::string> c(4096);
    return c;
}

LruCache<std::string>& statementCache() {
    static LruCache<std::string> c(2048);
    return c;
}

std::string fragmentFor(const std::string& text, const Dialect& dialect) {
    std::vector<Token> toks = lex(text);
    return translateFragmentRange(toks, 0, toks.size() - 1, nullptr, &dialect);
}

std::string statementFor(const std::string& text, const Dialect& dialect) {
    std::vector<Token> toks = lex(text);
    size_t e = toks.size() - 1;
    while (e > 0 && isOp(toks[e - 1], ";")) --e;
    Translation tr = translateRange(toks, 0, e, nullptr, &dialect);
    bool createNeedsRunner = !tr.castColumns.empty() || dialect.declaresIdentity(tr.sql);
    if (!tr.assign.empty() || !tr.intoTable.empty() || !tr.outputInto.empty() || !tr.before.empty() ||
        createNeedsRunner || !tr.truncatedTable.empty())
        throw Error("Variable assignment, SELECT ... INTO, OUTPUT ... INTO, OUTPUT deleted. in UPDATE, TRUNCATE TABLE "
                    "and CREATE TABLE with identity, date or char columns need runBatch.");
    return tr.sql;
}

}  // namespace

std::string translateFragment(const std::string& text) {
    if (auto c = fragmentCache().get(text)) return *c;
    auto s = std::make_shared<std::string>(fragmentFor(text, processDialect()));
    fragmentCache().put(text, s);
    return *s;
}

std::string translateFragment(const std::string& text, const krdb::engine::Dialect& dialect) {
    return fragmentFor(text, dialect);
}

std::string translateSetList(const std::string& text) {
    std::vector<Token> toks = lex(text);
    return translateSetListRange(toks, 0, toks.size() - 1, nullptr, &processDialect());
}

std::string translateStatement(const std::string& text) {
    if (auto c = statementCache().get(text)) return *c;
    auto s = std::make_shared<std::string>(statementFor(text, processDialect()));
    statementCache().put(text, s);
    return *s;
}

std::string translateStatement(const std::string& text, const krdb::engine::Dialect& dialect) {
    return statementFor(text, dialect);
}

}  // namespace tsql
