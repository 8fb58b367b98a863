// What the batch compiler's files share: the parser of a batch or body into
// the statement tree. TsqlParser.cpp holds how it finds a statement's
// extent and its pieces and which statement a word begins, with the
// simple ones; TsqlParserStatements.cpp the statements with a grammar of
// their own.
#pragma once

#include "db/tsql/TsqlProgram.h"
#include "db/tsql/TsqlValue.h"

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace tsql {
namespace batch {

// Whether a word begins a statement (and so ends the one before it).
bool isStartWord(const Token& t);

class Parser {
public:
    Parser(std::vector<Token> toks, const std::vector<Token>* paramToks, const std::string& src)
        : t_(std::move(toks)), src_(src) {
        if (paramToks) collectTypes(*paramToks);
        collectTypes(t_);
    }

    std::unique_ptr<Node> parseAll();

    std::vector<Token>& tokens() { return t_; }

    // Number tokens (by index) that are the run's values: a SET whose whole
    // value is one of them takes it from the run (Node::literal).
    void liftLiterals(std::unordered_map<size_t, int> lifted) { lifted_ = std::move(lifted); }
    // How many of them a SET took: all of them, or the program is not one
    // for other values.
    size_t claimedLiterals() const { return claimed_; }

private:
    std::unordered_map<size_t, int> lifted_;
    size_t claimed_ = 0;

    std::vector<Token> t_;
    std::string src_;
    size_t p_ = 0;
    VarTypes vt_;

    void collectTypes(const std::vector<Token>& t);

    const Token& cur() const { return t_[p_]; }
    const Token& at(size_t i) const { return t_[std::min(i, t_.size() - 1)]; }

    [[noreturn]] void syntax(const Token& t) const;
    size_t stmtEnd(size_t b, bool condition = false) const;
    std::string condSql(size_t b, size_t e);
    size_t itemEnd(size_t i, size_t e) const;
    std::string valueSql(size_t b, size_t e);
    // Whether tokens [b, e) are a value known to be of a character type
    // without N: a literal '...', a varchar, char or text variable.
    bool varcharValue(size_t b, size_t e) const;
    std::string typeAt(size_t& i, size_t e);
    std::unique_ptr<Node> statement();
    void simple(Node& n, const std::string& w, size_t b, size_t e);
    void createFunction(Node& n);
    void createProcedure(Node& n, size_t i);
    void followChanges(Node& n, size_t b, size_t e);
    void declare(Node& n, size_t b, size_t e);
    void set(Node& n, size_t b, size_t e);
    void throwStatement(Node& n, size_t b, size_t e);
    void raiserror(Node& n, size_t b, size_t e);
    std::string transactionName(size_t& i);
    void tranName(Node& n);
    bool isSaveTran(size_t i) const;
    void tryCatch(Node& n);
    std::unique_ptr<Node> blockUntil(const char* word);
    int lineOf(const Token& t);
    int line_ = 1;
    size_t lineAt_ = 0;
    int catchDepth_ = 0;

    void exec(Node& n, size_t b, size_t e);
    void fetch(Node& n, size_t b, size_t e);
    void merge(Node& n, size_t b, size_t e);
    static void mergeClausesAllowed(const std::vector<Node::When>& whens);
};

}  // namespace batch
}  // namespace tsql
