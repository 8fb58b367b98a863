/*
 * Turns a value into text through its cached string, and epoch seconds into calendar fields.
 */
#include "db/layer/KRDBDataTypeBase.h"

#include <ctime>

const char* const KRDB_int_format = "%d";
const char* const KRDB___int64_format = "%lld";

std::string KRDBDataTypeBase::toString(int) const {
    // Runs before m_str is read; the int argument is ignored.
    setString();
    return m_str;
}

void DBodbcDate(long seconds, DB_DATETIME& out, bool local) {
    time_t t = static_cast<time_t>(seconds);
    struct tm tmv;
    if (local)
        localtime_r(&t, &tmv);
    else
        gmtime_r(&t, &tmv);
    // tm counts years from 1900 and months from 0, so 70 and 0 become 1970 and 1; the fraction is
    // 0.
    TIMESTAMP_STRUCT ts{static_cast<int16_t>(tmv.tm_year + 1900), static_cast<uint16_t>(tmv.tm_mon + 1),
                        static_cast<uint16_t>(tmv.tm_mday), static_cast<uint16_t>(tmv.tm_hour),
                        static_cast<uint16_t>(tmv.tm_min), static_cast<uint16_t>(tmv.tm_sec), 0};
    out = ts;
}
