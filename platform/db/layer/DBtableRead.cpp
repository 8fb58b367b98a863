// A binding's reads: a table's rows read from their statement as they are
// fetched, a procedure's or batch's result, the row buffer filled from either,
// counts, and the one-row and next-row readers.
#include "db/layer/DBtableInternal.h"

#include "db/layer/DBconnection.h"
#include "db/layer/DBerrors.h"
#include "db/layer/DBfault.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using krdb::PooledConnection;
namespace engine = krdb::engine;
using krdb::engine::Statement;
using krdb::DBfault;
using tsql::Value;

namespace {

// Collects every row of a prepared statement.
int collect(Statement* st, tsql::ResultSet& out) {
    int n = st->columnCount();
    if (out.columns.empty())
        for (int i = 0; i < n; ++i) out.columns.push_back(st->columnName(i));
    int rc;
    while ((rc = st->step()) == engine::code::kRow) {
        std::vector<Value> row;
        row.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            switch (st->columnType(i)) {
                case engine::ColumnType::Integer: row.push_back(Value::integer(st->columnInt64(i))); break;
                case engine::ColumnType::Real: row.push_back(Value::real(st->columnDouble(i))); break;
                case engine::ColumnType::Null: row.push_back(Value::null()); break;
                default: {
                    size_t n = 0;
                    const char* t = st->columnText(i, n);
                    row.push_back(Value::text(std::string(t ? t : "", n)));
                }
            }
        }
        out.addRow(std::move(row));
    }
    return rc;
}

int64_t valueAsInt(const Value& v) {
    switch (v.type) {
        case Value::Type::Integer: return v.i;
        case Value::Type::Real: return static_cast<int64_t>(v.r);
        case Value::Type::Text:
        case Value::Type::Blob: return std::strtoll(v.s.c_str(), nullptr, 10);
        default: return 0;
    }
}

std::string valueAsText(const Value& v) {
    switch (v.type) {
        case Value::Type::Integer: return std::to_string(v.i);
        case Value::Type::Real: {
            char b[64];
            std::snprintf(b, sizeof b, "%.15g", v.r);
            return b;
        }
        case Value::Type::Null: return std::string();
        default: return v.s;
    }
}

// Cuts a text to at most max bytes without splitting a UTF-8 character.
size_t utf8Cut(const std::string& s, size_t max) {
    if (s.size() <= max) return s.size();
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return n;
}

}  // namespace

