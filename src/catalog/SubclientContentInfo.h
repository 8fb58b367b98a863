// One content entry of a subclient (a path, a filter or another per-subclient
// entry of one kind) as kept in APP_ScFilterFile, and the kinds of entries.
// Shared by every reader and writer of subclient content.
#pragma once
#include <cstdint>
#include <string>

// The kind of a content entry (the `type` column). Readers pass the value
// through to the column as a decimal number; values not listed here are
// passed through alike.
enum KR_FILTERS_TYPES {
    KR_FILTERS_TYPE_CONTENT = 1,    // a path backed up
    KR_FILTERS_TYPE_FILTER = 2,     // a path or pattern left out
    KR_FILTERS_TYPE_EXCEPTION = 3,  // a path backed up although a filter matches it
};

struct SubclientContentInfo {
    // The owner: the subclient, or the subclient policy the entry comes from
    // (the 32-bit column widened with its sign).
    int64_t subclientId = 0;
    // Seconds since 1970; modified is 0 for a current entry, else the time
    // the entry was logically deleted.
    int64_t created = 0;
    int64_t modified = 0;
    int64_t contentType = 0;
    // The path or pattern; empty when the column is null.
    std::string content;
};
