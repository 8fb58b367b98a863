// Records exchanged by the main facade's operations: the GUID registry's
// entries, a time-zone record, and (declared elsewhere) content entries.
// The empty records appear only in signatures of operations that are
// declared but not implemented; no operation reads or writes them.
#pragma once
#include "foundation/SubclientContentInfo.h"

#include <string>

// One entry of the GUID registry (APP_GUID). A copy takes each text up to
// its first zero character, as the stored columns are zero-terminated.
struct GUIDNameInfo {
    GUIDNameInfo() : status(0) {}
    GUIDNameInfo(long s, const std::string& g, const std::string& n) : status(s), GUID(g), name(n) {}
    GUIDNameInfo(const GUIDNameInfo& other)
        : status(other.status), GUID(other.GUID.c_str()), name(other.name.c_str()) {}
    GUIDNameInfo& operator=(const GUIDNameInfo&) = default;

    long status;       // the 32-bit status column, widened with its sign
    std::string GUID;  // at most 1536 characters
    std::string name;  // at most 2048 characters
};

// A time zone of the scheduler (SchedTimeZone), looked up by TimeZoneStdName.
// Each long is the 32-bit column of the same name, widened with its sign.
struct TimeZoneInfo {
    long TimeZoneID = 0;
    long DSTFlag = 0;
    long Bias = 0;
    long STDBias = 0;
    long STDMonth = 0;
    long STDDayOfWeek = 0;
    long STDDay = 0;
    long STDSeconds = 0;
    long DSTBias = 0;
    long DSTMonth = 0;
    long DSTDayOfWeek = 0;
    long DSTDay = 0;
    long DSTSeconds = 0;
    std::string TimeZoneName;
    std::string TimeZoneStdName;
};

struct EntityInfo {};
struct EntityMemberInfo {};
struct AssocLevel {};
struct CostCategoryInfo {};
struct krsDatabuf_v2 {};
