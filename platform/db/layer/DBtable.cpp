// The binding's lifetime, buffers, failures and connection, and its bound
// inputs; reads are in DBtableRead.cpp, writes in DBtableWrite.cpp, the
// statement texts and conditions in DBtableStatements.cpp. See DBtable.h.
#include "db/layer/DBtable.h"

#include "db/layer/DBconnection.h"
#include "db/layer/DBerrors.h"
#include "db/layer/DBnames.h"
#include "db/layer/DBtran.h"
#include "event/EvLog.h"

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

using krdb::PooledConnection;
namespace engine = krdb::engine;
using tsql::Value;

int DBtable::b_newDBBase = 1;
KrCriticalSection DBtable::DBCriticalSection;

namespace {

// The cells of a procedure's or batch's result that a binding of this thread
// held last (see ResultSet::flat): the next binding's result is read into
// them, so a lookup that builds and ends a binding per call reads its row
// without allocating. Only a small result's are kept, without large texts.
struct KeptCells {
    std::vector<Value> cells;
    std::vector<size_t> ends;
    // The same for the typed inputs of a procedure call: the next binding
    // given inputs takes their buffer (empty) instead of allocating one.
    std::vector<Value> inputs;
};
// This thread's kept cells, reached through a plain pointer: a thread_local
// with a destructor is reached through a check of its initialisation at every
// use, and the cells are reached a few times by every binding.
struct KeptCellsOwner {
    KeptCells cells;
    ~KeptCellsOwner();
};
thread_local KeptCells* t_keptCells = nullptr;
KeptCellsOwner::~KeptCellsOwner() { t_keptCells = nullptr; }
KeptCells& keptCells() {
    if (KeptCells* kept = t_keptCells) return *kept;
    thread_local KeptCellsOwner owner;  // ends with the thread
    t_keptCells = &owner.cells;
    return owner.cells;
}
constexpr size_t kKeptCells = 256, kKeptTextBytes = 1024, kKeptInputs = 32;

}  // namespace

DBtable::DBtable(const char* name, int, DBtran* tran)
    : m_dbName(name ? name : ""), m_tran(tran) {
    m_stream.owner = this;
    m_result.withColumns = false;  // rows are stored into the binding by position
    m_result.flat = true;
}

const std::string& DBtable::emptyText() {
    static const std::string empty;
    return empty;
}

const char* DBtable::getTableName() const {
    // Only traces and failure lines ask, and most bindings never write one:
    // the name is made the first time.
    if (m_dbName.empty()) return "";
    std::string& name = rare().className;
    if (name.empty()) {
        name = m_dbName;
        name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    }
    return name.c_str();
}

DBtable::~DBtable() {
    if (m_streamConn || m_stmt) stopStreaming();
    dropAhead();
    clearInputs();
    if (m_tran) m_tran->removeObject(this);  // the transaction's own thread: no lock
    giveBackCells();
    if (m_inputValues.capacity() != 0 && m_inputValues.capacity() <= kKeptInputs) {
        KeptCells& kept = keptCells();
        if (kept.inputs.capacity() == 0) kept.inputs.swap(m_inputValues);  // emptied by clearInputs
    }
}

void DBtable::endUse() {
    if (m_streamConn || m_stmt) stopStreaming();
    dropAhead();
    if (m_read) m_read->along.clear();
    clearInputs();
    if (m_tran) m_tran->removeObject(this);
    m_tran = nullptr;
    m_top = 0;
    m_isolation = 0;
    m_typedInputs = false;
    m_query.clear();
    m_result.columns.clear();
    m_result.rows.clear();
    m_result.clearRows();  // the cells stay for the next use, held as a thread holds its own:
    if (m_result.cells.size() > kKeptCells) {
        std::vector<Value>().swap(m_result.cells);
        std::vector<size_t>().swap(m_result.ends);
    } else {
        for (Value& v : m_result.cells)
            if (v.s.capacity() > kKeptTextBytes) std::string().swap(v.s);
    }
    m_next = 0;
    m_open = false;
    m_rowAhead = false;
    m_deferredCode = 0;
    m_readColumns.clear();
    m_lastCode = 0;
    m_read.reset();
    m_rare.reset();
}

void DBtable::dropBuffers() {
    std::vector<Value>().swap(m_result.cells);
    std::vector<size_t>().swap(m_result.ends);
    std::vector<Value>().swap(m_inputValues);
}

void DBtable::takeKeptCells() {
    if (!m_result.cells.empty()) return;
    KeptCells& kept = keptCells();
    if (kept.cells.empty()) return;
    m_result.cells.swap(kept.cells);
    m_result.ends.swap(kept.ends);
}