int DBtable::runQuery(PooledConnection* c, bool stream) {
    stopStreaming();
    m_result.columns.clear();
    m_result.clearRows();
    if (m_kind != 1) takeKeptCells();
    m_next = 0;
    m_deferredCode = 0;
    if (m_rare) m_rare->deferredError.clear();
    std::string err;
    int engineCode = 0;
    if (m_kind == 1) {
        // A table's rows are read from the statement as they are fetched. The
        // first step runs here: failures show at open, and the rows are those
        // of the moment of the open.
        const std::string* selected;
        try {
            selected = &selectSql(false);
        } catch (const tsql::Error& e) {
            return fail(DB_ERR_SYNTAX, e.what());
        }
        const std::string& sql = *selected;
        TableRead& r = read();
        // This read's statement as it went along with another's open: used
        // when its text is the same (the engine answers from that exchange
        // only while the values bound below are those it went with).
        const bool ahead = r.aheadConn == c && r.ahead && r.aheadSql == sql;
        if (ahead) {
            c->removeStreaming(&r.aheadHolder);
            r.aheadConn = nullptr;
            m_stmt = std::move(r.ahead);
        } else {
            dropAhead();
        }
        c->beforeStatement(false);
        if (!ahead && m_stmt.prepare(c->statements(), sql) != engine::code::kOk) return failEngine(c, sql);
        bindSelect(m_stmt.get(), false);
        int rc;
        std::vector<DBtable*> along;
        along.swap(r.along);
        // Reads sent along go in a transaction only: outside one each reads
        // what is committed when it opens.
        if (!along.empty() && c->handle()->inTransaction()) {
            std::vector<Statement*> sent;
            for (DBtable* t : along) {
                if (Statement* st = t->prepareAlong(c)) sent.push_back(st);
            }
            rc = m_stmt.get()->stepThenRead(sent.data(), sent.size());
        } else {
            rc = m_stmt.get()->step();
        }
        if (rc == engine::code::kRow) {
            m_rowAhead = true;
            m_streamConn = c;
            c->addStreaming(&m_stream);
            return DB_SUCCESS;
        }
        if (rc == engine::code::kDone) {
            m_stmt.reset();
            return DB_SUCCESS;
        }
        int code = failEngine(c, sql);
        m_stmt.reset();
        return code;
    }
    c->beforeStatement(true);  // procedures and batches may write
    // A batch's or a procedure's last result may be left on its statement and
    // read as it is fetched, after the rows before it; the connection asks
    // for the rest in memory before anything else runs on it.
    tsql::CachedStatement* rest = stream ? &m_stmt : nullptr;
    int rc;
    if (m_kind == 3) {
        rc = tsql::runBatch(c->handle(), m_query, {}, m_result, err, &engineCode, rest);
    } else {
        std::vector<Value> args;
        // Inputs given as values go to the procedure as they are.
        const std::vector<Value>* given = &args;
        const bool objects = m_rare && !m_rare->inputs.empty();
        if (m_typedInputs && !objects) {
            given = &m_inputValues;
        } else if (m_typedInputs) {
            for (auto* v : m_rare->inputs) {
                if (v->isNull()) {
                    args.push_back(Value::null());
                    continue;
                }
                int t = v->getDataType();
                int64_t whole = 0;
                if ((t == 1 || t == 4) && v->wholeNumber(whole)) {
                    args.push_back(Value::integer(whole));
                    continue;
                }
                v->setString();
                if (t == 1 || t == 4)
                    args.push_back(Value::integer(std::strtoll(v->getStr().c_str(), nullptr, 10)));
                else
                    args.push_back(Value::text(v->getStr()));
            }
        } else if (m_rare && !m_rare->valuesClause.empty()) {
            try {
                args = tsql::parseValuesClause(m_rare->valuesClause);
            } catch (const tsql::Error& e) {
                return fail(DB_ERR_SYNTAX, e.what());
            }
        }
        if (m_procName.name.empty()) m_procName = tsql::procedureName(m_dbName);
        rc = tsql::execProcedure(c->handle(), m_procName, *given, m_result, err, &engineCode, rest);
    }
    if (rc != 0) m_stmt.reset();  // a failure delivers no rows
    if (rc == 0 && m_stmt) {
        m_rowAhead = true;
        m_streamConn = c;
        c->addStreaming(&m_stream);
    }
    if (rc == 0) return DB_SUCCESS;
    if (rc == 1) return fail(DB_ERR_SYNTAX, err);
    if (rc == 2 && engineCode) {
        int code = krdb::mapEngineError(engineCode);
        return fail(code, err);
    }
    return fail(DB_ERR_BATCH, err);
}

void DBtable::readAlong(std::initializer_list<DBtable*> tables) {
    if (m_kind != 1 || !m_decl) return;
    std::vector<DBtable*>& along = read().along;
    along.clear();
    for (DBtable* t : tables)
        if (t && t != this && t->m_kind == 1 && t->m_decl) along.push_back(t);
}

Statement* DBtable::prepareAlong(PooledConnection* c) {
    dropAhead();
    int code = 0;
    if (connectionFor(false, code) != c) return nullptr;
    const std::string* sql;
    try {
        sql = &selectSql(false);
    } catch (const tsql::Error&) {
        return nullptr;  // its own open reports it
    }
    TableRead& r = read();
    if (r.ahead.prepare(c->statements(), *sql) != engine::code::kOk) {
        r.ahead.reset();
        return nullptr;  // likewise
    }
    bindSelect(r.ahead.get(), false);
    r.aheadSql = *sql;
    r.aheadHolder.owner = this;
    r.aheadConn = c;
    c->addStreaming(&r.aheadHolder);
    return r.ahead.get();
}

void DBtable::dropAhead() {
    if (!m_read) return;
    if (m_read->aheadConn) m_read->aheadConn->removeStreaming(&m_read->aheadHolder);
    m_read->aheadConn = nullptr;
    m_read->ahead.reset();
}

