// Secret values kept out of the debug log. One rule for every SQL text the
// library logs (a set list, a filter, query parameters, a cursor's text): a
// value assigned to, compared with or listed for a secret name is shown as
// kSecretMask. The database always receives the text whole; only what is
// logged is masked.
//
// Which names are secret comes from a binding's declaration (columns flagged
// `secret`, see KRDBBinding.h), or from a caller's own list for a text that
// no binding describes.
#pragma once
#include "db/layer/DBdecl.h"

#include <string>
#include <vector>

namespace krdb {

// What a masked value reads as in the log.
extern const char* const kSecretMask;

// The text with every value of a secret name replaced by kSecretMask.
// Names compare case-blind, bare, [bracketed], "quoted" or qualified
// (t.name). A value is the operand on the other side of =, ==, <>, !=, <,
// >, <=, >=, [NOT] LIKE or [NOT] IN: a string literal ('x', N'x'), a number,
// a parenthesised list, a function call, or several of them joined by + or
// ||. A literal left open masks the rest of the text. Never throws.
std::string maskSecretValues(const std::string& sql, const std::vector<std::string>& secretNames);

// The same, with the secret columns of one declaration.
std::string maskSecretValues(const std::string& sql, const ObjectDecl& decl);

// True when the declaration flags at least one column as secret.
bool hasSecretColumns(const ObjectDecl& decl);

}  // namespace krdb
