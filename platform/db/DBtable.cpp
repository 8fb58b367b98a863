// Statements and row mapping of the database stand-in; see DBtable.h.
#include "db/DBtable.h"

#include "db/DBconnection.h"
#include "db/DBerrors.h"
#include "db/DBfault.h"
#include "db/DBtran.h"
#include "event/EvLog.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

using krdb::Connection;
using krdb::DBfault;
using tsql::Value;

// Runs a binding's statements on SQLite and moves values between result rows and the caller's row
// buffer. openCursor picks a connection, runs the statement and keeps its whole result in memory;
// fetchCursor then hands out one row at a time, stored through the column declarations, until
// closeCursor drops the result. rowInsert, rowUpdate and rowDelete build their SQL from the same
// declarations and end in runWrite, which binds from the row buffer. m_kind chooses the path: 1 is
// a declared table, 3 a batch text, any other value a procedure call.
int DBtable::b_newDBBase = 1;
KrCriticalSection DBtable::DBCriticalSection;

namespace {

// Collects every row of a prepared statement.
int collect(sqlite3_stmt* st, tsql::ResultSet& out) {
    int n = sqlite3_column_count(st);
    // Names are taken only when out has none yet, and before the first step, so a result without
    // rows still has its columns.
    if (out.columns.empty())
        for (int i = 0; i < n; ++i) out.columns.push_back(sqlite3_column_name(st, i));
    int rc;
    // Any code but SQLITE_ROW ends the loop and is returned. The caller must compare it with
    // SQLITE_DONE, since out may already hold rows when a later step fails.
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        std::vector<Value> row;
        row.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            switch (sqlite3_column_type(st, i)) {
                case SQLITE_INTEGER: row.push_back(Value::integer(sqlite3_column_int64(st, i))); break;
                case SQLITE_FLOAT: row.push_back(Value::real(sqlite3_column_double(st, i))); break;
                case SQLITE_NULL: row.push_back(Value::null()); break;
                default: {
                    // Texts and blobs both land here. The text call comes before
                    // sqlite3_column_bytes so that the length is that of the converted text;
                    // passing the length keeps embedded zero bytes.
                    const char* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
                    row.push_back(Value::text(std::string(t ? t : "", static_cast<size_t>(sqlite3_column_bytes(st, i)))));
                }
            }
        }
        out.rows.push_back(std::move(row));
    }
    return rc;
}

// Finalizes the statement on every way out of a scope. A failed prepare leaves st null, which
// sqlite3_finalize accepts, and a returned failSqlite reads its message before this destructor
// runs.
struct Stmt {
    sqlite3_stmt* st = nullptr;
    ~Stmt() { sqlite3_finalize(st); }
};

// Reals lose their fraction toward zero (-2.9 gives -2), texts give their leading number ("12abc"
// gives 12, "abc" gives 0), and NULL gives 0.
int64_t valueAsInt(const Value& v) {
    switch (v.type) {
        case Value::Type::Integer: return v.i;
        case Value::Type::Real: return static_cast<int64_t>(v.r);
        case Value::Type::Text:
        case Value::Type::Blob: return std::strtoll(v.s.c_str(), nullptr, 10);
        default: return 0;
    }
}

// Reals are written with up to 15 significant digits, so 2.0 becomes "2". NULL becomes an empty
// text, so a caller that must tell the two apart has to test isNull first.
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
    // Steps back while the first byte left out is a continuation byte. For the bytes 61 C3 A9 and
    // max 2, s[2] is A9, so n drops to 1, where C3 starts a character: the cut keeps one byte.
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return n;
}

}  // namespace

// The binding does not add itself to tran here, and the int argument is ignored. The class name is
// the table name with its first letter in upper case: "orders" gives "Orders".
DBtable::DBtable(const char* name, int, DBtran* tran) : m_dbName(name ? name : ""), m_tran(tran) {
    m_className = m_dbName;
    if (!m_className.empty())
        m_className[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(m_className[0])));
}

DBtable::~DBtable() {
    clearInputs();
    // The transaction must outlive its bindings, because this call goes through the pointer kept
    // since construction. The lock is static, so it is shared by all bindings, whichever
    // transaction they belong to.
    if (m_tran) {
        KrCriticalSectionLock lock(&DBCriticalSection);
        m_tran->removeObject(this);
    }
}

