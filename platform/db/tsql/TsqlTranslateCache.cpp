// The public translate functions: one fragment or statement at a time,
// each translation kept by its text.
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

}  // namespace

std::string translateFragment(const std::string& text) {
    if (auto c = fragmentCache().get(text)) return *c;
    std::vector<Token> toks = lex(text);
    auto s = std::make_shared<std::string>(translateFragmentRange(toks, 0, toks.size() - 1));
    fragmentCache().put(text, s);
    return *s;
}

std::string translateStatement(const std::string& text) {
    if (auto c = statementCache().get(text)) return *c;
    std::vector<Token> toks = lex(text);
    size_t e = toks.size() - 1;
    while (e > 0 && isOp(toks[e - 1], ";")) --e;
    Translation tr = translateRange(toks, 0, e);
    bool createNeedsRunner = !tr.castColumns.empty() || tr.sql.find("tsql_identity_next") != std::string::npos;
    if (!tr.assign.empty() || !tr.intoTable.empty() || !tr.outputInto.empty() || !tr.before.empty() ||
        createNeedsRunner || !tr.truncatedTable.empty())
        throw Error("Variable assignment, SELECT ... INTO, OUTPUT ... INTO, OUTPUT deleted. in UPDATE, TRUNCATE TABLE "
                    "and CREATE TABLE with identity, date or char columns need runBatch.");
    auto s = std::make_shared<std::string>(tr.sql);
    statementCache().put(text, s);
    return *s;
}

}  // namespace tsql
