// The one format of a subclient's list-valued association properties (its
// stores, wildcard expressions and directory services): each entry escaped
// by transform_string_encode with the blank hidden behind '+', the entries
// joined at prop_delimiter. The subclient side writes it, the backup-set side
// reads it back; both go through these functions. The delimiter itself is
// not escaped (stored values rely on this form): an entry holding it reads
// back as two.
#pragma once
#include <list>
#include <string>

// The character an entry never holds in stored form, and its escape.
constexpr char kAssociationHiddenChar = ' ';
constexpr char kAssociationEscapeChar = '+';

// The stored value of a list: "" for an empty list; an empty entry is stored
// as one backquote, so it survives.
std::string associationListValue(const std::list<std::string>& entries);
// Appends the plain entries of a stored value, in stored order; "" adds none.
void appendAssociationEntries(const std::string& value, std::list<std::string>& entries);
// One entry in stored form (what a containment search for it looks for).
std::string associationEntryStored(std::string entry);
