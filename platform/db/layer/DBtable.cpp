// Statements and row mapping of the database stand-in; see DBtable.h.
#include "db/layer/DBtable.h"

#include "db/layer/DBconnection.h"
#include "db/layer/DBerrors.h"
#include "db/layer/DBfault.h"
#include "db/layer/DBtran.h"
#include "db/tsql/dialect/Dialect.h"
#include "db/tsql/Parameterize.h"
#include "event/EvLog.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <strings.h>
#include <unordered_map>

using krdb::PooledConnection;
namespace engine = krdb::engine;
using krdb::engine::Statement;
using krdb::DBfault;
using tsql::Value;

int DBtable::b_newDBBase = 1;
KrCriticalSection DBtable::DBCriticalSection;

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

namespace krdb {
// The statements of one binding class, built once from its declaration.
struct StatementTexts {
    unsigned epoch = 0;      // engine::epoch() when built: the dialect they are written in
    std::string select;      // SELECT <columns> FROM <table>
    std::string count;       // SELECT COUNT(*) FROM <table>
    std::string remove;      // DELETE FROM <table>
    std::string updateHead;  // UPDATE <table> SET
    std::string insert;      // every column but the identity, as parameters
    std::vector<int> insertColumns;
    // The insert gives back the new identity as its one row (RETURNING): on
    // an engine whose last insert id is not the identity of this insert.
    bool insertReturnsIdentity = false;
    // Update of the row buffer: every column but the identity and the keys,
    // for the row its keys (or identity) name; without either, the SET part
    // alone, completed by the condition.
    std::string updateByKey;
    // The rows a condition names, decided before a change (changedRowsClause).
    std::string rowIds;
    std::string rowIdColumns;  // what rowIds selects, as the IN before it names it
    std::vector<int> updateColumns;
    size_t updateKeysAt = 0;  // where the key columns start in updateColumns
    bool updateHasKey = false;
};

namespace {
StatementTexts* buildTexts(const ObjectDecl& d) {
    auto* t = new StatementTexts;
    t->epoch = engine::epoch();
    const engine::Dialect& dialect = engine::current().dialect();
    std::string table = dialect.declaredName(d.dbName);
    t->select = "SELECT ";
    for (int i = 0; i < d.columnCount; ++i) {
        if (i) t->select += ", ";
        t->select += dialect.declaredName(d.columns[i].name);
    }
    t->select += " FROM " + table;
    t->count = "SELECT COUNT(*) FROM " + table;
    t->remove = "DELETE FROM " + table;
    t->updateHead = "UPDATE " + table + " SET ";

    const char* ident = d.identity;
    bool hasIdent = ident && *ident;
    std::string cols, qs;
    for (int i = 0; i < d.columnCount; ++i) {
        if (hasIdent && std::strcmp(d.columns[i].name, ident) == 0) continue;
        if (!cols.empty()) {
            cols += ", ";
            qs += ", ";
        }
        cols += dialect.declaredName(d.columns[i].name);
        t->insertColumns.push_back(i);
        qs += dialect.parameter(static_cast<int>(t->insertColumns.size()));
    }
    t->insert = "INSERT INTO " + table + (cols.empty() ? std::string(" DEFAULT VALUES") : " (" + cols + ") VALUES (" + qs + ")");
    if (hasIdent && dialect.identityByReturning()) {
        t->insert += " RETURNING " + dialect.declaredName(ident);
        t->insertReturnsIdentity = true;
    }

    std::vector<int> keyCols;
    for (int k = 0; k < d.keyCount; ++k) {
        int col = d.columnIndex(trimBlanks(d.keys[k]).c_str());
        if (col >= 0) keyCols.push_back(col);
    }
    if (keyCols.empty() && hasIdent) keyCols.push_back(d.columnIndex(ident));
    t->updateByKey = t->updateHead;
    bool first = true;
    for (int i = 0; i < d.columnCount; ++i) {
        bool isKey = false;
        for (int k : keyCols) isKey = isKey || k == i;
        if (isKey || (hasIdent && std::strcmp(d.columns[i].name, ident) == 0)) continue;
        if (!first) t->updateByKey += ", ";
        first = false;
        t->updateColumns.push_back(i);
        t->updateByKey += dialect.declaredName(d.columns[i].name) + " = " + dialect.parameter(static_cast<int>(t->updateColumns.size()));
    }
    t->updateHasKey = !keyCols.empty();
    t->updateKeysAt = t->updateColumns.size();
    if (t->updateHasKey) {
        t->updateByKey += " WHERE ";
        for (size_t k = 0; k < keyCols.size(); ++k) {
            if (k) t->updateByKey += " AND ";
            t->updateByKey += dialect.declaredName(d.columns[keyCols[k]].name) + " = " +
                              dialect.parameter(static_cast<int>(t->updateColumns.size() + k + 1));
        }
        t->updateColumns.insert(t->updateColumns.end(), keyCols.begin(), keyCols.end());
    }
    // The rows a condition names, by the engine's row id where it stays
    // put while the statement runs, else by the key (or identity).
    std::string picked = dialect.rowId("");
    std::string pickedRow = picked;  // as the IN before the SELECT names it
    if (!dialect.stableRowId() && !keyCols.empty()) {
        picked.clear();
        for (size_t k = 0; k < keyCols.size(); ++k)
            picked += (k ? ", " : "") + dialect.declaredName(d.columns[keyCols[k]].name);
        // A row of several columns: (a, b) IN (SELECT a, b ...); selected
        // in parentheses it would be one column holding a row.
        pickedRow = keyCols.size() > 1 ? "(" + picked + ")" : picked;
    }
    t->rowIdColumns = pickedRow;
    t->rowIds = "SELECT " + picked + " FROM " + table;
    return t;
}
}  // namespace
}  // namespace krdb