int DBtable::openCursor() {
    if (int inj = DBfault::check(DBfault::Open))
        return fail(inj, DBfault::message(DBfault::Open) ? DBfault::message(DBfault::Open) : "injected failure opening " + m_dbName);
    if (!m_decl && m_kind == 1) return fail(DB_ERR_BAD_CALL, "binding " + m_dbName + " has no declaration");
    int code = 0;
    PooledConnection* c = connectionFor(m_kind != 1, code);
    if (!c) return code;
    m_open = false;
    if (m_kind == 1 && !m_readColumns.empty() && m_row) {
        // The fields of the columns not read hold nothing of an earlier row:
        // each is given its empty value (what storing NULL gives it) in place.
        char* row = static_cast<char*>(m_row);
        for (int i = 0; i < m_decl->columnCount; ++i) {
            if (std::find(m_readColumns.begin(), m_readColumns.end(), i) != m_readColumns.end()) continue;
            const krdb::ColumnDecl& c = m_decl->columns[i];
            char* f = row + c.offset;
            switch (c.letter) {
                case 'i': *reinterpret_cast<int32_t*>(f) = 0; break;
                case 'b':
                case 'x': *reinterpret_cast<int64_t*>(f) = 0; break;
                case 't': reinterpret_cast<DB_DATETIME*>(f)->clear(); break;
                default:
                    if (c.size > 0) {
                        f[0] = '\0';
                    } else {
                        char*& p = *reinterpret_cast<char**>(f);
                        delete[] p;
                        p = nullptr;
                    }
            }
        }
    }
    int rc = runQuery(c);
    if (rc != DB_SUCCESS) return rc;
    m_open = true;
    return DB_SUCCESS;
}

// A value into a field of the row as the field's type reads it: whatever
// storeValue does not store at once.
static void storeConverted(const krdb::ColumnDecl& c, char* f, const Value& v) {
    const bool whole = v.type == Value::Type::Integer;
    switch (c.letter) {
        case 'i': *reinterpret_cast<int32_t*>(f) = static_cast<int32_t>(whole ? v.i : valueAsInt(v)); break;
        case 'b':
        case 'x': *reinterpret_cast<int64_t*>(f) = whole ? v.i : valueAsInt(v); break;
        case 't': {
            DB_DATETIME& d = *reinterpret_cast<DB_DATETIME*>(f);
            d.clear();
            if (v.type == Value::Type::Integer) {
                DBodbcDate(static_cast<long>(v.i), d, false);
            } else if (!v.isNull()) {
                int y = 0, mo = 0, da = 0, h = 0, mi = 0, s = 0, ms = 0;
                std::sscanf(v.s.c_str(), "%d-%d-%d %d:%d:%d.%d", &y, &mo, &da, &h, &mi, &s, &ms);
                TIMESTAMP_STRUCT ts{static_cast<int16_t>(y), static_cast<uint16_t>(mo), static_cast<uint16_t>(da),
                                    static_cast<uint16_t>(h), static_cast<uint16_t>(mi), static_cast<uint16_t>(s),
                                    static_cast<uint32_t>(ms) * 1000000u};
                d = ts;
            }
            break;
        }
        default:
            if (c.size > 0) {
                std::string converted;
                const std::string& t = v.type == Value::Type::Text ? v.s : (converted = valueAsText(v));
                size_t n = utf8Cut(t, static_cast<size_t>(c.size - 1));
                std::memcpy(f, t.data(), n);
                f[n] = '\0';
            } else {
                char*& p = *reinterpret_cast<char**>(f);
                delete[] p;
                p = nullptr;
                if (!v.isNull()) {
                    std::string converted;
                    const std::string& t = v.type == Value::Type::Text ? v.s : (converted = valueAsText(v));
                    p = new char[t.size() + 1];
                    std::memcpy(p, t.c_str(), t.size() + 1);
                }
            }
    }
}

// A whole number into a number field and a text that fits its fixed text
// field, most of every row, at once (inline, for the fetch's loop, whatever
// the compiler would weigh); the rest converted.
__attribute__((always_inline)) inline void DBtable::storeValue(int col, const Value& v) {
    const krdb::ColumnDecl& c = m_decl->columns[col];
    char* f = static_cast<char*>(m_row) + c.offset;
    if (v.type == Value::Type::Integer) {
        if (c.letter == 'i') {
            *reinterpret_cast<int32_t*>(f) = static_cast<int32_t>(v.i);
            return;
        }
        if (c.letter == 'b' || c.letter == 'x') {
            *reinterpret_cast<int64_t*>(f) = v.i;
            return;
        }
    } else if (v.type == Value::Type::Text && c.isFixedText() && v.s.size() < static_cast<size_t>(c.size)) {
        // With the NUL every text holds after its end: one copy, no store of its own.
        tsql::copyText(f, v.s.c_str(), v.s.size() + 1);
        return;
    }
    storeConverted(c, f, v);
}