void DBtable::clearInputs() {
    // The binding owns the values given to BindInput and deletes them here.
    for (auto* v : m_inputs) delete v;
    m_inputs.clear();
}

// Records a failure on the binding and on its transaction, so either can give its text, and hands
// the code back so that callers can return the call directly.
int DBtable::fail(int code, const std::string& msg) {
    m_lastCode = code;
    m_lastError = msg;
    if (m_tran) m_tran->setLastError(code, msg);
    return code;
}

int DBtable::failSqlite(Connection* c, const std::string& sql) {
    // The code and message belong to the connection's latest call, so failSqlite must run before
    // anything else uses the handle.
    int ext = sqlite3_extended_errcode(c->handle());
    int code = krdb::mapSqliteError(ext);
    std::string msg = sqlite3_errmsg(c->handle());
    if (code == DB_ERR_BUSY)
        msg = "the configuration database stayed locked by another transaction for " +
              std::to_string(krdb::busyTimeoutMs()) + " ms: " + msg;
    else if (code == DB_DUPLICATE_KEY)
        msg = "Violation of PRIMARY KEY constraint on " + m_dbName + ": " + msg;
    else if (code == DB_DUPLICATE_UNIQUE)
        msg = "Violation of UNIQUE KEY constraint on " + m_dbName + ": " + msg;
    // The statement's text goes to the log only; the message kept for the caller does not include
    // it.
    platform::EvLog::write(10, m_dbName.c_str(), "statement failed: " + sql + " -> " + msg);
    return fail(code, msg);
}

// The pointer refers to m_errorText and holds until the next getErrorStr on this binding or the
// binding's end.
const char* DBtable::getErrorStr(int code) {
    m_errorText = krdb::errorText(code, m_lastCode, m_lastError);
    return m_errorText.c_str();
}

// Looks first at the binding's own started transaction, then at one open on this thread, and last
// at the thread's plain connection. code is set only when that last one cannot be had.
Connection* DBtable::connectionFor(bool write, int& code) {
    if (m_tran && m_tran->isStarted()) return m_tran->connection();
    DBtran* open = krdb::threadOpenTransaction();
    // A write joins the thread's open transaction on the same database; on another connection it
    // would wait for a lock its own thread holds, until the busy timeout. A read joins only at
    // isolation 4 and otherwise runs outside that transaction.
    if (open && open->connection() && (write || m_isolation == 4) &&
        open->connection()->path() == krdb::databasePath())
        return open->connection();
    std::string err;
    Connection* c = krdb::threadConnection(err);
    if (!c) code = fail(DB_ERR_CANNOT_OPEN_DB, err);
    return c;
}

void DBtable::setWhere(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    m_where = platform::vformat(format, ap);
    va_end(ap);
}

// Both sides are put in parentheses so that an OR inside one keeps its meaning: "a = 1" joined by
// AND with "b = 2 OR c = 3" gives "(a = 1) AND (b = 2 OR c = 3)". With no condition yet, the
// connector is dropped.
void DBtable::setCatWhere(const char* connector, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string cond = platform::vformat(format, ap);
    va_end(ap);
    if (krdb::trimBlanks(m_where).empty())
        m_where = cond;
    else
        m_where = "(" + m_where + ") " + (connector ? connector : "AND") + " (" + cond + ")";
}

void DBtable::setOrderBy(const char* orderBy) { m_orderBy = orderBy ? orderBy : ""; }

void DBtable::setTop(int n) { m_top = n; }

// m_where stays as the caller wrote it and is translated at each use. The translation can throw
// tsql::Error, so callers build their SQL inside a try block.
std::string DBtable::whereClause() const {
    std::string w = krdb::trimBlanks(m_where);
    if (w.empty()) return std::string();
    return " WHERE " + tsql::translateFragment(w);
}

