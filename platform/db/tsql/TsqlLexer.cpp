/*
 * Turns SQL text into a flat list of tokens in one left-to-right pass. At each position the first
 * branch that recognises the current byte, sometimes with a look at what follows, reads a whole
 * token or comment and moves the shared index past it. Because the first match wins, the order of
 * the branches is part of the grammar. The mode changes only what happens on malformed or foreign
 * input: throw, or carry on with some token. Callers then test the resulting tokens with the two
 * small predicates instead of comparing raw text.
 */
#include "db/tsql/TsqlLexer.h"

#include "db/tsql/Tsql.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace tsql {
namespace detail {

namespace {

// Bytes from 0x80 up count as letters, so a UTF-8 name is never split inside a character.
bool identStart(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
bool identChar(unsigned char c) {
    return std::isalnum(c) || c == '_' || c == '$' || c == '#' || c == '@' || c >= 0x80;
}

std::string upper(const std::string& s) {
    std::string u = s;
    for (auto& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

}  // namespace

// Only bare words match, so [select] or "select" is never taken for a keyword. The comparison is
// exact: upperWord must be given in upper case.
bool isWord(const Token& t, const char* upperWord) {
    return t.kind == Tok::Ident && t.up == upperWord;
}

// The kind is checked too, because a string literal '=' has the same text as the operator.
bool isOp(const Token& t, const char* op) { return t.kind == Tok::Op && t.text == op; }

std::vector<Token> lex(const std::string& s, LexMode mode) {
    const bool lenient = mode == LexMode::Lenient;
    std::vector<Token> out;
    size_t i = 0;
    const size_t n = s.size();
    // Room for the tokens of a short text (a condition, an ordering) at once,
    // instead of growing one token at a time; longer texts grow from there.
    out.reserve(std::min<size_t>(n / 3 + 2, 64));
    // The token's end is taken from i at the time of the call, so a branch must move i past the
    // token before it pushes; only the start is passed in.
    auto push = [&](Tok k, std::string text, size_t pos, std::string up = std::string()) {
        Token t;
        t.kind = k;
        t.text = std::move(text);
        t.up = std::move(up);
        t.pos = pos;
        t.end = i;
        out.push_back(std::move(t));
    };
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (std::isspace(c)) { ++i; continue; }
        if (c == '-' && i + 1 < n && s[i + 1] == '-') {
            while (i < n && s[i] != '\n') ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            size_t e = s.find("*/", i + 2);
            if (e == std::string::npos && !lenient) throw Error("Missing end comment mark '*/'.");
            i = e == std::string::npos ? n : e + 2;
            continue;
        }
        size_t start = i;
        // The N counts as a prefix only directly before the quote; in N 'x' it becomes a word of
        // its own. This has to be tested before the identifier branch, which would otherwise take
        // the N.
        bool national = (c == 'N' || c == 'n') && i + 1 < n && s[i + 1] == '\'';
        if (c == '\'' || national) {
            if (national) ++i;
            ++i;
            std::string v;
            for (;;) {
                if (i >= n) {
                    if (lenient) break;
                    throw Error("Unclosed quotation mark after the character string '" + v + "'.");
                }
                if (s[i] == '\'') {
                    // A doubled quote stands for one and does not end the literal: 'it''s' gives
                    // the text it's.
                    if (i + 1 < n && s[i + 1] == '\'') { v += '\''; i += 2; continue; }
                    ++i;
                    break;
                }
                v += s[i++];
            }
            push(Tok::String, std::move(v), start, national ? "N" : "");
            continue;
        }
        if (c == '[') {
            std::string v;
            ++i;
            for (;;) {
                if (i >= n) {
                    if (lenient) break;
                    throw Error("Unclosed bracketed identifier near '" + v + "'.");
                }
                if (s[i] == ']') {
                    if (i + 1 < n && s[i + 1] == ']') { v += ']'; i += 2; continue; }
                    ++i;
                    break;
                }
                v += s[i++];
            }
            // v is copied, not moved, because upper(v) reads it in the same call and the order in
            // which arguments are evaluated is not fixed.
            push(Tok::QIdent, v, start, upper(v));
            continue;
        }
        if (c == '"') {
            std::string v;
            ++i;
            for (;;) {
                if (i >= n) {
                    if (lenient) break;
                    throw Error("Unclosed quoted identifier near '" + v + "'.");
                }
                if (s[i] == '"') {
                    if (i + 1 < n && s[i + 1] == '"') { v += '"'; i += 2; continue; }
                    ++i;
                    break;
                }
                v += s[i++];
            }
            push(Tok::QIdent, v, start, upper(v));
            continue;
        }
        // Comes before the number branch, which would read 0x1F as the number 0 followed by the
        // word x1F.
        if (c == '0' && i + 1 < n && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
            i += 2;
            size_t b = i;
            while (i < n && std::isxdigit(static_cast<unsigned char>(s[i]))) ++i;
            push(Tok::Hex, s.substr(b, i - b), start);
            continue;
        }
        // A sign is not part of the number: -1 is an operator and a number. A point may lead or
        // trail, as in .5 or 1.
        if (std::isdigit(c) || (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
            while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
            if (i < n && s[i] == '.') {
                ++i;
                while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
            }
            if (i < n && (s[i] == 'e' || s[i] == 'E')) {
                // Looks ahead with j and commits to the exponent only once a digit is found. 1e+5
                // is one number, while 1e+ gives the number 1, the word e and the operator +.
                size_t j = i + 1;
                if (j < n && (s[j] == '+' || s[j] == '-')) ++j;
                if (j < n && std::isdigit(static_cast<unsigned char>(s[j]))) {
                    i = j;
                    while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
                }
            }
            push(Tok::Number, s.substr(start, i - start), start);
            continue;
        }
        if (c == '@') {
            bool sys = i + 1 < n && s[i + 1] == '@';
            i += sys ? 2 : 1;
            size_t b = i;
            while (i < n && identChar(static_cast<unsigned char>(s[i]))) ++i;
            if (i == b && lenient) {
                push(Tok::Op, s.substr(start, i - start), start);
                continue;
            }
            if (i == b) throw Error("Incorrect syntax near '@'.");
            std::string name = s.substr(b, i - b);
            // The text keeps the @ or @@ as written; only the upper-cased name drops it.
            push(sys ? Tok::SysVar : Tok::Var, s.substr(start, i - start), start, upper(name));
            continue;
        }
        if (c == '#') {
            while (i < n && s[i] == '#') ++i;
            while (i < n && identChar(static_cast<unsigned char>(s[i]))) ++i;
            // A #temp table's name is case-blind, as the server's are: one
            // spelling (ASCII folded to lower case) for every engine's
            // catalogue, whichever case a batch writes it in.
            std::string v = s.substr(start, i - start);
            for (char& ch : v)
                if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
            push(Tok::Temp, v, start, upper(v));
            continue;
        }
        if (identStart(c)) {
            while (i < n && identChar(static_cast<unsigned char>(s[i]))) ++i;
            std::string v = s.substr(start, i - start);
            push(Tok::Ident, v, start, upper(v));
            continue;
        }
        // Operators. The server accepts blanks between '!' and '=', '<' and
        // '>' and so on in comparison operators; so do we.
        auto nextNonBlank = [&](size_t j) {
            while (j < n && (s[j] == ' ' || s[j] == '\t' || s[j] == '\r' || s[j] == '\n')) ++j;
            return j;
        };
        if (c == '!' || c == '<' || c == '>') {
            // With "! =" at offset 4 the text is "!=", but pos is 4 and end is 7, so the source
            // span can be longer than the text. When no pair forms, i moves by one and the blanks
            // are left to the main loop.
            size_t j = nextNonBlank(i + 1);
            char d = j < n ? s[j] : '\0';
            std::string op(1, static_cast<char>(c));
            if (d == '=' || (c == '<' && d == '>') || (c == '!' && (d == '<' || d == '>'))) {
                op += d;
                i = j + 1;
            } else {
                ++i;
            }
            if (op == "!" && !lenient) throw Error("Incorrect syntax near '!'.");
            push(Tok::Op, op, start);
            continue;
        }
        static const char* singles = "=+-*/%&|^~(),.;:";
        if (std::strchr(singles, static_cast<char>(c))) {
            ++i;
            // i already stands on the second character here. In strict mode "||" stays two tokens.
            if (lenient && (c == '=' || c == '|') && i < n && s[i] == static_cast<char>(c)) ++i;
            push(Tok::Op, s.substr(start, i - start), start);
            continue;
        }
        if (!lenient) throw Error(std::string("Incorrect syntax near '") + static_cast<char>(c) + "'.");
        // One byte is always consumed, which keeps the loop moving on input it does not recognise.
        ++i;
        push(Tok::Op, s.substr(start, i - start), start);
    }
    // The list is therefore never empty, even for blank text, and a reader can stop at this token
    // instead of checking the size.
    Token end;
    end.kind = Tok::End;
    end.pos = n;
    end.end = n;
    out.push_back(end);
    return out;
}

}  // namespace detail
}  // namespace tsql
