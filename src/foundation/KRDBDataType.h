// Typed column values: the small polymorphic objects through which the
// database layer moves one column or parameter value between the database and
// a record binding. Four kinds: 32-bit integer (1), 64-bit integer (4),
// date-time (5) and text (6). Each value belongs to one binding (or, once
// bound as a procedure input, to the database layer) and one thread.
#pragma once
#include "db/layer/KRDBDataTypeBase.h"

#include <cstdio>
#include <cstring>
#include <string>

template <class T, const char* const* Format, int TypeNo>
class KRDBPrimitiveType : public KRDBDataTypeBase {
public:
    KRDBPrimitiveType() : m_value(0) {
        setInternalNull(true);
        setUpdated(KRDB_NOT_UPDATED);
    }
    explicit KRDBPrimitiveType(T v) : m_value(v) {
        setInternalNull(false);
        setUpdated(KRDB_UPDATED);
    }
    ~KRDBPrimitiveType() override = default;

    // Copies raw bytes into the number; the caller keeps offset+length within sizeof(T).
    bool setData(const char* data, int offset, int length, bool) override {
        std::memcpy(reinterpret_cast<char*>(&m_value) + offset, data, static_cast<size_t>(length));
        m_strValid = false;
        return true;
    }
    void setString() const override {
        char buf[100];
        std::snprintf(buf, sizeof buf, *Format, m_value);
        m_str = buf;
    }
    int getDataType() const override { return TypeNo; }
    bool wholeNumber(int64_t& out) const override {
        out = static_cast<int64_t>(m_value);
        return true;
    }
    static const char* getFormatString() { return *Format; }

    T getValue() const { return m_value; }
    void setValue(T v) { m_value = v; }

private:
    T m_value;
};

template <class T, int TypeNo>
class KRDBCompositeType;

// Text kind.
template <>
class KRDBCompositeType<std::string, 6> : public KRDBDataTypeBase {
public:
    KRDBCompositeType() {
        setInternalNull(true);
        setUpdated(KRDB_NOT_UPDATED);
    }
    explicit KRDBCompositeType(const std::string& s) {
        setInternalNull(false);
        setUpdated(KRDB_UPDATED);
        m_value = s;
    }
    ~KRDBCompositeType() override = default;
    // Replaces the text with `length` bytes at data+offset.
    bool setData(const char* data, int offset, int length, bool) override {
        m_value.assign(data + offset, static_cast<size_t>(length));
        m_strValid = false;
        return true;
    }
    void setString() const override { m_str = m_value; }
    const std::string& getStr() const override { return m_str; }
    int getDataType() const override { return 6; }
    const std::string& getValue() const { return m_value; }

protected:
    std::string m_value;
};

// Date-time kind.
template <>
class KRDBCompositeType<KRTIMESTAMP_STRUCT, 5> : public KRDBDataTypeBase {
public:
    KRDBCompositeType() {
        setInternalNull(true);
        setUpdated(KRDB_NOT_UPDATED);
    }
    ~KRDBCompositeType() override = default;
    // Takes a TIMESTAMP_STRUCT image (or part of one).
    bool setData(const char* data, int offset, int length, bool) override {
        size_t n = static_cast<size_t>(length);
        if (static_cast<size_t>(offset) + n > sizeof(TIMESTAMP_STRUCT)) n = sizeof(TIMESTAMP_STRUCT) - offset;
        std::memcpy(reinterpret_cast<char*>(&m_value.ts) + offset, data, n);
        m_strValid = false;
        return true;
    }
    // "YYYY-MM-DD hh:mm:ss.fff" as the server writes a datetime.
    void setString() const override {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02u:%02u:%02u.%03u", m_value.ts.year,
                      m_value.ts.month, m_value.ts.day, m_value.ts.hour, m_value.ts.minute,
                      m_value.ts.second, m_value.ts.fraction / 1000000u);
        m_str = buf;
    }
    const std::string& getStr() const override { return m_str; }
    int getDataType() const override { return 5; }
    const KRTIMESTAMP_STRUCT& getValue() const { return m_value; }

protected:
    KRTIMESTAMP_STRUCT m_value;
};

class KRDB_string : public KRDBCompositeType<std::string, 6> {
public:
    KRDB_string() {
        setInternalNull(true);
        setUpdated(KRDB_NOT_UPDATED);
    }
    explicit KRDB_string(const std::string& s) : KRDBCompositeType<std::string, 6>(s) {}
    explicit KRDB_string(const char* s) : KRDBCompositeType<std::string, 6>(std::string(s ? s : "")) {}
    ~KRDB_string() override = default;
    void clearMemoryOnNULL() override { m_value = ""; }
};

class KRDB_datetime : public KRDBCompositeType<KRTIMESTAMP_STRUCT, 5> {
public:
    KRDB_datetime() {
        setInternalNull(true);
        setUpdated(KRDB_NOT_UPDATED);
    }
    ~KRDB_datetime() override = default;
};

using KRDB_int = KRDBPrimitiveType<int, &KRDB_int_format, 1>;
using KRDB_int64 = KRDBPrimitiveType<long long, &KRDB___int64_format, 4>;
