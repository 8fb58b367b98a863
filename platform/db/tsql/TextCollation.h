// How a text column of the configuration database compares names (the
// collation kTextCollation of Tsql.h), for code outside SQL that must
// recognise a value as the table matches it.
#pragma once
#include <string>

namespace tsql {

// True when a and b are equal under the text columns' collation: case
// (ASCII and Latin-1 letters) and trailing blanks ignored.
bool equalUnderTextCollation(const std::string& a, const std::string& b);

}  // namespace tsql
