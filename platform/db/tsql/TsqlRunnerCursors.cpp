// The batch runner's cursors: OPEN reads a cursor's rows (all of them, or
// streamed while nothing else writes), FETCH hands them out one by one.
#include "db/tsql/TsqlRunnerInternal.h"

namespace tsql {
namespace batch {

using krdb::engine::ColumnType;

Cursor& Runner::cursor(const std::string& name) {
    if (&name == lastCursorName_) return *lastCursor_;
    if (!scoped_) runtimeError("A cursor with the name '" + name + "' does not exist.");
    auto it = scoped_->cursors.find(name);
    if (it == scoped_->cursors.end() || !it->second.decl) runtimeError("A cursor with the name '" + name + "' does not exist.");
    lastCursorName_ = &name;
    lastCursor_ = &it->second;
    return it->second;
}

namespace {

// One row of a cursor's statement into its kept rows; false when its rowid
// (the last column, with rowids) is not a number.
bool keepRow(Statement* st, Cursor& c, size_t kept) {
    // Read in one call into a row kept for the purpose, then moved in.
    thread_local std::vector<Value> row;
    row.resize(kept);
    st->readRow(row.data(), kept);
    for (auto& v : row) c.cells.push_back(std::move(v));
    if (!c.withRowids) return true;
    c.rowids.push_back(st->columnInt64(static_cast<int>(kept)));
    return st->columnType(static_cast<int>(kept)) == ColumnType::Integer;
}

}  // namespace

bool Runner::readCursorRows(const std::string& sql, Cursor& c, bool rowids, bool streaming) {
    prepare(sql, c.stream);
    Statement* st = c.stream.get();
    int rc = stepFresh(*st);
    const int cols = st->columnCount();  // once run (see query)
    const int kept = rowids ? cols - 1 : cols;
    for (int i = 0; i < kept; ++i) {
        const char* nm = st->columnName(i);
        c.names.push_back(nm ? nm : "");
    }
    c.withRowids = rowids;
    bool numbered = true;
    if (streaming && rc == code::kRow) {
        // The rows stay on the statement; their rowids are looked at as they are read.
        c.ahead = true;
        releaseHeldRead();
        return true;
    }
    for (; rc == code::kRow; rc = st->step())
        numbered = keepRow(st, c, static_cast<size_t>(kept)) && numbered;
    if (rc != code::kDone) engineFailure(true);
    releaseHeldRead();
    c.stream.reset();
    return numbered;
}

void Runner::keepRest(Cursor& c) {
    Statement* st = c.stream.get();
    c.cells.clear();
    c.rowids.clear();
    c.pos = 0;
    bool numbered = true;
    int rc = c.ahead ? code::kRow : st->step();
    c.ahead = false;
    for (; rc == code::kRow; rc = st->step()) numbered = keepRow(st, c, c.names.size()) && numbered;
    c.byRowid = c.byRowid && numbered;
    if (rc != code::kDone) {
        c.cells.clear();
        c.rowids.clear();
        engineFailure(true);  // the statement goes with the cursor's close or the scope
    }
    c.stream.reset();
}

void Runner::keepStreamedRows() {
    for (Runner* r = t_innermost; r; r = r->outer_)
        if (r->db_ == db_)
            if (r->scoped_)
                for (auto& kv : r->scoped_->cursors)
                    if (kv.second.stream.get()) r->keepRest(kv.second);
}

void Runner::openCursor(const std::string& name) {
    Cursor& c = cursor(name);
    if (c.open) runtimeError("The cursor is already open.");
    auto clear = [&c] {
        c.cells.clear();
        c.rowids.clear();
        c.names.clear();
        c.stream.reset();
        c.ahead = false;
    };
    clear();
    c.pos = 0;
    c.byRowid = false;
    c.again.clear();
    const bool streaming = c.decl->streams;
    std::string keyed;
    bool follow = c.decl->a != nullptr;
    if (follow && !c.decl->a->name.empty()) {
        // Rows named by the table's key: a table without a one-column key
        // (a view, a table that is gone: its error comes with the read) is read once.
        const TableInfo* info = nullptr;
        try {
            info = &tableInfo(db_, c.decl->a->name);
        } catch (const Error&) {
        }
        follow = info && info->key >= 0;
        if (follow) {
            const std::string column = std::string(".") + kCursorKey;
            const std::string key = "." + info->columns[static_cast<size_t>(info->key)];
            auto writeKey = [&](std::string s) {
                for (size_t at = s.find(column); at != std::string::npos; at = s.find(column, at + key.size()))
                    s.replace(at, column.size(), key);
                return s;
            };
            keyed = writeKey(c.decl->a->tr.sql);
            c.again = writeKey(c.decl->sql);
        }
    }
    if (follow) {
        // A view has no rowid (NULL, or an error): its rows are read once.
        try {
            c.byRowid = readCursorRows(keyed.empty() ? c.decl->a->tr.sql : keyed, c, true, streaming);
        } catch (const Failure&) {
            clear();
            c.again.clear();
            readCursorRows(c.decl->tr.sql, c, false, streaming);
        }
    } else {
        readCursorRows(c.decl->tr.sql, c, false, streaming);
    }
    c.changesAtOpen = db_->totalChanges();
    c.open = true;
}

bool Runner::fetchStreamed(const Node& n, Cursor& c) {
    Statement* st = c.stream.get();
    if (db_->totalChanges() != c.changesAtOpen) {
        // Rows changed on a path that did not ask first (keepStreamedRows):
        // the rest as it reads now, each row then read again by its rowid.
        keepRest(c);
        return false;
    }
    if (!c.ahead) {
        int rc = st->step();
        if (rc == code::kRow) {
            c.ahead = true;
        } else if (rc != code::kDone) {
            engineFailure(true);
        }
    }
    if (!c.ahead) {
        c.stream.reset();
        sess().fetchStatus = -1;
        return true;
    }
    c.ahead = false;
    const size_t width = c.names.size();
    if (c.withRowids && st->columnType(static_cast<int>(width)) != ColumnType::Integer) c.byRowid = false;
    if (n.intoVars.empty()) {
        std::vector<Value> row(width);
        st->readRow(row.data(), width);
        appendRows(c.names, std::vector<std::vector<Value>>{std::move(row)}, out_);
        sess().fetchStatus = 0;
        return true;
    }
    if (n.intoVars.size() != width)
        runtimeError("The number of variables declared in the INTO list must match that of selected columns.");
    for (size_t i = 0; i < width; ++i)
        assign(slotVar(i < n.intoSlots.size() ? n.intoSlots[i] : -1, n.intoVars[i]), n.intoVars[i],
               columnValue(st, static_cast<int>(i)));
    sess().fetchStatus = 0;
    return true;
}

void Runner::fetch(const Node& n) {
    Cursor& c = cursor(n.name);
    if (!c.open) runtimeError("Cursor is not open.");
    if (c.stream.get() && fetchStreamed(n, c)) return;
    // The row fetched: one of the open's rows, or the row as it is now.
    size_t at = 0;
    bool kept = false, found = false;
    std::vector<Value> now;
    const size_t count = c.rowCount();
    while (c.pos < count) {
        at = c.pos++;
        if (!c.byRowid || db_->totalChanges() == c.changesAtOpen) {
            kept = true;
            break;
        }
        // Changed since the open: the row as it is now, unless it is gone
        // or no longer selected.
        cursorRid_ = Value::integer(c.rowids[at]);
        query(c.again.empty() ? c.decl->sql : c.again, [&](std::vector<Value>& r, Statement*) {
            if (!found) now = std::move(r);
            found = true;
        });
        if (found) break;
    }
    if (!kept && !found) {
        sess().fetchStatus = -1;
        return;
    }
    const size_t width = kept ? c.names.size() : now.size();
    auto value = [&](size_t i) -> const Value& { return kept ? c.cell(at, i) : now[i]; };
    if (n.intoVars.empty()) {
        // FETCH without INTO hands the row to the client.
        std::vector<Value> row;
        for (size_t i = 0; i < width; ++i) row.push_back(value(i));
        appendRows(c.names, std::vector<std::vector<Value>>{std::move(row)}, out_);
        sess().fetchStatus = 0;
        return;
    }
    if (n.intoVars.size() != width)
        runtimeError("The number of variables declared in the INTO list must match that of selected columns.");
    for (size_t i = 0; i < n.intoVars.size(); ++i)
        assign(slotVar(i < n.intoSlots.size() ? n.intoSlots[i] : -1, n.intoVars[i]), n.intoVars[i], value(i));
    sess().fetchStatus = 0;
}

}  // namespace batch
}  // namespace tsql
