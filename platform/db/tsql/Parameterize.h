// Literal constants of a condition, ordering or set text lifted into bound
// parameters, so that texts differing only in their constants ("id = 5",
// "id = 6") share one translation and one prepared statement. One general
// rule on tokens: every number and string literal becomes a parameter of its
// exact typed value (64-bit integer, real, text; N'' and '' texts alike),
// except where the dialect needs a constant (an ordinal in an ordering or
// grouping list, the date part of the date functions, the length in a type
// name, an alias) or the number does not fit a 64-bit integer. NULL stays
// NULL. The translator sees each parameter as a value of the literal's kind,
// so comparisons and '+' keep the server's meaning, and the collation of text
// comparisons is that of the columns compared, as with a literal. Where the
// engine's comparison counts trailing blanks (Dialect::trailingBlanksCount),
// a text constant of a condition or ordering that is compared as a text is
// given without them; a set list's texts are kept as written.
#pragma once
#include "db/tsql/Tsql.h"

#include <string>
#include <utility>
#include <vector>

namespace tsql {

struct ParameterizedFragment {
    std::string sql;  // the engine's SQL with named parameters (the dialect's variables)
    // Name and value; the name as the embedded engine writes it ("@krw1"),
    // which an engine that writes them otherwise (":krw1") finds as well.
    std::vector<std::pair<std::string, Value>> params;
};

// What a fragment is: a condition, an ordering list, or a set list.
enum class FragmentRole : char { Condition = 'w', Ordering = 'o', SetList = 's' };

// Translates text (as translateFragment does) with its literals lifted into
// parameters named after the role, so that fragments of different roles can
// share one statement. Translations are cached by the text's shape (its
// tokens with the literals left out). Throws tsql::Error as translateFragment.
ParameterizedFragment parameterizeFragment(const std::string& text, FragmentRole role);

}  // namespace tsql
