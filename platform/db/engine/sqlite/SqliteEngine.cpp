// The SQLite engine's connection and statement; see SqliteEngine.h.
#include "db/engine/sqlite/SqliteEngine.h"

#include "db/engine/sqlite/SqliteFunctions.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <unordered_map>
#include <string>

namespace krdb {
namespace engine {
namespace sqlite {
namespace {

static_assert(code::kRow == SQLITE_ROW && code::kDone == SQLITE_DONE && code::kBusy == SQLITE_BUSY &&
                  code::kConstraint == SQLITE_CONSTRAINT && code::kLocked == SQLITE_LOCKED &&
                  code::kError == SQLITE_ERROR && code::kMisuse == SQLITE_MISUSE && code::kSchema == SQLITE_SCHEMA,
              "the layer's codes are SQLite's numbers: nothing to map");
static_assert(code::kBusySnapshot == SQLITE_BUSY_SNAPSHOT &&
                  code::kConstraintPrimaryKey == SQLITE_CONSTRAINT_PRIMARYKEY &&
                  code::kConstraintUnique == SQLITE_CONSTRAINT_UNIQUE &&
                  code::kConstraintRowid == SQLITE_CONSTRAINT_ROWID &&
                  code::kConstraintNotNull == SQLITE_CONSTRAINT_NOTNULL &&
                  code::kConstraintCheck == SQLITE_CONSTRAINT_CHECK &&
                  code::kConstraintForeignKey == SQLITE_CONSTRAINT_FOREIGNKEY,
              "extended codes too");

// SQLite's allocation statistics take one process-wide mutex on every
// allocation, which alone keeps reads on separate connections from scaling
// past a couple of threads. Nothing here reads them, so they are off from
// the moment the library is loaded (before SQLite initialises; when a host
// has already initialised SQLite the call is refused and changes nothing).
[[maybe_unused]] const bool g_memStatusOff = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;

// SQLite counts a text's length in an int.
inline int byteCount(size_t n) { return n > 0x7fffffff ? -1 : static_cast<int>(n); }

// Writes a column over x, reusing x's text memory.
inline void columnOver(sqlite3_stmt* st, int c, tsql::Value& x) {
    valueInto(sqlite3_column_value(st, c), x);
}

class SqliteStatement final : public Statement {
public:
    explicit SqliteStatement(sqlite3_stmt* st) : m_st(st) {}
    ~SqliteStatement() override { sqlite3_finalize(m_st); }

    int step() override {
        if (StatementObserver* o = statementObserver())
            if (!sqlite3_stmt_busy(m_st)) o->running(sqlite3_sql(m_st), sqlite3_bind_parameter_count(m_st));
        return sqlite3_step(m_st);
    }
    void reset() override { sqlite3_reset(m_st); }
    void clearBindings() override { sqlite3_clear_bindings(m_st); }
    bool readOnly() const override { return sqlite3_stmt_readonly(m_st) != 0; }
    const char* sql() const override {
        const char* s = sqlite3_sql(m_st);
        return s ? s : "";
    }
    int timesReprepared() const override { return sqlite3_stmt_status(m_st, SQLITE_STMTSTATUS_REPREPARE, 0); }

    int parameterCount() const override { return sqlite3_bind_parameter_count(m_st); }
    const char* parameterName(int i) const override { return sqlite3_bind_parameter_name(m_st, i); }
    int parameterIndex(const char* name) const override { return sqlite3_bind_parameter_index(m_st, name); }
    int bindNull(int i) override { return sqlite3_bind_null(m_st, i); }
    int bindInt64(int i, int64_t v) override { return sqlite3_bind_int64(m_st, i, v); }
    int bindDouble(int i, double v) override { return sqlite3_bind_double(m_st, i, v); }
    int bindText(int i, const char* s, size_t n) override {
        return sqlite3_bind_text(m_st, i, s, byteCount(n), SQLITE_TRANSIENT);
    }
    int bindTextInPlace(int i, const char* s, size_t n) override {
        return sqlite3_bind_text(m_st, i, s, byteCount(n), SQLITE_STATIC);
    }
    int bindBlob(int i, const void* p, size_t n) override {
        return sqlite3_bind_blob(m_st, i, p, byteCount(n), SQLITE_TRANSIENT);
    }
    int bind(int i, const tsql::Value& v) override { return bindOne(i, v); }
    int bindAll(int first, const tsql::Value* values, size_t n) override {
        for (size_t k = 0; k < n; ++k) {
            const int rc = bindOne(first + static_cast<int>(k), values[k]);
            if (rc != SQLITE_OK) return rc;
        }
        return SQLITE_OK;
    }

    int bindEach(const ParameterValue* bindings, size_t n) override {
        for (size_t k = 0; k < n; ++k) {
            const int rc = bindOne(bindings[k].index, *bindings[k].value);
            if (rc != SQLITE_OK) return rc;
        }
        return SQLITE_OK;
    }