std::string DBtable::selectSql(bool count) const {
    std::string sql = "SELECT ";
    if (count) {
        sql += "COUNT(*)";
    } else {
        // The column order here is the contract with fetchCursor, which stores result column i
        // into declared column i.
        for (int i = 0; i < m_decl->columnCount; ++i) {
            if (i) sql += ", ";
            sql += krdb::quoteIdentifier(m_decl->columns[i].name);
        }
    }
    sql += " FROM " + krdb::quoteIdentifier(m_decl->dbName) + whereClause();
    // A count ignores both the order and the limit, so it can exceed the number of rows a select
    // with setTop returns. A top of 0 or less means no limit.
    if (!count) {
        std::string ob = krdb::trimBlanks(m_orderBy);
        if (!ob.empty()) sql += " ORDER BY " + tsql::translateFragment(ob);
        if (m_top > 0) sql += " LIMIT " + std::to_string(m_top);
    }
    return sql;
}

int DBtable::runQuery(Connection* c) {
    // The old rows go before anything can fail, so a failed run cannot leave an earlier result
    // behind.
    m_result = tsql::ResultSet();
    m_next = 0;
    std::string err;
    int sqliteCode = 0;
    if (m_kind == 1) {
        std::string sql;
        try {
            sql = selectSql(false);
        } catch (const tsql::Error& e) {
            return fail(DB_ERR_SYNTAX, e.what());
        }
        Stmt s;
        if (sqlite3_prepare_v2(c->handle(), sql.c_str(), -1, &s.st, nullptr) != SQLITE_OK) return failSqlite(c, sql);
        // Only SQLITE_DONE means that every row was read; a lock or error halfway is a failure
        // even if rows were collected.
        if (collect(s.st, m_result) != SQLITE_DONE) return failSqlite(c, sql);
        return DB_SUCCESS;
    }
    int rc;
    if (m_kind == 3) {
        rc = tsql::runBatch(c->handle(), m_query, {}, m_result, err, &sqliteCode);
    } else {
        std::vector<Value> args;
        // Typed inputs take precedence over a values clause. Arguments go by position in BindInput
        // order, so a null input still takes its place.
        if (m_typedInputs) {
            for (auto* v : m_inputs) {
                if (v->isNull()) {
                    args.push_back(Value::null());
                    continue;
                }
                v->setString();
                int t = v->getDataType();
                // Types 1 and 4 are parsed from their text as decimal integers; the others go as
                // text.
                if (t == 1 || t == 4)
                    args.push_back(Value::integer(std::strtoll(v->getStr().c_str(), nullptr, 10)));
                else
                    args.push_back(Value::text(v->getStr()));
            }
        } else if (!m_valuesClause.empty()) {
            try {
                args = tsql::parseValuesClause(m_valuesClause);
            } catch (const tsql::Error& e) {
                return fail(DB_ERR_SYNTAX, e.what());
            }
        }
        rc = tsql::execProcedure(c->handle(), m_dbName, args, m_result, err, &sqliteCode);
    }
    // The runner answers 0 for success and 1 for a syntax error. A 2 is mapped from its SQLite
    // code when there is one; everything else is reported as DB_ERR_BATCH.
    if (rc == 0) return DB_SUCCESS;
    if (rc == 1) return fail(DB_ERR_SYNTAX, err);
    if (rc == 2 && sqliteCode) {
        int code = krdb::mapSqliteError(sqliteCode);
        return fail(code, err);
    }
    return fail(DB_ERR_BATCH, err);
}

int DBtable::openCursor() {
    if (int inj = DBfault::check(DBfault::Open))
        return fail(inj, DBfault::message(DBfault::Open) ? DBfault::message(DBfault::Open) : "injected failure opening " + m_dbName);
    if (!m_decl && m_kind == 1) return fail(DB_ERR_BAD_CALL, "binding " + m_dbName + " has no declaration");
    int code = 0;
    // A batch or procedure may write, so it asks for its connection as a writer.
    Connection* c = connectionFor(m_kind != 1, code);
    if (!c) return code;
    // Cleared before the run, so that after a failed query fetchCursor answers DB_ERR_NOT_OPEN
    // instead of handing out partial rows.
    m_open = false;
    int rc = runQuery(c);
    if (rc != DB_SUCCESS) return rc;
    m_open = true;
    return DB_SUCCESS;
}