// One column of the statement's row into the row buffer: integers and fixed
// texts straight from SQLite (the common case of every list), anything else
// through a value, with the same meaning as a row read into memory.
inline void DBtable::storeColumn(int col, Statement* st, int i) {
    const krdb::ColumnDecl& c = m_decl->columns[col];
    char* f = static_cast<char*>(m_row) + c.offset;
    if (c.isInteger()) {
        // SQLite reads NULL as 0, a real truncated and a text by its leading
        // number, as a value read into memory is.
        int64_t n = st->columnInt64(i);
        if (c.letter == 'i')
            *reinterpret_cast<int32_t*>(f) = static_cast<int32_t>(n);
        else
            *reinterpret_cast<int64_t*>(f) = n;
        return;
    }
    // The column's value is taken once: its type, text and length are then
    // read from it without a round trip through the connection each.
    engine::ColumnView view;
    const engine::ColumnType type = st->columnView(i, view);
    if (c.size > 0 && (c.letter == 's' || c.letter == 'u')) {
        if (type == engine::ColumnType::Text) {
            size_t n = view.n;
            const char* t = view.p;
            size_t max = static_cast<size_t>(c.size - 1);
            if (n > max) {
                n = max;
                while (n > 0 && (static_cast<unsigned char>(t[n]) & 0xC0) == 0x80) --n;
            }
            std::memcpy(f, t, n);
            f[n] = '\0';
            return;
        }
        if (type == engine::ColumnType::Null) {
            f[0] = '\0';
            return;
        }
    }
    if (c.size == 0 && (c.letter == 's' || c.letter == 'u') && (type == engine::ColumnType::Text || type == engine::ColumnType::Null)) {
        // A heap text: a new array of the value's bytes, or none for NULL.
        char*& p = *reinterpret_cast<char**>(f);
        delete[] p;
        p = nullptr;
        if (type == engine::ColumnType::Null) return;
        const size_t n = view.n;
        const char* t = view.p;
        p = new char[n + 1];
        if (n) std::memcpy(p, t, n);
        p[n] = '\0';
        return;
    }
    Value v;
    switch (type) {
        case engine::ColumnType::Integer: v = Value::integer(view.i); break;
        case engine::ColumnType::Real: v = Value::real(view.r); break;
        case engine::ColumnType::Null: break;
        case engine::ColumnType::Text: v = Value::text(std::string(view.p ? view.p : "", view.n)); break;
        default: {
            size_t n = 0;
            const char* t = st->columnText(i, n);
            v = Value::text(std::string(t ? t : "", n));
        }
    }
    storeValue(col, v);
}

// The next row of the open table result into the statement: engine::code::kRow,
// engine::code::kDone (the statement is given up) or a failure code of SQLite.
int DBtable::stepStream() {
    if (m_rowAhead) {
        m_rowAhead = false;
        return engine::code::kRow;
    }
    return m_stmt.get()->step();
}

void DBtable::stopStreaming() {
    if (m_streamConn) m_streamConn->removeStreaming(&m_stream);
    m_streamConn = nullptr;
    m_rowAhead = false;
    if (m_stmt) m_stmt.reset();  // a result read into memory holds none: no call
}

void DBtable::readRestIntoMemory() {
    if (!m_stmt) return;
    PooledConnection* c = m_streamConn;
    std::string sql = m_stmt.get()->sql() ? m_stmt.get()->sql() : "";
    // After the rows not yet fetched of those read before (a batch's earlier results).
    if (m_rowAhead) {
        m_rowAhead = false;
        // The row held by the statement first, then the rest.
        int n = m_stmt.get()->columnCount();
        std::vector<Value> row;
        for (int i = 0; i < n; ++i) {
            switch (m_stmt.get()->columnType(i)) {
                case engine::ColumnType::Integer: row.push_back(Value::integer(m_stmt.get()->columnInt64(i))); break;
                case engine::ColumnType::Real: row.push_back(Value::real(m_stmt.get()->columnDouble(i))); break;
                case engine::ColumnType::Null: row.push_back(Value::null()); break;
                default: {
                    size_t n = 0;
                    const char* t = m_stmt.get()->columnText(i, n);
                    row.push_back(Value::text(std::string(t ? t : "", n)));
                }
            }
        }
        m_result.addRow(std::move(row));
    }
    if (collect(m_stmt.get(), m_result) != engine::code::kDone && c) {
        // Delivered after the rows read so far, as a failed fetch.
        int lastCode = m_lastCode;
        std::string lastError = rare().lastError;
        m_deferredCode = failEngine(c, sql);
        m_rare->deferredError = m_rare->lastError;
        m_lastCode = lastCode;
        m_rare->lastError = lastError;
    }
    stopStreaming();
}