    int columnCount() const override { return sqlite3_column_count(m_st); }
    const char* columnName(int c) const override { return sqlite3_column_name(m_st, c); }
    const char* columnDeclaredType(int c) const override { return sqlite3_column_decltype(m_st, c); }
    ColumnType columnType(int c) override {
        switch (sqlite3_column_type(m_st, c)) {
            case SQLITE_INTEGER: return ColumnType::Integer;
            case SQLITE_FLOAT: return ColumnType::Real;
            case SQLITE_TEXT: return ColumnType::Text;
            case SQLITE_BLOB: return ColumnType::Blob;
            default: return ColumnType::Null;
        }
    }
    int64_t columnInt64(int c) override { return sqlite3_column_int64(m_st, c); }
    double columnDouble(int c) override { return sqlite3_column_double(m_st, c); }
    const char* columnText(int c, size_t& n) override {
        const char* p = reinterpret_cast<const char*>(sqlite3_column_text(m_st, c));
        n = p ? static_cast<size_t>(sqlite3_column_bytes(m_st, c)) : 0;
        return p;
    }
    const void* columnBlob(int c, size_t& n) override {
        const void* p = sqlite3_column_blob(m_st, c);
        n = p ? static_cast<size_t>(sqlite3_column_bytes(m_st, c)) : 0;
        return p;
    }
    ColumnType columnView(int c, ColumnView& view) override {
        // The value is taken once; its type and contents are read from it
        // without going through the statement again for each.
        sqlite3_value* v = sqlite3_column_value(m_st, c);
        switch (sqlite3_value_type(v)) {
            case SQLITE_INTEGER: view.i = sqlite3_value_int64(v); return ColumnType::Integer;
            case SQLITE_FLOAT: view.r = sqlite3_value_double(v); return ColumnType::Real;
            case SQLITE_TEXT:
                view.p = reinterpret_cast<const char*>(sqlite3_value_text(v));
                view.n = view.p ? static_cast<size_t>(sqlite3_value_bytes(v)) : 0;
                return ColumnType::Text;
            case SQLITE_BLOB:
                view.p = static_cast<const char*>(sqlite3_value_blob(v));
                view.n = view.p ? static_cast<size_t>(sqlite3_value_bytes(v)) : 0;
                return ColumnType::Blob;
            default: return ColumnType::Null;
        }
    }
    void column(int c, tsql::Value& into) override { columnOver(m_st, c, into); }
    void readRow(tsql::Value* into, size_t n) override {
        for (size_t c = 0; c < n; ++c) columnOver(m_st, static_cast<int>(c), into[c]);
    }

private:
    int bindOne(int i, const tsql::Value& v) {
        switch (v.type) {
            case tsql::Value::Type::Null: return sqlite3_bind_null(m_st, i);
            case tsql::Value::Type::Integer: return sqlite3_bind_int64(m_st, i, v.i);
            case tsql::Value::Type::Real: return sqlite3_bind_double(m_st, i, v.r);
            case tsql::Value::Type::Text:
                return sqlite3_bind_text(m_st, i, v.s.c_str(), textLength(v.s.data(), v.s.size()),
                                         SQLITE_TRANSIENT);
            case tsql::Value::Type::Blob:
                return sqlite3_bind_blob(m_st, i, v.s.data(), byteCount(v.s.size()), SQLITE_TRANSIENT);
        }
        return SQLITE_MISUSE;
    }

