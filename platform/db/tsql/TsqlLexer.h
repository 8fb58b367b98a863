// Tokens of the server's SQL dialect, shared by the translator, the batch
// runner, the literal lifting and (leniently) the masking of secrets in
// logged SQL texts.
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
    Temp,    // #name or ##name; text holds it with the '#', ASCII in lower case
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
    size_t end = 0;  // offset just past the token in the source text
};

enum class LexMode {
    Strict,   // what the server refuses throws tsql::Error
    Lenient,  // never throws: for texts that are only looked at (the log)
};

// Splits T-SQL text into tokens, dropping blanks and comments, and ends the
// list with an End token. "! =" with blanks between is one "!=" token, as the
// server reads it.
// Strict: throws tsql::Error on an unterminated string, identifier or
// comment and on a character the dialect does not know.
// Lenient: an unterminated string, identifier or comment runs to the end of
// the text; an unknown character, a lone '!' or '@' is an Op token of its
// own; "==" and "||" (other dialects' operators) are one Op token each.
std::vector<Token> lex(const std::string& text, LexMode mode = LexMode::Strict);

bool isWord(const Token& t, const char* upperWord);
bool isOp(const Token& t, const char* op);

}  // namespace detail
}  // namespace tsql