// Writes one value at the column's offset in the row buffer, whose layout must match the
// declaration, since the letter alone decides how many bytes are written and as what type.
void DBtable::storeValue(int col, const Value& v) {
    const krdb::ColumnDecl& c = m_decl->columns[col];
    char* f = static_cast<char*>(m_row) + c.offset;
    switch (c.letter) {
        case 'i': *reinterpret_cast<int32_t*>(f) = static_cast<int32_t>(valueAsInt(v)); break;
        case 'b':
        case 'x': *reinterpret_cast<int64_t*>(f) = valueAsInt(v); break;
        case 't': {
            DB_DATETIME& d = *reinterpret_cast<DB_DATETIME*>(f);
            // Clearing first means that a NULL leaves a cleared date, not the previous row's.
            d.clear();
            if (v.type == Value::Type::Integer) {
                DBodbcDate(static_cast<long>(v.i), d, false);
            } else if (!v.isNull()) {
                int y = 0, mo = 0, da = 0, h = 0, mi = 0, s = 0, ms = 0;
                // Parts missing from the text stay 0, so a date alone means midnight. The fraction
                // is taken as whole milliseconds, three digits as bindRow writes them: ".250"
                // gives 250, stored as 250000000 nanoseconds.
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
                std::string t = valueAsText(v);
                // One byte is kept for the terminator: a column of size 10 holds at most 9 bytes
                // of text, fewer when the cut would split a character.
                size_t n = utf8Cut(t, static_cast<size_t>(c.size - 1));
                std::memcpy(f, t.data(), n);
                f[n] = '\0';
            } else {
                char*& p = *reinterpret_cast<char**>(f);
                // The buffer's pointer is replaced on each fetch, so before the first one it must
                // be null or come from new[]. A caller that keeps the old pointer loses its text
                // here. NULL leaves a null pointer, an empty text a one-byte string.
                delete[] p;
                p = nullptr;
                if (!v.isNull()) {
                    std::string t = valueAsText(v);
                    p = new char[t.size() + 1];
                    std::memcpy(p, t.c_str(), t.size() + 1);
                }
            }
    }
}

int DBtable::fetchCursor(bool) {
    if (int inj = DBfault::check(DBfault::Fetch))
        return fail(inj, DBfault::message(DBfault::Fetch) ? DBfault::message(DBfault::Fetch) : "injected failure fetching from " + m_dbName);
    if (!m_open) return fail(DB_ERR_NOT_OPEN, "no result set is open on " + m_dbName);
    if (m_next >= m_result.rows.size()) {
        // Running out of rows is not a failure, so the last code is cleared. m_next stays at the
        // end, and further fetches answer the same until the cursor is reopened or closed.
        m_lastCode = 0;
        return DB_NO_DATA;
    }
    const auto& row = m_result.rows[m_next++];
    // Without a declaration or row buffer the fetch only moves on. Declared columns beyond the
    // row's width are stored as NULL, so no value of the previous row remains.
    if (m_decl && m_row) {
        for (int i = 0; i < m_decl->columnCount; ++i)
            storeValue(i, i < static_cast<int>(row.size()) ? row[static_cast<size_t>(i)] : Value::null());
    }
    return DB_SUCCESS;
}

int DBtable::closeCursor() {
    if (int inj = DBfault::check(DBfault::Close)) {
        // An injected failure still closes the cursor, so the caller need not close it again.
        m_open = false;
        return fail(inj, DBfault::message(DBfault::Close) ? DBfault::message(DBfault::Close)
                                                          : "injected failure closing " + m_dbName);
    }
    m_open = false;
    m_result = tsql::ResultSet();
    m_next = 0;
    return DB_SUCCESS;
}

int DBtable::getXMLResult(std::string& out) {
    if (int inj = DBfault::check(DBfault::Xml))
        return fail(inj, DBfault::message(DBfault::Xml) ? DBfault::message(DBfault::Xml) : "injected failure reading the result of " + m_dbName);
    if (!m_open) return fail(DB_ERR_NOT_OPEN, "no result set is open on " + m_dbName);
    // Appends the first column of each row not yet fetched, without clearing out, and leaves the
    // cursor at its end. A long text split over several rows is thus joined in order.
    for (; m_next < m_result.rows.size(); ++m_next) {
        const auto& row = m_result.rows[m_next];
        if (!row.empty()) out += valueAsText(row[0]);
    }
    return DB_SUCCESS;
}

// Answers the count, or -1 with the reason in code; a null code is pointed at a local so the rest
// need not test it.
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
    Connection* c = connectionFor(m_kind != 1, rc);
    if (!c) {
        *code = rc;
        return -1;
    }
    // A batch or procedure has no table to count, so it is run in full, with whatever it changes,
    // and its rows are counted and dropped.
    if (m_kind != 1) {
        rc = runQuery(c);
        if (rc != DB_SUCCESS) {
            *code = rc;
            return -1;
        }
        int n = static_cast<int>(m_result.rows.size());
        m_result = tsql::ResultSet();
        return n;
    }
    std::string sql;
    try {
        sql = selectSql(true);
    } catch (const tsql::Error& e) {
        *code = fail(DB_ERR_SYNTAX, e.what());
        return -1;
    }
    Stmt s;
    // COUNT(*) answers exactly one row, so anything but a row from the first step is a failure.
    if (sqlite3_prepare_v2(c->handle(), sql.c_str(), -1, &s.st, nullptr) != SQLITE_OK ||
        sqlite3_step(s.st) != SQLITE_ROW) {
        *code = failSqlite(c, sql);
        return -1;
    }
    return static_cast<int>(sqlite3_column_int64(s.st, 0));
}

