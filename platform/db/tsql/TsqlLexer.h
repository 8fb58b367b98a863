// Tokens of the server's SQL dialect, shared by the translator and the batch
// runner. Internal to the T-SQL layer.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace tsql {
namespace detail {

enum class Tok {
    Ident,   // bare word (keywords included); up holds it upper-cased
    QIdent,  // [bracketed] or "quoted" identifier; text holds the bare name
    Var,     // @name; up holds the upper-cased name without '@'
    SysVar,  // @@name; up holds the upper-cased name without '@@'
    Temp,    // #name or ##name; text holds it with the '#'
    Number,  // 12, 1.5, 1e3
    Hex,     // 0x1F; text holds the digits without 0x
    String,  // 'x' or N'x'; text holds the value, quotes undoubled; up is "N" for N'x'
    Op,      // operator or punctuation
    End
};

struct Token {
    Tok kind = Tok::End;
    std::string text;
    std::string up;
    size_t pos = 0;  // offset in the source text
};

// Splits T-SQL text into tokens, dropping blanks and comments. "! =" with
// blanks between is one "!=" token, as the server reads it.
// Throws tsql::Error on an unterminated string, identifier or comment.
std::vector<Token> lex(const std::string& text);

bool isWord(const Token& t, const char* upperWord);
bool isOp(const Token& t, const char* op);

}  // namespace detail
}  // namespace tsql