bool DBtable::hasMoreRows() {
    if (!m_open) return false;
    if (m_stmt && m_next >= m_result.rowCount()) {
        if (m_rowAhead) return true;
        int rc = m_stmt.get()->step();
        if (rc == engine::code::kRow) {
            m_rowAhead = true;
            return true;
        }
        if (rc != engine::code::kDone) {
            m_deferredCode = failEngine(m_streamConn, m_stmt.get()->sql() ? m_stmt.get()->sql() : "");
            m_rare->deferredError = m_rare->lastError;  // made by the failure
        }
        stopStreaming();
        return false;
    }
    return m_next < m_result.rowCount();
}

int DBtable::fetchCursor(bool) {
    if (int inj = DBfault::check(DBfault::Fetch))
        return fail(inj, DBfault::message(DBfault::Fetch) ? DBfault::message(DBfault::Fetch) : "injected failure fetching from " + m_dbName);
    if (!m_open) return fail(DB_ERR_NOT_OPEN, "no result set is open on " + m_dbName);
    if (m_stmt && m_next >= m_result.rowCount()) {
        int rc = stepStream();
        if (rc == engine::code::kRow) {
            if (m_decl && m_row) {
                Statement* st = m_stmt.get();
                if (!m_readColumns.empty()) {
                    // Only the selected columns: the others were cleared at the open.
                    const int n = std::min(st->columnCount(), static_cast<int>(m_readColumns.size()));
                    for (int i = 0; i < n; ++i) storeColumn(m_readColumns[static_cast<size_t>(i)], st, i);
                    return DB_SUCCESS;
                }
                const int n = std::min(st->columnCount(), m_decl->columnCount);
                const krdb::ColumnDecl* cols = m_decl->columns;
                char* row = static_cast<char*>(m_row);
                for (int i = 0; i < n; ++i) {
                    // Numbers, most of every row, here; texts and the rest in storeColumn.
                    char* f = row + cols[i].offset;
                    switch (cols[i].letter) {
                        case 'i': *reinterpret_cast<int32_t*>(f) = static_cast<int32_t>(st->columnInt64(i)); break;
                        case 'b':
                        case 'x': *reinterpret_cast<int64_t*>(f) = st->columnInt64(i); break;
                        default: storeColumn(i, st, i);
                    }
                }
                for (int i = n; i < m_decl->columnCount; ++i) storeValue(i, Value::null());
            }
            return DB_SUCCESS;
        }
        if (rc == engine::code::kDone) {
            stopStreaming();
            m_lastCode = 0;
            return DB_NO_DATA;
        }
        int code = failEngine(m_streamConn, m_stmt.get()->sql() ? m_stmt.get()->sql() : "");
        stopStreaming();
        return code;
    }
    if (m_next >= m_result.rowCount()) {
        if (m_deferredCode) {
            int code = m_deferredCode;
            m_deferredCode = 0;
            return fail(code, rare().deferredError);
        }
        m_lastCode = 0;
        return DB_NO_DATA;
    }
    size_t width = 0;
    const Value* row = m_result.row(m_next++, width);
    // Each value is stored from where it is: no copy of its text on the way.
    static const Value none = Value::null();
    if (m_decl && m_row && m_kind == 1 && !m_readColumns.empty()) {
        for (size_t i = 0; i < m_readColumns.size(); ++i)
            storeValue(m_readColumns[i], i < width ? row[i] : none);
    } else if (m_decl && m_row) {
        const int n = m_decl->columnCount;
        const int given = std::min(n, static_cast<int>(width));
        for (int i = 0; i < given; ++i) storeValue(i, row[i]);
        for (int i = given; i < n; ++i) storeValue(i, none);
    }
    return DB_SUCCESS;
}

