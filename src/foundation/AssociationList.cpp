// Writing and reading the stored form of association lists (AssociationList.h).
#include "foundation/AssociationList.h"

#include "foundation/AppConstants.h"
#include "foundation/StringParser.h"
#include "foundation/StringTransform.h"

std::string associationEntryStored(std::string entry) {
    return transform_string_encode(entry, kAssociationHiddenChar, kAssociationEscapeChar);
}

std::string associationListValue(const std::list<std::string>& entries) {
    std::string value;
    // A flag marks the first entry, so the delimiter stands only between entries: three entries
    // give two, one entry gives none.
    bool first = true;
    for (const std::string& entry : entries) {
        if (!first) value += prop_delimiter;
        first = false;
        value += associationEntryStored(entry);
    }
    return value;
}

// The text is split before the pieces are decoded, the reverse of the writing order. Entries
// already in the list stay, and the new ones go behind them.
void appendAssociationEntries(const std::string& value, std::list<std::string>& entries) {
    StringParser parser(value, prop_delimiter);
    for (std::string& piece : parser.getComponents())
        entries.push_back(transform_string_decode(piece, kAssociationHiddenChar, kAssociationEscapeChar));
}