int DBtable::bindRow(sqlite3_stmt* st, int& index, int col) {
    const krdb::ColumnDecl& c = m_decl->columns[col];
    const char* f = static_cast<const char*>(m_row) + c.offset;
    // SQLite numbers parameters from 1. The caller starts index at 0 and it is raised before use,
    // so successive calls fill successive parameters.
    int i = ++index;
    switch (c.letter) {
        case 'i': return sqlite3_bind_int(st, i, *reinterpret_cast<const int32_t*>(f));
        case 'b':
        case 'x': return sqlite3_bind_int64(st, i, *reinterpret_cast<const int64_t*>(f));
        case 't': {
            const DB_DATETIME& d = *reinterpret_cast<const DB_DATETIME*>(f);
            // A date whose year, month and day are all 0 stands for no date and is bound as NULL.
            if (d.year == 0 && d.month == 0 && d.day == 0) return sqlite3_bind_null(st, i);
            char buf[64];
            // The fraction is in nanoseconds and is cut to milliseconds: 250999999 is written as
            // ".250". The fixed widths make the texts sort in date order for four-digit years.
            std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02u:%02u:%02u.%03u", d.year, d.month, d.day, d.hour,
                          d.minute, d.second, d.fraction / 1000000u);
            // SQLITE_TRANSIENT makes SQLite copy the text now; buf is gone before the statement is
            // stepped.
            return sqlite3_bind_text(st, i, buf, -1, SQLITE_TRANSIENT);
        }
        default:
            // The length is bounded by the column's size, so a buffer filled to its last byte
            // without a terminator is not read past its end.
            if (c.size > 0)
                return sqlite3_bind_text(st, i, f, static_cast<int>(strnlen(f, static_cast<size_t>(c.size))),
                                         SQLITE_TRANSIENT);
            {
                const char* p = *reinterpret_cast<char* const*>(f);
                return p ? sqlite3_bind_text(st, i, p, -1, SQLITE_TRANSIENT) : sqlite3_bind_null(st, i);
            }
    }
}