int DBtable::closeCursor() {
    if (int inj = DBfault::check(DBfault::Close)) {
        m_open = false;
        stopStreaming();
        return fail(inj, DBfault::message(DBfault::Close) ? DBfault::message(DBfault::Close)
                                                          : "injected failure closing " + m_dbName);
    }
    m_open = false;
    stopStreaming();
    m_result.columns.clear();
    m_result.clearRows();  // the cells stay for the next open
    m_next = 0;
    m_deferredCode = 0;
    return DB_SUCCESS;
}

int DBtable::getXMLResult(std::string& out) {
    if (int inj = DBfault::check(DBfault::Xml))
        return fail(inj, DBfault::message(DBfault::Xml) ? DBfault::message(DBfault::Xml) : "injected failure reading the result of " + m_dbName);
    if (!m_open) return fail(DB_ERR_NOT_OPEN, "no result set is open on " + m_dbName);
    for (; m_next < m_result.rowCount(); ++m_next) {
        size_t width = 0;
        const Value* row = m_result.row(m_next, width);
        if (width) out += valueAsText(row[0]);
    }
    if (m_stmt) {
        int rc;
        while ((rc = stepStream()) == engine::code::kRow) {
            if (m_stmt.get()->columnCount() < 1) continue;
            switch (m_stmt.get()->columnType(0)) {
                case engine::ColumnType::Integer: out += valueAsText(Value::integer(m_stmt.get()->columnInt64(0))); break;
                case engine::ColumnType::Real: out += valueAsText(Value::real(m_stmt.get()->columnDouble(0))); break;
                case engine::ColumnType::Null: break;
                default: {
                    size_t n = 0;
                    const char* t = m_stmt.get()->columnText(0, n);
                    if (t) out.append(t, n);
                }
            }
        }
        if (rc != engine::code::kDone) {
            int code = failEngine(m_streamConn, m_stmt.get()->sql() ? m_stmt.get()->sql() : "");
            stopStreaming();
            return code;
        }
        stopStreaming();
    }
    return DB_SUCCESS;
}

int DBtable::getRowsInTable(int* code, bool) {
    int dummy = 0;
    if (!code) code = &dummy;
    *code = DB_SUCCESS;
    if (int inj = DBfault::check(DBfault::Count)) {
        *code = fail(inj, DBfault::message(DBfault::Count) ? DBfault::message(DBfault::Count)
                                                          : "injected failure counting rows of " + m_dbName);
        return -1;
    }
    int rc = 0;
    PooledConnection* c = connectionFor(m_kind != 1, rc);
    if (!c) {
        *code = rc;
        return -1;
    }
    if (m_kind != 1) {
        rc = runQuery(c, false);
        if (rc != DB_SUCCESS) {
            *code = rc;
            return -1;
        }
        int n = static_cast<int>(m_result.rowCount());
        m_result.columns.clear();
        m_result.clearRows();
        return n;
    }
    const std::string* counted;
    try {
        counted = &selectSql(true);
    } catch (const tsql::Error& e) {
        *code = fail(DB_ERR_SYNTAX, e.what());
        return -1;
    }
    const std::string& sql = *counted;
    c->beforeStatement(false);
    tsql::CachedStatement s;
    if (s.prepare(c->statements(), sql) != engine::code::kOk) {
        *code = failEngine(c, sql);
        return -1;
    }
    bindSelect(s.get(), true);
    if (s.get()->step() != engine::code::kRow) {
        *code = failEngine(c, sql);
        return -1;
    }
    return static_cast<int>(s.get()->columnInt64(0));
}

int getOneRow(DBtable* table, bool, int, int) {
    int rc = table->openCursor();
    if (rc != DB_SUCCESS) return rc;
    rc = table->fetchCursor(true);
    if (rc == DB_SUCCESS) {
        if (table->hasMoreRows())
            rc = DB_MULTIPLE_ROWS;
        else if (table->m_deferredCode)
            rc = table->fail(table->m_deferredCode, table->rare().deferredError);  // a later row failed
    }
    table->closeCursor();
    return rc;
}

int getNextRow(DBtable* table, int* rowCount, int, int) {
    if (!rowCount) return DB_ERR_BAD_CALL;
    if (*rowCount == 0 || !table->isOpen()) {
        int rc = table->openCursor();
        if (rc != DB_SUCCESS) return rc;
    }
    int rc = table->fetchCursor(true);
    if (rc == DB_SUCCESS)
        ++*rowCount;
    else
        table->closeCursor();
    return rc;
}
