// Stands in for the application library's time-zone record: the data a
// client's time-zone property is encoded from (see encodeTimeZone).
#pragma once

struct TimeZoneData {
    unsigned long dstFlag = 0;  // 1 when the zone observes daylight-saving time
    long offset = 0;            // the zone's bias in minutes divided by -60
    char stdName[256] = {};     // the zone's standard name, zero-terminated
};