int DBtable::rowInsert(bool) {
    if (int inj = DBfault::check(DBfault::Insert))
        return fail(inj, DBfault::message(DBfault::Insert) ? DBfault::message(DBfault::Insert) : "injected failure inserting into " + m_dbName);
    if (m_kind != 1 || !m_decl) return fail(DB_ERR_BAD_CALL, "insert is not supported on " + m_dbName);
    int code = 0;
    Connection* c = connectionFor(true, code);
    if (!c) return code;
    const char* ident = m_decl->identity;
    std::string cols, qs;
    std::vector<int> bound;
    for (int i = 0; i < m_decl->columnCount; ++i) {
        // The identity is left out so that SQLite assigns it. The names are compared with case.
        if (ident && *ident && std::strcmp(m_decl->columns[i].name, ident) == 0) continue;
        if (!cols.empty()) {
            cols += ", ";
            qs += ", ";
        }
        cols += krdb::quoteIdentifier(m_decl->columns[i].name);
        qs += "?";
        bound.push_back(i);
    }
    // A table whose only column is the identity has nothing to list, and SQLite takes DEFAULT
    // VALUES in place of an empty column list.
    std::string sql = "INSERT INTO " + krdb::quoteIdentifier(m_decl->dbName) +
                      (cols.empty() ? std::string(" DEFAULT VALUES") : " (" + cols + ") VALUES (" + qs + ")");
    if (int rc = runWrite(c, sql, bound, false)) return rc;
    if (ident && *ident && m_identityAddr) {
        int col = m_decl->columnIndex(ident);
        // Read from the same connection right after the insert, before another insert there can
        // change it. The variable at m_identityAddr must be 4 bytes wide for letter 'i' and 8
        // bytes otherwise.
        sqlite3_int64 id = sqlite3_last_insert_rowid(c->handle());
        if (col >= 0 && m_decl->columns[col].letter == 'i')
            *static_cast<int32_t*>(m_identityAddr) = static_cast<int32_t>(id);
        else
            *static_cast<int64_t*>(m_identityAddr) = id;
    }
    return DB_SUCCESS;
}

// With a format, its text is the SET list and the condition is the one from setWhere. Without one,
// values and keys both come from the row buffer, and setWhere counts only when the table has
// neither keys nor identity.
int DBtable::rowUpdate(const char* format, ...) {
    if (int inj = DBfault::check(DBfault::Update))
        return fail(inj, DBfault::message(DBfault::Update) ? DBfault::message(DBfault::Update) : "injected failure updating " + m_dbName);
    if (m_kind != 1 || !m_decl) return fail(DB_ERR_BAD_CALL, "update is not supported on " + m_dbName);
    int code = 0;
    Connection* c = connectionFor(true, code);
    if (!c) return code;
    std::string sql = "UPDATE " + krdb::quoteIdentifier(m_decl->dbName) + " SET ";
    std::vector<int> setCols, keyCols;
    try {
        if (format) {
            va_list ap;
            va_start(ap, format);
            std::string setList = platform::vformat(format, ap);
            va_end(ap);
            sql += tsql::translateFragment(setList) + whereClause();
        } else {
            // From the row buffer: every column but the identity and the keys,
            // for the row the keys (or the identity) of the buffer name.
            const char* ident = m_decl->identity;
            for (int k = 0; k < m_decl->keyCount; ++k) {
                int col = m_decl->columnIndex(krdb::trimBlanks(m_decl->keys[k]).c_str());
                if (col >= 0) keyCols.push_back(col);
            }
            // The identity serves as the key only when no declared key was found among the
            // columns.
            if (keyCols.empty() && ident && *ident) keyCols.push_back(m_decl->columnIndex(ident));
            for (int i = 0; i < m_decl->columnCount; ++i) {
                bool isKey = false;
                for (int k : keyCols) isKey = isKey || k == i;
                // The identity stays out of the SET list even when other columns are the keys.
                if (isKey || (ident && *ident && std::strcmp(m_decl->columns[i].name, ident) == 0)) continue;
                if (!setCols.empty()) sql += ", ";
                sql += krdb::quoteIdentifier(m_decl->columns[i].name) + " = ?";
                setCols.push_back(i);
            }
            if (keyCols.empty()) {
                sql += whereClause();
            } else {
                sql += " WHERE ";
                for (size_t k = 0; k < keyCols.size(); ++k) {
                    if (k) sql += " AND ";
                    sql += krdb::quoteIdentifier(m_decl->columns[keyCols[k]].name) + " = ?";
                }
            }
        }
    } catch (const tsql::Error& e) {
        return fail(DB_ERR_SYNTAX, e.what());
    }
    // Binding follows the order of the question marks, SET before WHERE. With columns id, a, b and
    // key id, the text is "SET a = ?, b = ? WHERE id = ?" and the bound columns are 1, 2, 0. With
    // a format both lists are empty.
    setCols.insert(setCols.end(), keyCols.begin(), keyCols.end());
    return runWrite(c, sql, setCols, true);
}

