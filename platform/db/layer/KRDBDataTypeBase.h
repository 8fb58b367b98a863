// Stand-in for the database-access library's typed-value base and its
// date-time records. The typed value kinds themselves (integers, text,
// date-time) are this system's and live in foundation/KRDBDataType.h; the
// database layer reads and fills them only through this virtual interface.
#pragma once
#include <cstdint>
#include <string>

enum UpdatedStatus : int32_t { KRDB_NOT_UPDATED = 0, KRDB_UPDATED = 1 };

// The ODBC timestamp record.
struct TIMESTAMP_STRUCT {
    int16_t year;
    uint16_t month;
    uint16_t day;
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint32_t fraction;  // nanoseconds
};

// The database layer's date-and-time record held by a date-time value.
struct KRTIMESTAMP_STRUCT {
    TIMESTAMP_STRUCT ts;
    KRTIMESTAMP_STRUCT() : ts{} {}
};

// Date-and-time member of the plain rows: the ODBC timestamp plus two bytes
// of the database layer's cache.
struct DB_DATETIME {
    int16_t year;
    uint16_t month;
    uint16_t day;
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint32_t fraction;
    uint8_t cacheByte;
    uint8_t cacheFlag;

    DB_DATETIME() { clear(); }
    ~DB_DATETIME() {}
    DB_DATETIME(const DB_DATETIME& o) { clear(); *this = o; }
    void clear() {
        year = 0;
        month = day = hour = minute = second = 0;
        fraction = 0;
        cacheByte = 0;
        cacheFlag = 0;
    }
    DB_DATETIME& operator=(const TIMESTAMP_STRUCT& t) {
        cacheByte = 0;
        cacheFlag = 0;
        year = t.year;
        month = t.month;
        day = t.day;
        hour = t.hour;
        minute = t.minute;
        second = t.second;
        fraction = t.fraction;
        return *this;
    }
    DB_DATETIME& operator=(const DB_DATETIME& o) {
        if (this == &o) return *this;
        TIMESTAMP_STRUCT t{o.year, o.month, o.day, o.hour, o.minute, o.second, o.fraction};
        *this = t;
        cacheFlag = o.cacheFlag;
        return *this;
    }
};

// Fills a date-time field from seconds since 1970 (local time when `local`, else UTC).
void DBodbcDate(long seconds, DB_DATETIME& out, bool local);

// Base of every typed column or parameter value.
class KRDBDataTypeBase {
public:
    KRDBDataTypeBase() = default;
    virtual bool setData(const char* data, int offset, int length, bool flag) = 0;
    virtual void clearMemoryOnNULL() {}
    virtual void setString() const = 0;
    virtual const std::string& getStr() const { return m_str; }
    virtual ~KRDBDataTypeBase() = default;
    virtual int getDataType() const = 0;
    // The value of an integer kind as a number (false for the other kinds):
    // procedure inputs reach the database as numbers, not through their text.
    virtual bool wholeNumber(int64_t& out) const {
        (void)out;
        return false;
    }
    // The value as a display text (the text form after setString); the
    // argument is the database layer's formatting hint and is not used here.
    virtual std::string toString(int) const;

    // Sets the NULL flag; going to NULL empties a text value.
    void setInternalNull(bool null) {
        if (null == m_isNull) return;
        m_strValid = false;
        m_isNull = null;
        if (null) clearMemoryOnNULL();
    }
    void setUpdated(UpdatedStatus s) { m_updated = s; }
    bool isNull() const { return m_isNull; }
    UpdatedStatus getUpdated() const { return m_updated; }
    bool isStrValid() const { return m_strValid; }

protected:
    bool m_isNull = true;
    UpdatedStatus m_updated = KRDB_NOT_UPDATED;
    bool m_spare = false;
    mutable std::string m_str;
    std::string m_str2;
    mutable bool m_strValid = false;
    uint64_t m_spareWord = 0;
};

// printf formats of the integer kinds.
extern const char* const KRDB_int_format;
extern const char* const KRDB___int64_format;