    sqlite3_stmt* m_st;
};

// A new configuration database file is created readable and writable by its
// owner only, whatever the umask; SQLite gives its -wal and -shm files the
// mode of the database file. An existing file keeps its mode.
void createOwnerOnly(const std::string& path) {
    if (path.empty() || path[0] == ':' || path.compare(0, 5, "file:") == 0) return;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;  // it exists (or cannot be made: SQLite reports that)
    fchmod(fd, 0600);
    close(fd);
}


class SqliteConnection final : public DriverConnection {
public:
    explicit SqliteConnection(const std::string& path, bool readOnly = false) {
        if (!readOnly) createOwnerOnly(path);
        int rc = sqlite3_open_v2(path.c_str(), &m_db,
                                 (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                                     SQLITE_OPEN_NOMUTEX,
                                 nullptr);
        if (rc != SQLITE_OK) {
            std::string msg = m_db ? sqlite3_errmsg(m_db) : "out of memory";
            sqlite3_close(m_db);
            m_db = nullptr;
            throw std::runtime_error("cannot open configuration database '" + path + "': " + msg);
        }
        sqlite3_extended_result_codes(m_db, 1);
        // A reader leaves the file's journal mode as it finds it.
        if (!readOnly) exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=NORMAL");
        exec("PRAGMA foreign_keys=OFF");
        // The T-SQL layer's temporary tables (#temp tables, table variables,
        // OUTPUT targets) are this connection's alone and small: kept in
        // memory, a transaction that writes one neither sets up a page cache
        // for a temporary file again nor journals it there.
        exec("PRAGMA temp_store=MEMORY");
        addFunctions(m_db, this);
    }
    // A handle opened elsewhere, borrowed: nothing set on it, nothing closed.
    explicit SqliteConnection(sqlite3* borrowed) : m_db(borrowed), m_owns(false) {}
    ~SqliteConnection() override {
        if (m_db && m_owns) sqlite3_close_v2(m_db);
    }

    sqlite3* handle() const { return m_db; }

    int prepare(const char* sql, size_t n, std::unique_ptr<Statement>& out, bool kept) override {
        out.reset();
        sqlite3_stmt* st = nullptr;
        // n + 1: SQLite is told the text ends with its NUL, sparing it a copy.
        const int rc = kept ? sqlite3_prepare_v3(m_db, sql, byteCount(n + 1), SQLITE_PREPARE_PERSISTENT, &st, nullptr)
                            : sqlite3_prepare_v2(m_db, sql, byteCount(n + 1), &st, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(st);
            return rc;
        }
        if (!st) return SQLITE_MISUSE;  // an empty text or a comment alone
        out.reset(new SqliteStatement(st));
        return SQLITE_OK;
    }
    int exec(const char* sql) override {
        if (StatementObserver* o = statementObserver()) o->running(sql, 0);
        return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
    }

    int begin() override { return exec("BEGIN"); }
    int commit() override { return exec("COMMIT"); }
    int rollback() override { return exec("ROLLBACK"); }
    int savepoint(const std::string& name) override { return exec(("SAVEPOINT " + name).c_str()); }
    int release(const std::string& name) override { return exec(("RELEASE " + name).c_str()); }
    int rollbackTo(const std::string& name) override { return exec(("ROLLBACK TO " + name).c_str()); }
    bool inTransaction() const override { return sqlite3_get_autocommit(m_db) == 0; }
    bool inWriteTransaction() const override { return sqlite3_txn_state(m_db, "main") == SQLITE_TXN_WRITE; }
    bool holdsReadSnapshot() const override {
        // The highest state of the connection's databases answers without a
        // look-up by name: none open means main has none either.
        return sqlite3_txn_state(m_db, nullptr) != SQLITE_TXN_NONE && sqlite3_txn_state(m_db, "main") != SQLITE_TXN_NONE;
    }

    int64_t changes() const override { return sqlite3_changes64(m_db); }
    int64_t totalChanges() const override { return sqlite3_total_changes64(m_db); }
    int64_t lastInsertId() const override { return sqlite3_last_insert_rowid(m_db); }
    bool dataVersion(unsigned& version) override {
        return sqlite3_file_control(m_db, nullptr, SQLITE_FCNTL_DATA_VERSION, &version) == SQLITE_OK;
    }
    int lastErrorCode() const override { return sqlite3_extended_errcode(m_db); }
    const char* lastError() const override { return sqlite3_errmsg(m_db); }
    void setBusyTimeout(int ms) override { sqlite3_busy_timeout(m_db, ms); }
    bool isNativeIdentity(const std::string& schema, const std::string& table, const std::string& column) override {
        // The schema SQLite holds in memory says it: no read of the schema
        // table, which would go through every entry to find the table's by name.
        int autoinc = 0;
        return sqlite3_table_column_metadata(m_db, schema.c_str(), table.c_str(), column.c_str(), nullptr, nullptr,
                                             nullptr, nullptr, &autoinc) == SQLITE_OK &&
               autoinc != 0;
    }
    const Engine& owningEngine() const override { return sqlite::engine(); }

private:
    sqlite3* m_db = nullptr;
    bool m_owns = true;
};

class SqliteEngine final : public Engine {
public:
    const char* name() const override { return "sqlite"; }
    std::unique_ptr<DriverConnection> open(const std::string& target) const override {
        return std::unique_ptr<DriverConnection>(new SqliteConnection(target));
    }
    std::unique_ptr<DriverConnection> openReadOnly(const std::string& target) const override {
        return std::unique_ptr<DriverConnection>(new SqliteConnection(target, true));
    }
};

}  // namespace

const Engine& engine() {
    static const SqliteEngine e;
    return e;
}

const char* codeText(int c) { return sqlite3_errstr(c); }

sqlite3* rawHandle(const DriverConnection* connection) {
    const auto* c = dynamic_cast<const SqliteConnection*>(connection);
    return c ? c->handle() : nullptr;
}

std::unique_ptr<DriverConnection> borrowConnection(sqlite3* db) {
    return std::unique_ptr<DriverConnection>(new SqliteConnection(db));
}

}  // namespace sqlite
}  // namespace engine
}  // namespace krdb
