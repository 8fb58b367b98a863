// A binding's writes: insert, update and delete of its table, and staged rows
// sent as one write (in bulk where the engine takes it).
#include "db/layer/DBtableInternal.h"

#include "db/layer/DBconnection.h"
#include "db/layer/DBfault.h"
#include "db/tsql/dialect/Dialect.h"
#include "db/tsql/Parameterize.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

using krdb::PooledConnection;
namespace engine = krdb::engine;
using krdb::engine::Statement;
using krdb::DBfault;
using tsql::Value;
using krdb::bindParams;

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

// The most a one-statement insert of staged rows carries (see insertStaged).
constexpr size_t kOneStatementMost = 16u << 20;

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
        // Where the engine has one statement for them (a server's: one
        // exchange, where its copy takes two), the rows go as its
        // parameters, a column's values each, up to a size past which the
        // copy's pieces cost less.
        std::vector<bool> integer;
        for (int col : t.insertColumns) integer.push_back(m_decl->columns[col].isInteger());
        const std::string oneStatement = dialect.insertRowsAsArrays(table, columns, integer);
        if (!oneStatement.empty()) {
            std::vector<std::string> params(width);
            size_t size = 0;
            for (size_t k = 0; k < width && size <= kOneStatementMost; ++k) {
                dialect.appendColumnArray(rows.data(), rows.size() / width, width, k, params[k]);
                size += params[k].size();
            }
            if (size <= kOneStatementMost) {
                tsql::CachedStatement s;
                int rc = s.prepare(c->statements(), oneStatement);
                for (size_t k = 0; rc == engine::code::kOk && k < width; ++k)
                    rc = s.get()->bindTextInPlace(static_cast<int>(k) + 1, params[k].data(), params[k].size());
                // Where no row can be refused, sent with the connection's
                // next exchange, the one whose statement reads or merges
                // them: no exchange of their own. Elsewhere a refused row
                // fails this call alone, and the transaction goes on.
                if (rc == engine::code::kOk)
                    rc = m_decl->refusesNoRow() ? s.get()->stepWithNextOrFail() : s.get()->step();
                const int done = rc == engine::code::kDone ? DB_SUCCESS : failEngine(c, shown);
                if (Statement* st = s.get()) {
                    st->reset();
                    st->clearBindings();  // the texts bound in place go with params
                }
                return done;
            }
        }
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
    // Inserts of several rows each, under a savepoint of their own: a
    // failure undoes every row of the call, as a bulk write's does, and
    // nothing before it. An embedded engine spends about as much on running
    // a statement as on the row it inserts, so the rows go up to kRowsAtOnce
    // a statement (fewer where their values would pass the parameters an
    // engine takes in one), the last ones in the counts of a halving, so
    // that the connection keeps a few texts per table, whatever the number.
    engine::DriverConnection* db = c->handle();
    static const char kSavepoint[] = "appmgr_staged_rows";
    if (db->savepoint(kSavepoint) != engine::code::kOk) return failEngine(c, "SAVEPOINT");
    constexpr size_t kRowsAtOnce = 16, kParameters = 999;
    const size_t step = std::max<size_t>(width, 1);
    const size_t most = width == 0 ? 1 : std::max<size_t>(1, std::min(kRowsAtOnce, kParameters / width));
    const size_t total = rows.size() / step;
    tsql::CachedStatement s;
    std::string sql = t.insert;
    size_t prepared = 0;  // the rows the statement in s takes
    int rc = engine::code::kOk;
    for (size_t done = 0; rc == engine::code::kOk && done < total;) {
        size_t count = std::min(most, total - done);
        if (count < most)
            while (count & (count - 1)) count &= count - 1;  // the highest power of two in it
        if (count != prepared) {
            s.reset();
            if (width > 0 && count > 1) {
                sql = t.insertHead;
                const engine::Dialect& dialect = engine::current().dialect();
                for (size_t i = 0; i < count; ++i)
                    sql += (i ? ", (" : "(") +
                           dialect.parameters(static_cast<int>(width), static_cast<int>(i * width) + 1) + ")";
                sql += t.insertTail;
            } else {
                sql = t.insert;
            }
            rc = s.prepare(c->statements(), sql);
            if (rc != engine::code::kOk) break;
            prepared = count;
        }
        Statement* st = s.get();
        if (width > 0) rc = st->bindAll(1, &rows[done * step], count * width);
        if (rc != engine::code::kOk) break;
        while ((rc = st->step()) == engine::code::kRow) {}  // an identity given back by each row
        rc = rc == engine::code::kDone ? engine::code::kOk : rc;
        st->reset();
        done += count;
    }
    if (rc == engine::code::kOk) return db->release(kSavepoint) == engine::code::kOk ? DB_SUCCESS : failEngine(c, "RELEASE");
    // The failure's code and text are taken before the undo answers over them.
    const int failed = failEngine(c, sql);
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