int DBtable::rowDelete() {
    if (int inj = DBfault::check(DBfault::Delete))
        return fail(inj, DBfault::message(DBfault::Delete) ? DBfault::message(DBfault::Delete) : "injected failure deleting from " + m_dbName);
    if (m_kind != 1 || !m_decl) return fail(DB_ERR_BAD_CALL, "delete is not supported on " + m_dbName);
    int code = 0;
    Connection* c = connectionFor(true, code);
    if (!c) return code;
    std::string sql;
    try {
        // Rows are chosen by the setWhere condition alone, never by the keys in the row buffer;
        // with no condition set, the whole table is emptied.
        sql = "DELETE FROM " + krdb::quoteIdentifier(m_decl->dbName) + whereClause();
    } catch (const tsql::Error& e) {
        return fail(DB_ERR_SYNTAX, e.what());
    }
    return runWrite(c, sql, {}, true);
}

int DBtable::runWrite(Connection* c, const std::string& sql, const std::vector<int>& bindColumns,
                      bool noRowIsNoData) {
    Stmt s;
    if (sqlite3_prepare_v2(c->handle(), sql.c_str(), -1, &s.st, nullptr) != SQLITE_OK) return failSqlite(c, sql);
    int idx = 0;
    for (int col : bindColumns) bindRow(s.st, idx, col);
    if (sqlite3_step(s.st) != SQLITE_DONE) return failSqlite(c, sql);
    // An update or delete that matched nothing answers DB_NO_DATA with the last code cleared, so
    // callers can tell it from an error. Inserts pass false and skip this test.
    if (noRowIsNoData && sqlite3_changes(c->handle()) == 0) {
        m_lastCode = 0;
        return DB_NO_DATA;
    }
    return DB_SUCCESS;
}

void DBtable::ClearBoundInputs() {
    clearInputs();
    m_valuesClause.clear();
}

// Takes ownership: the value must come from new and must not be deleted by the caller, as
// clearInputs does that. The order of calls is the order of the arguments.
void DBtable::BindInput(KRDBDataTypeBase* value) { m_inputs.push_back(value); }

// Only reserves memory; the text itself is set by CallDBsprintfWrapper.
void DBtable::valuesClauseCheck(size_t length) { m_valuesClause.reserve(length + 1); }

void DBtable::querySizeCheck(size_t length, bool) { m_query.reserve(length + 1); }

void DBtable::CallDBsprintfWrapper(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string text = platform::vformat(format, ap);
    va_end(ap);
    // A batch keeps the text as its statement; any other kind keeps it as the values clause, which
    // runQuery parses when there are no typed inputs.
    if (m_kind == 3)
        m_query = text;
    else
        m_valuesClause = text;
}

size_t DBsizeof(const char* format, va_list ap) {
    va_list copy;
    // Measuring uses up an argument list, so a copy is measured and ap stays usable for the
    // DBsprintf that follows. The length leaves out the terminator: "%d-%s" with 12 and "ab" gives
    // 5 and needs a buffer of 6.
    va_copy(copy, ap);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    return n < 0 ? 0 : static_cast<size_t>(n);
}

int DBsprintf(char* buffer, size_t size, const char* format, va_list ap) {
    // Answers the full length even when the text was cut: "12-ab" into 4 bytes writes "12-" and
    // answers 5.
    return std::vsnprintf(buffer, size, format, ap);
}

int getOneRow(DBtable* table, bool, int, int) {
    int rc = table->openCursor();
    if (rc != DB_SUCCESS) return rc;
    rc = table->fetchCursor(true);
    // The row count must be read before closeCursor drops the result. With several rows the first
    // one is already in the row buffer when DB_MULTIPLE_ROWS is answered.
    if (rc == DB_SUCCESS && table->resultRowCount() > 1) rc = DB_MULTIPLE_ROWS;
    table->closeCursor();
    return rc;
}

int getNextRow(DBtable* table, int* rowCount, int, int) {
    if (!rowCount) return DB_ERR_BAD_CALL;
    // The caller starts with *rowCount at 0, which opens the cursor, and passes the same counter
    // each time. The end of rows or a failure closes the cursor, so a call after that runs the
    // query again from its first row.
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

void log_error(const char* file, int line, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string text = platform::vformat(format, ap);
    va_end(ap);
    platform::EvLog::write(platform::EvLog::kAlways, nullptr,
                           std::string(file ? file : "") + ":" + std::to_string(line) + " " + text);
}