void DBtable::giveBackCells() {
    std::vector<Value>& cells = m_result.cells;
    if (cells.empty() || cells.size() > kKeptCells) return;
    KeptCells& kept = keptCells();
    if (!kept.cells.empty()) return;
    for (Value& v : cells)
        if (v.s.capacity() > kKeptTextBytes) std::string().swap(v.s);
    m_result.ends.clear();
    kept.cells.swap(cells);
    kept.ends.swap(m_result.ends);
}

void DBtable::clearInputs() {
    m_inputValues.clear();
    if (!m_rare || m_rare->inputs.empty()) return;  // a binding given none, or cleared already
    for (auto* v : m_rare->inputs) delete v;
    m_rare->inputs.clear();
}

int DBtable::fail(int code, const std::string& msg) {
    m_lastCode = code;
    rare().lastError = msg;
    if (m_tran) m_tran->setLastError(code, msg);
    return code;
}

int DBtable::failEngine(PooledConnection* c, const std::string& sql) {
    int ext = c->handle()->lastErrorCode();
    int code = krdb::mapEngineError(ext);
    std::string msg = c->handle()->lastError();
    if (ext == engine::code::kBusySnapshot)
        msg = "another writer changed the configuration database after this transaction had read it: " + msg;
    else if (code == DB_ERR_BUSY)
        msg = "the configuration database stayed locked by another transaction for " +
              std::to_string(krdb::busyTimeoutMs()) + " ms: " + msg;
    else if (code == DB_DUPLICATE_KEY)
        msg = "Violation of PRIMARY KEY constraint on " + m_dbName + ": " + msg;
    else if (code == DB_DUPLICATE_UNIQUE)
        msg = "Violation of UNIQUE KEY constraint on " + m_dbName + ": " + msg;
    platform::EvLog::write(10, m_dbName.c_str(), "statement failed: " + sql + " -> " + msg);
    return fail(code, msg);
}

const char* DBtable::getErrorStr(int code) {
    // A general text (a read's 100 among them) is handed out as it stands:
    // only the last failure's own message needs a copy of the binding's.
    const bool own = code == m_lastCode && m_rare && !m_rare->lastError.empty();
    if (!own)
        if (const char* general = krdb::generalErrorText(code)) return general;
    Rare& r = rare();
    r.errorText = krdb::errorText(code, m_lastCode, r.lastError);
    return r.errorText.c_str();
}

PooledConnection* DBtable::connectionFor(bool write, int& code) {
    // A caller's text with a NUL went into this statement (DBnames.h).
    if (krdb::takeCallersTextNote()) {
        code = fail(DB_ERR_TEXT_WITH_NUL, krdb::kTextWithNulText);
        return nullptr;
    }
    if (m_tran && m_tran->isStarted()) return m_tran->connection();
    DBtran* open = krdb::threadOpenTransaction();
    if (open && open->connection() && (write || m_isolation == 4) &&
        open->connection()->path() == krdb::databasePath())
        return open->connection();
    std::string err;
    int failure = DB_ERR_CANNOT_OPEN_DB;
    PooledConnection* c = krdb::threadConnection(err, &failure);
    if (!c) code = fail(failure, err);
    return c;
}

void DBtable::ClearBoundInputs() {
    clearInputs();
    if (m_rare) m_rare->valuesClause.clear();
    if (m_inputValues.capacity() == 0) {
        KeptCells& kept = keptCells();
        if (kept.inputs.capacity() != 0) m_inputValues.swap(kept.inputs);
    }
}

void DBtable::BindInput(KRDBDataTypeBase* value) { rare().inputs.push_back(value); }

void DBtable::valuesClauseCheck(size_t length) { rare().valuesClause.reserve(length + 1); }

void DBtable::querySizeCheck(size_t length, bool) { m_query.reserve(length + 1); }

void DBtable::CallDBsprintfWrapper(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string text = platform::vformat(format, ap);
    va_end(ap);
    if (m_kind == 3)
        m_query = std::move(text);
    else
        rare().valuesClause = std::move(text);
}

size_t DBsizeof(const char* format, va_list ap) {
    va_list copy;
    va_copy(copy, ap);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    return n < 0 ? 0 : static_cast<size_t>(n);
}

int DBsprintf(char* buffer, size_t size, const char* format, va_list ap) {
    return std::vsnprintf(buffer, size, format, ap);
}

void log_error(const char* file, int line, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string text = platform::vformat(format, ap);
    va_end(ap);
    platform::EvLog::write(platform::EvLog::kAlways, nullptr,
                           std::string(file ? file : "") + ":" + std::to_string(line) + " " + text);
}