const krdb::StatementTexts& DBtable::texts() {
    if (!m_texts || m_texts->epoch != engine::epoch()) {
        static std::mutex mutex;
        // Texts of another engine's dialect are kept (a binding may still
        // point at them) but no longer handed out.
        static std::unordered_map<const krdb::ObjectDecl*, std::unique_ptr<krdb::StatementTexts>> byDecl;
        static std::vector<std::unique_ptr<krdb::StatementTexts>> replaced;
        std::lock_guard<std::mutex> lock(mutex);
        auto& slot = byDecl[m_decl];
        if (slot && slot->epoch != engine::epoch()) replaced.push_back(std::move(slot));
        if (!slot) slot.reset(krdb::buildTexts(*m_decl));
        m_texts = slot.get();
    }
    return *m_texts;
}

namespace {
int bindParams(Statement* st, const std::vector<std::pair<std::string, Value>>& params) {
    for (const auto& p : params) {
        int i = st->parameterIndex(p.first.c_str());
        if (i <= 0) continue;
        const Value& v = p.second;
        switch (v.type) {
            case Value::Type::Integer: st->bindInt64(i, v.i); break;
            case Value::Type::Real: st->bindDouble(i, v.r); break;
            case Value::Type::Text: st->bindText(i, v.s.data(), v.s.size()); break;
            case Value::Type::Blob: st->bindBlob(i, v.s.data(), v.s.size()); break;
            default: st->bindNull(i);
        }
    }
    return engine::code::kOk;
}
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

void DBtable::setWhere(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    if (format && std::strcmp(format, "%s") == 0) {
        // A text formatted already (the access templates hand theirs over so):
        // taken as it is, into the condition's buffer.
        const char* text = va_arg(ap, const char*);
        read().where.assign(text ? text : "(null)");
    } else {
        read().where = platform::vformat(format, ap);
    }
    va_end(ap);
}

void DBtable::setCatWhere(const char* connector, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string cond = platform::vformat(format, ap);
    va_end(ap);
    std::string& where = read().where;
    if (krdb::trimBlanks(where).empty())
        where = cond;
    else
        where = "(" + where + ") " + (connector ? connector : "AND") + " (" + cond + ")";
}

void DBtable::setOrderBy(const char* orderBy) { read().orderBy = orderBy ? orderBy : ""; }

void DBtable::setReadColumns(std::initializer_list<const char*> names) {
    m_readColumns.clear();
    if (!m_rare && names.size() == 0) return;  // nothing selected before or now
    std::string& select = rare().readSelect;
    select.clear();
    if (!m_decl) return;
    for (const char* name : names) {
        const int col = name ? m_decl->columnIndex(name) : -1;
        if (col < 0) continue;
        select += m_readColumns.empty() ? "SELECT " : ", ";
        select += krdb::engine::current().dialect().declaredName(m_decl->columns[col].name);
        m_readColumns.push_back(col);
    }
    if (!m_readColumns.empty()) select += " FROM " + krdb::engine::current().dialect().declaredName(m_decl->dbName);
}

void DBtable::setTop(int n) { m_top = n; }

// Conditions, orderings and set lists reach SQLite with their constants as
// parameters, so that statements differing only in those share one prepared
// statement.
namespace {
// Conditions and orderings this thread translated lately, by role and exact
// text: the same reads come again and again (a client's properties, a
// setting by its name), and finding a text costs less than reading it for
// its shape. A translation depends on nothing but its text. A fixed number of
// slots, a text in the slot of its hash: a new text takes the place of the one
// there, and nothing is allocated for the look-up itself.
struct RecentTranslations {
    struct Slot {
        std::string key;
        std::shared_ptr<const tsql::ParameterizedFragment> done;
    };
    static constexpr size_t kSlots = 256;
    std::array<Slot, kSlots> slots;
    unsigned epoch = engine::epoch();  // the engine whose dialect the slots are written in
    std::string key;  // the look-up's key, built in place
};
RecentTranslations& recentTranslations() {
    thread_local RecentTranslations recent;
    return recent;
}
}  // namespace

const DBtable::Translated& DBtable::translated(Translated& memo, const std::string& text, char role) {
    if (memo.valid && memo.text == text) return memo;
    memo.valid = false;
    memo.text = text;
    memo.done.reset();
    const bool blanks = !text.empty() && (text.front() == ' ' || text.back() == ' ');
    std::string trimmed = blanks ? krdb::trimBlanks(text) : std::string();
    const std::string& t = blanks ? trimmed : text;
    memo.present = !t.empty();
    if (memo.present) {
        RecentTranslations& recent = recentTranslations();
        if (recent.epoch != engine::epoch()) {
            for (RecentTranslations::Slot& s : recent.slots) s.done.reset();
            recent.epoch = engine::epoch();
        }
        recent.key.assign(1, role);
        recent.key += t;
        RecentTranslations::Slot& slot =
            recent.slots[std::hash<std::string>()(recent.key) % RecentTranslations::kSlots];
        if (!slot.done || slot.key != recent.key) {
            slot.done = std::make_shared<tsql::ParameterizedFragment>(
                tsql::parameterizeFragment(t, static_cast<tsql::FragmentRole>(role)));
            slot.key = recent.key;
        }
        memo.done = slot.done;
    }
    memo.valid = true;
    return memo;
}

std::string DBtable::whereClause(Params& params) {
    TableRead& r = read();
    const Translated& w = translated(r.whereDone, r.where, static_cast<char>(tsql::FragmentRole::Condition));
    if (!w.present) return std::string();
    params.insert(params.end(), w.done->params.begin(), w.done->params.end());
    return " WHERE " + w.done->sql;
}

namespace {
// Whether a translated condition holds a subquery (its literals are
// parameters by now, so a SELECT in a value cannot be taken for one).
bool hasSubquery(const std::string& sql) {
    for (size_t i = sql.find_first_of("Ss"); i != std::string::npos; i = sql.find_first_of("Ss", i + 1)) {
        if (strncasecmp(sql.c_str() + i, "SELECT", 6) != 0) continue;
        const bool wordStart = i == 0 || !(std::isalnum(static_cast<unsigned char>(sql[i - 1])) || sql[i - 1] == '_');
        const char after = i + 6 < sql.size() ? sql[i + 6] : ' ';
        if (wordStart && !(std::isalnum(static_cast<unsigned char>(after)) || after == '_')) return true;
    }
    return false;
}
}  // namespace

// T-SQL decides which rows a DELETE or an UPDATE changes on the table as it
// was before the statement. SQLite may run a subquery of the condition again
// while it changes rows, so a subquery that reads the same table could miss
// rows the statement already deleted or changed: a condition with a subquery
// therefore picks its rows first.
std::string DBtable::changedRowsClause(Params& params) {
    std::string w = whereClause(params);
    if (!hasSubquery(w)) return w;
    return " WHERE " + texts().rowIdColumns + " IN (" + texts().rowIds + w + ")";
}

const std::string& DBtable::selectSql(bool count) {
    TableRead& r = read();
    std::string& sql = r.sql;
    const Translated& w = translated(r.whereDone, r.where, static_cast<char>(tsql::FragmentRole::Condition));
    sql.assign(count ? texts().count : m_readColumns.empty() ? texts().select : rare().readSelect);
    if (w.present) {
        sql += " WHERE ";
        sql += w.done->sql;
    }
    if (!count) {
        const Translated& o = translated(r.orderDone, r.orderBy, static_cast<char>(tsql::FragmentRole::Ordering));
        if (o.present) {
            sql += " ORDER BY ";
            sql += o.done->sql;
        }
        if (m_top > 0) {
            sql += " LIMIT ";
            sql += std::to_string(m_top);
        }
    }
    return sql;
}

void DBtable::bindSelect(Statement* st, bool count) {
    if (!m_read) return;
    if (m_read->whereDone.done) bindParams(st, m_read->whereDone.done->params);
    if (!count && m_read->orderDone.done) bindParams(st, m_read->orderDone.done->params);
}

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
        c->beforeStatement(false);
        if (m_stmt.prepare(c->statements(), sql) != engine::code::kOk) return failEngine(c, sql);
        bindSelect(m_stmt.get(), false);
        int rc = m_stmt.get()->step();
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

int DBtable::openCursor() {
    if (int inj = DBfault::check(DBfault::Open))
        return fail(inj, DBfault::message(DBfault::Open) ? DBfault::message(DBfault::Open) : "injected failure opening " + m_dbName);
    if (!m_decl && m_kind == 1) return fail(DB_ERR_BAD_CALL, "binding " + m_dbName + " has no declaration");
    int code = 0;
    PooledConnection* c = connectionFor(m_kind != 1, code);
    if (!c) return code;
    m_open = false;
    if (m_kind == 1 && !m_readColumns.empty() && m_row) {
        // The fields of the columns not read hold nothing of an earlier row.
        for (int i = 0; i < m_decl->columnCount; ++i)
            if (std::find(m_readColumns.begin(), m_readColumns.end(), i) == m_readColumns.end())
                storeValue(i, Value::null());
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
    if (c.letter == 'i' || c.letter == 'b' || c.letter == 'x') {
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

namespace {
// A date and time column as the layer writes it, or false for the empty one
// (bound as NULL).
bool datetimeText(const DB_DATETIME& d, char (&buf)[64]) {
    if (d.year == 0 && d.month == 0 && d.day == 0) return false;
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02u:%02u:%02u.%03u", d.year, d.month, d.day, d.hour, d.minute,
                  d.second, d.fraction / 1000000u);
    return true;
}
}  // namespace

int DBtable::bindRow(Statement* st, int& index, int col, bool trimmed) {
    const krdb::ColumnDecl& c = m_decl->columns[col];
    const char* f = static_cast<const char*>(m_row) + c.offset;
    int i = ++index;
    switch (c.letter) {
        case 'i': return st->bindInt64(i, *reinterpret_cast<const int32_t*>(f));
        case 'b':
        case 'x': return st->bindInt64(i, *reinterpret_cast<const int64_t*>(f));
        case 't': {
            char buf[64];
            if (!datetimeText(*reinterpret_cast<const DB_DATETIME*>(f), buf)) return st->bindNull(i);
            return st->bindText(i, buf, std::strlen(buf));
        }
        default:
            // The row's own texts are read by the engine where they are:
            // runWrite steps the statement before anything can change the
            // row, and the statement forgets its parameters when it is given back.
            {
                const char* p = c.size > 0 ? f : *reinterpret_cast<char* const*>(f);
                if (!p) return st->bindNull(i);
                size_t n = c.size > 0 ? strnlen(f, static_cast<size_t>(c.size)) : std::strlen(p);
                while (trimmed && n > 0 && p[n - 1] == ' ') --n;
                return st->bindTextInPlace(i, p, n);
            }
    }
}

int DBtable::rowInsert(bool) {
    if (int inj = DBfault::check(DBfault::Insert))
        return fail(inj, DBfault::message(DBfault::Insert) ? DBfault::message(DBfault::Insert) : "injected failure inserting into " + m_dbName);
    if (m_kind != 1 || !m_decl) return fail(DB_ERR_BAD_CALL, "insert is not supported on " + m_dbName);
    int code = 0;
    PooledConnection* c = connectionFor(true, code);
    if (!c) return code;
    const char* ident = m_decl->identity;
    const krdb::StatementTexts& t = texts();
    int64_t returned = 0;
    if (int rc = runWrite(c, t.insert, t.insertColumns, {}, false, t.insertReturnsIdentity ? &returned : nullptr))
        return rc;
    if (ident && *ident && m_identityAddr) {
        int col = m_decl->columnIndex(ident);
        int64_t id = t.insertReturnsIdentity ? returned : c->handle()->lastInsertId();
        if (col >= 0 && m_decl->columns[col].letter == 'i')
            *static_cast<int32_t*>(m_identityAddr) = static_cast<int32_t>(id);
        else
            *static_cast<int64_t*>(m_identityAddr) = id;
    }
    return DB_SUCCESS;
}

void DBtable::rowValue(int col, Value& into) const {
    const krdb::ColumnDecl& c = m_decl->columns[col];
    const char* f = static_cast<const char*>(m_row) + c.offset;
    switch (c.letter) {
        case 'i':
            into.type = Value::Type::Integer;
            into.i = *reinterpret_cast<const int32_t*>(f);
            return;
        case 'b':
        case 'x':
            into.type = Value::Type::Integer;
            into.i = *reinterpret_cast<const int64_t*>(f);
            return;
        case 't': {
            char buf[64];
            if (!datetimeText(*reinterpret_cast<const DB_DATETIME*>(f), buf)) {
                into.type = Value::Type::Null;
                return;
            }
            into.type = Value::Type::Text;
            into.s.assign(buf);
            return;
        }
        default: {
            const char* p = c.size > 0 ? f : *reinterpret_cast<char* const*>(f);
            if (!p) {
                into.type = Value::Type::Null;
                return;
            }
            into.type = Value::Type::Text;
            into.s.assign(p, c.size > 0 ? strnlen(f, static_cast<size_t>(c.size)) : std::strlen(p));
            return;
        }
    }
}

int DBtable::stageRow() {
    if (int inj = DBfault::check(DBfault::Insert))
        return fail(inj, DBfault::message(DBfault::Insert) ? DBfault::message(DBfault::Insert) : "injected failure inserting into " + m_dbName);
    if (m_kind != 1 || !m_decl) return fail(DB_ERR_BAD_CALL, "insert is not supported on " + m_dbName);
    const std::vector<int>& columns = texts().insertColumns;
    std::vector<Value>& kept = rare().staged;
    const size_t at = kept.size();
    kept.resize(at + columns.size());
    for (size_t k = 0; k < columns.size(); ++k) rowValue(columns[k], kept[at + k]);
    if (columns.empty()) kept.emplace_back();  // a row of defaults still counts
    return DB_SUCCESS;
}

namespace {
// A declared name as the schema spells it: what the dialect's declaredName
// quotes, without its quotes (a doubled quote inside stands for one).
std::string schemaSpelling(const std::string& quoted) {
    if (quoted.size() < 2 || quoted.front() != quoted.back() || (quoted.front() != '"' && quoted.front() != '`'))
        return quoted;
    std::string name;
    for (size_t i = 1; i + 1 < quoted.size(); ++i) {
        name += quoted[i];
        if (quoted[i] == quoted.front() && quoted[i + 1] == quoted.front()) ++i;
    }
    return name;
}
}  // namespace

int DBtable::insertStaged() {
    if (!m_rare || m_rare->staged.empty()) return DB_SUCCESS;
    std::vector<Value> rows;
    rows.swap(m_rare->staged);
    int code = 0;
    PooledConnection* c = connectionFor(true, code);
    if (!c) return code;
    c->beforeStatement(true);
    const krdb::StatementTexts& t = texts();
    const size_t width = t.insertColumns.size();
    if (width > 0) {
        const engine::Dialect& dialect = engine::current().dialect();
        std::vector<std::string> columns;
        for (int col : t.insertColumns) columns.push_back(schemaSpelling(dialect.declaredName(m_decl->columns[col].name)));
        const std::string table = schemaSpelling(dialect.declaredName(m_decl->dbName));
        const std::string shown = "rows in bulk into " + m_dbName;
        std::unique_ptr<engine::BulkInsert> bulk;
        if (c->handle()->bulkInsert(table, columns, bulk) != engine::code::kOk) return failEngine(c, shown);
        if (bulk) {
            for (size_t at = 0; at < rows.size(); at += width) {
                if (bulk->add(&rows[at], width) != engine::code::kOk) {
                    bulk.reset();  // every row sent is undone
                    return failEngine(c, shown);
                }
            }
            const int rc = bulk->finish();
            bulk.reset();
            return rc == engine::code::kOk ? DB_SUCCESS : failEngine(c, shown);
        }
    }
    // One prepared insert per row (what rowInsert runs, bound from the
    // values), under a savepoint of their own: a failure undoes every row of
    // the call, as a bulk write's does, and nothing before it.
    engine::DriverConnection* db = c->handle();
    static const char kSavepoint[] = "appmgr_staged_rows";
    if (db->savepoint(kSavepoint) != engine::code::kOk) return failEngine(c, "SAVEPOINT");
    tsql::CachedStatement s;
    int rc = s.prepare(c->statements(), t.insert);
    const size_t step = std::max<size_t>(width, 1);
    for (size_t at = 0; rc == engine::code::kOk && at < rows.size(); at += step) {
        Statement* st = s.get();
        if (width > 0) rc = st->bindAll(1, &rows[at], width);
        if (rc != engine::code::kOk) break;
        rc = st->step();
        if (rc == engine::code::kRow && t.insertReturnsIdentity) rc = st->step();
        rc = rc == engine::code::kDone ? engine::code::kOk : rc;
        st->reset();
    }
    if (rc == engine::code::kOk) return db->release(kSavepoint) == engine::code::kOk ? DB_SUCCESS : failEngine(c, "RELEASE");
    // The failure's code and text are taken before the undo answers over them.
    const int failed = failEngine(c, t.insert);
    s.reset();
    db->rollbackTo(kSavepoint);
    db->release(kSavepoint);
    return failed;
}

int DBtable::rowUpdate(const char* format, ...) {
    if (int inj = DBfault::check(DBfault::Update))
        return fail(inj, DBfault::message(DBfault::Update) ? DBfault::message(DBfault::Update) : "injected failure updating " + m_dbName);
    if (m_kind != 1 || !m_decl) return fail(DB_ERR_BAD_CALL, "update is not supported on " + m_dbName);
    int code = 0;
    PooledConnection* c = connectionFor(true, code);
    if (!c) return code;
    const krdb::StatementTexts& t = texts();
    std::string sql;
    Params params;
    try {
        if (format) {
            va_list ap;
            va_start(ap, format);
            std::string setList = platform::vformat(format, ap);
            va_end(ap);
            tsql::ParameterizedFragment f = tsql::parameterizeFragment(setList, tsql::FragmentRole::SetList);
            params = std::move(f.params);
            sql = t.updateHead + f.sql + changedRowsClause(params);
            return runWrite(c, sql, {}, params, true);
        }
        // From the row buffer, by its keys (or identity); without either, for
        // the rows the condition names.
        if (t.updateHasKey) return runWrite(c, t.updateByKey, t.updateColumns, {}, true, nullptr, t.updateKeysAt);
        sql = t.updateByKey + changedRowsClause(params);
    } catch (const tsql::Error& e) {
        return fail(DB_ERR_SYNTAX, e.what());
    }
    return runWrite(c, sql, t.updateColumns, params, true);
}

int DBtable::rowDelete() {
    if (int inj = DBfault::check(DBfault::Delete))
        return fail(inj, DBfault::message(DBfault::Delete) ? DBfault::message(DBfault::Delete) : "injected failure deleting from " + m_dbName);
    if (m_kind != 1 || !m_decl) return fail(DB_ERR_BAD_CALL, "delete is not supported on " + m_dbName);
    int code = 0;
    PooledConnection* c = connectionFor(true, code);
    if (!c) return code;
    std::string sql;
    Params params;
    try {
        sql = texts().remove + changedRowsClause(params);
    } catch (const tsql::Error& e) {
        return fail(DB_ERR_SYNTAX, e.what());
    }
    return runWrite(c, sql, {}, params, true);
}

int DBtable::runWrite(PooledConnection* c, const std::string& sql, const std::vector<int>& bindColumns,
                      const Params& params, bool noRowIsNoData, int64_t* returned, size_t comparedFrom) {
    // A result still read row by row on this connection reads its rest first,
    // so that it keeps the rows of its open.
    c->beforeStatement(true);
    tsql::CachedStatement s;
    if (s.prepare(c->statements(), sql) != engine::code::kOk) return failEngine(c, sql);
    int idx = 0;
    const bool trimKeys = comparedFrom < bindColumns.size() && engine::current().dialect().trailingBlanksCount();
    for (size_t k = 0; k < bindColumns.size(); ++k) bindRow(s.get(), idx, bindColumns[k], trimKeys && k >= comparedFrom);
    bindParams(s.get(), params);
    if (returned) {
        // The one row the write gives back, then its end.
        if (s.get()->step() != engine::code::kRow) return failEngine(c, sql);
        *returned = s.get()->columnInt64(0);
    }
    if (s.get()->step() != engine::code::kDone) return failEngine(c, sql);
    if (noRowIsNoData && c->handle()->changes() == 0) {
        m_lastCode = 0;
        return DB_NO_DATA;
    }
    return DB_SUCCESS;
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

void log_error(const char* file, int line, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string text = platform::vformat(format, ap);
    va_end(ap);
    platform::EvLog::write(platform::EvLog::kAlways, nullptr,
                           std::string(file ? file : "") + ":" + std::to_string(line) + " " + text);
}
