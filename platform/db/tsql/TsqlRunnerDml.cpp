// The batch runner's data statements: rows read into the batch's results,
// SELECT ... INTO, INSERT with its identities, a statement run in its
// steps, INSERT ... EXEC and MERGE.
#include "db/tsql/TsqlRunnerInternal.h"
#include "db/tsql/dialect/Dialect.h"

#include <algorithm>
#include <cctype>

namespace tsql {
namespace batch {

using krdb::engine::ColumnType;

namespace {

// The names of a run statement's first count columns ("" for one without).
std::vector<std::string> columnNames(Statement* st, int count) {
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(count));
    for (int c = 0; c < count; ++c) {
        const char* nm = st->columnName(c);
        names.push_back(nm ? nm : "");
    }
    return names;
}

}  // namespace

void Runner::appendRows(std::vector<std::string> names, std::vector<std::vector<Value>>&& rows, ResultSet& out) {
    if (out.columns.empty() && out.rowCount() == 0) out.columns = std::move(names);
    if (!out.flat && out.rows.empty()) {
        out.rows = std::move(rows);  // the first rows: taken whole
        return;
    }
    for (auto& r : rows) out.addRow(std::move(r));
}

int64_t Runner::queryInto(const std::string& sql, ResultSet& out) {
    StmtHandle h;
    prepare(sql, h, true);
    const int rc = stepFresh(*h.get());
    if (check_) confirmFirstStep(rc, h);
    const int64_t count = rowsInto(db_, h.get(), rc, out);
    releaseHeldRead();
    return count;
}

int64_t rowsInto(DbConnection* db, Statement* st, int rc, ResultSet& out) {
    std::vector<std::string> names;
    const size_t before = out.rowCount();
    RowsUndo undo{out, before};
    const int cols = st->columnCount();  // once run (see Runner::query)
    if (out.withColumns) names = columnNames(st, cols);
    int64_t count = 0;
    for (; rc == code::kRow; rc = st->step()) {
        st->readRow(out.addRow(static_cast<size_t>(cols)), static_cast<size_t>(cols));
        ++count;
    }
    if (rc != code::kDone) throw failureOf(db, true);
    undo.done = true;
    if (out.columns.empty() && before == 0) out.columns = std::move(names);
    return count;
}

void runSingleSelect(DbConnection* db, Plan& plan, const Value* args, ResultSet& out, DeferredCheck*& check,
                     StmtHandle* heldRead, CachedStatement* rest) {
    Plan::Statement& ps = *plan.single;
    StmtHandle h;
    h.borrow(plan, ps);
    Statement* st = h.get();
    bool numbers = true;
    krdb::engine::ParameterValue batch[16];
    size_t pending = 0;
    for (size_t k = 0; k < ps.binds.size(); ++k) {
        const Value& v = args[plan.singleArgs[k]];
        batch[pending++] = {ps.binds[k].index, &v};
        if (pending == 16) {
            st->bindEach(batch, pending);
            pending = 0;
        }
        numbers = numbers && bindsAsNumber(v);
    }
    if (pending) st->bindEach(batch, pending);
    if (numbers) h.boundNumbersOnly();
    const int rc = check ? check->firstStep(*st, false) : st->step();
    if (check) {
        DeferredCheck* c = check;
        check = nullptr;
        confirmAfterFirstStep(db, *c, rc, h);
    }
    if (!rest) {
        rowsInto(db, st, rc, out);
        if (heldRead) heldRead->reset();
        return;
    }
    if (rc != code::kRow && rc != code::kDone) throw failureOf(db, true);
    if (heldRead) heldRead->reset();
    if (out.withColumns && out.columns.empty() && out.rowCount() == 0)
        out.columns = columnNames(st, st->columnCount());  // once run (see Runner::query)
    if (rc == code::kRow) h.handOver(*rest);  // a plan's statement: always handed over
}

void Runner::selectInto(const Translation& tr) {
    StmtHandle h;
    prepare(tr.sql, h);
    int rc = stepFresh(*h.get());
    const int cols = h.get()->columnCount();  // once run (see query)
    std::vector<std::vector<Value>> rows;
    for (; rc == code::kRow; rc = h.get()->step()) {
        std::vector<Value> r(static_cast<size_t>(cols));
        h.get()->readRow(r.data(), r.size());
        rows.push_back(std::move(r));
    }
    if (rc != code::kDone) engineFailure(true);
    // Each column as its source declares it. A computed one (no declared
    // type) has none, or the text collation when its first value is a text;
    // where every column needs a type the engine gives it, and one the layer
    // does not sort into its kinds (an exact number) is kept as the engine
    // names it.
    const krdb::engine::Dialect& d = db_->dialect();
    using Storage = krdb::engine::Dialect::Storage;
    const std::string text = std::string(d.columnType(Storage::Text)) + " COLLATE " + kTextCollation;
    std::string defs;
    for (int c = 0; c < cols; ++c) {
        const char* decl = h.get()->columnDeclaredType(c);
        std::string up;
        for (const char* p = decl; p && *p; ++p) up += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
        std::string def;
        if (up.find("INT") != std::string::npos) def = d.columnType(Storage::Integer);
        else if (up.find("REAL") != std::string::npos || up.find("FLOA") != std::string::npos)
            def = d.columnType(Storage::Real);
        else if (up.find("TEXT") != std::string::npos || up.find("CHAR") != std::string::npos)
            def = text;
        else if (d.columnsNeedType())
            def = decl ? decl : text;
        else if (!rows.empty() && rows[0][static_cast<size_t>(c)].type == Value::Type::Text)
            def = text;
        const char* nm = h.get()->columnName(c);
        defs += (c ? ", " : "") + d.batchColumnName(nm ? nm : ("c" + std::to_string(c))) + (def.empty() ? "" : " " + def);
    }
    exec(db_->dialect().createTempTable() + tr.intoTable + " (" + defs + ")");
    insertRows(tr.intoTable, "", rows, cols, true);
    rowcount_ = static_cast<int64_t>(rows.size());
}

void Runner::insertRows(const std::string& table, const std::string& cols, const std::vector<std::vector<Value>>& rows,
                int ncols, bool allColumns) {
    if (rows.empty()) return;
    std::string target = withTableVars(table);
    std::string list = cols;
    if (list.empty()) {
        // Every column but the identity, named: an engine may fill the
        // columns no value is given for, where the server refuses the rows.
        const TableInfo& info = tableInfo(db_, target);
        int listed = 0;
        for (size_t c = 0; c < info.columns.size(); ++c)
            if (allColumns || static_cast<int>(c) != info.identity) {
                list += (list.empty() ? "(" : ", ") + info.columns[c];
                ++listed;
            }
        list += ")";
        if (listed != ncols) runtimeError("Column name or number of supplied values does not match table definition.");
    }
    for (const auto& r : rows)
        if (static_cast<int>(r.size()) != ncols)
            runtimeError("Column name or number of supplied values does not match table definition.");
    uint64_t generated = sess().identityCount;
    Statement* along = allColumns ? nullptr : identityAlong(target);  // with the last row
    // Several rows a statement (on a server one exchange for them, not one
    // a row): up to kRowsAtOnce, fewer where their values would pass the
    // parameters an engine takes in one statement. One text for each count.
    constexpr size_t kRowsAtOnce = 16, kParameters = 999;
    const size_t width = static_cast<size_t>(std::max(ncols, 1));
    const size_t most = std::max<size_t>(1, std::min(kRowsAtOnce, kParameters / width));
    const std::string head = "INSERT INTO " + target + (list.empty() ? "" : " " + list) + " VALUES ";
    StmtHandle h;
    size_t prepared = 0;  // the rows the statement in h takes
    for (size_t at = 0; at < rows.size();) {
        const size_t count = std::min(most, rows.size() - at);
        if (count != prepared) {
            std::string sql = head;
            for (size_t i = 0; i < count; ++i)
                sql += (i ? ", (" : "(") + db_->dialect().parameters(ncols, static_cast<int>(i) * ncols + 1) + ")";
            h.reset();
            prepare(sql, h);
            prepared = count;
        }
        h.get()->reset();
        for (size_t i = 0; i < count; ++i)
            h.get()->bindAll(static_cast<int>(i) * ncols + 1, rows[at + i].data(), rows[at + i].size());
        at += count;
        const int rc = along && at == rows.size() ? h.get()->stepThenRead(*along) : h.get()->step();
        if (rc != code::kDone) engineFailure(true);
    }
    if (!allColumns) noteInserted(target, generated);
}

Statement* Runner::identityAlong(const std::string& table) {
    if (!db_->readsIdentityAlong()) return nullptr;
    try {
        if (!tableInfo(db_, table).nativeIdentity) return nullptr;
    } catch (const Error&) {
        return nullptr;  // no such table: the insert meets its own failure
    }
    return db_->identityRead();
}

void Runner::noteInserted(const std::string& table, uint64_t generatedBefore) {
    Session& ss = session(db_);
    if (ss.identityCount == generatedBefore) {
        if (db_->changes() == 0) return;
        const TableInfo* info = nullptr;
        try {
            info = &tableInfo(db_, table);
        } catch (const Error&) {
            return;
        }
        if (!info->nativeIdentity) return;
        noteIdentity(db_, db_->lastInsertId());
    }
    hasScopeIdentity_ = true;
    scopeIdentity_ = ss.lastIdentity;
}

void Runner::sqlStatement(const Translation& tr) {
    // A change whose OUTPUT rows go INTO a table, or that the layer writes
    // as steps before its own statement: several of the engine's.
    if (!tr.outputInto.empty() || !tr.before.empty()) return atomically([&] { sqlSteps(tr); });
    sqlSteps(tr);
}

void Runner::sqlSteps(const Translation& tr) {
    if (!tr.intoTable.empty()) {
        if (tr.intoTable.compare(0, 2, "\"#") == 0) declareTemp(tr.intoTable);
        selectInto(tr);
        if (tr.intoTable.compare(0, 2, "\"#") != 0) scoped().created.push_back(tr.intoTable);
        return;
    }
    // The layer's own identity state goes with the table; an engine's own
    // identity goes with it by itself (and setting it back would outlast a rollback).
    const bool layerIdentity = db_->dialect().identityByLayer();
    if (!tr.droppedTable.empty() && layerIdentity) resetIdentity(db_, withTableVars(tr.droppedTable));
    if (!tr.droppedTable.empty()) tempsMayBeGone(db_);
    After after{this, tr.after};
    for (const auto& b : tr.before) exec(b);
    if (!tr.assign.empty()) {
        if (assignedHere(tr)) return;
        int64_t n = query(tr.sql, [&](const std::vector<Value>& r, Statement*) {
            for (size_t i = 0; i < tr.assign.size() && i < r.size(); ++i) assign(tr.assign[i], r[i]);
        });
        rowcount_ = n;
        return;
    }
    // A query whose rows go to a flat result as they are needs nothing of
    // an insert's (no target, no column list, no identity count to compare).
    if (out_.flat && tr.returnsRows && tr.isQuery && !tr.hiddenColumns && tr.outputInto.empty() &&
        tr.insertTable.empty() && tr.truncatedTable.empty() && tr.createdTable.empty()) {
        // Rows handed on as they are, into the result's kept cells.
        rowcount_ = queryInto(tr.sql, out_);
        return;
    }
    std::string completed;  // the text with the column list an INSERT without one gets
    std::string insertTarget = tr.insertTable.empty() ? std::string() : withTableVars(tr.insertTable);
    if (tr.insertColsAt != std::string::npos) {
        completed = tr.sql;
        // INSERT without a column list fills every column but the identity,
        // named: with fewer values than those an engine may fill the rest,
        // where the server refuses the statement; named, the engine refuses
        // it too (its message read as the server's).
        const TableInfo& info = tableInfo(db_, insertTarget);
        std::string list;
        for (size_t c = 0; c < info.columns.size(); ++c)
            if (static_cast<int>(c) != info.identity) list += (list.empty() ? " (" : ", ") + info.columns[c];
        completed.insert(tr.insertColsAt, list + ")");
    }
    if (tr.assignsBinary && !tr.writtenTable.empty()) {
        // A binary value assigned to a column converts to the column's type.
        const TableInfo& info = tableInfo(db_, withTableVars(tr.writtenTable));
        completed = typedBinaryAssignments(completed.empty() ? tr.sql : completed, info.columns, info.types,
                                           info.identity, db_->dialect());
    }
    uint64_t generated = sess().identityCount;
    std::vector<std::string> names;
    std::vector<std::vector<Value>> rows;
    bool wantRows = tr.returnsRows || !tr.outputInto.empty();
    if (!insertTarget.empty()) along_ = identityAlong(insertTarget);
    int64_t n = query(completed.empty() ? tr.sql : completed, [&](std::vector<Value>& r, Statement*) {
        if (wantRows) rows.push_back(std::move(r));
    }, out_.withColumns || tr.hiddenColumns || !tr.outputInto.empty() ? &names : nullptr);
    int64_t changes = tr.isQuery ? n : db_->changes();
    if (tr.hiddenColumns) {
        size_t h = std::min(tr.hiddenColumns, names.size());
        names.erase(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(h));
        for (auto& r : rows) r.erase(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(std::min(h, r.size())));
    }
    if (!insertTarget.empty()) noteInserted(insertTarget, generated);
    if (!tr.truncatedTable.empty()) resetIdentity(db_, withTableVars(tr.truncatedTable));
    if (!tr.createdTable.empty()) {
        if (layerIdentity) resetIdentity(db_, withTableVars(tr.createdTable), db_->dialect().declaresIdentity(tr.sql));
        castOnWrite(withTableVars(tr.createdTable), tr.castColumns);
    }
    if (!tr.outputInto.empty()) {
        insertRows(tr.outputInto, tr.outputCols, rows, static_cast<int>(names.size()));
    } else if (tr.returnsRows) {
        appendRows(std::move(names), std::move(rows), out_);
    }
    rowcount_ = changes;
}

bool Runner::leaveRows(const Translation& tr) {
    const Session* open = sessionIfAny(db_);
    if ((open && open->trancount > 0) || (scoped_ && !scoped_->created.empty()) || hasScopedTables()) return false;
    StmtHandle h;
    prepare(tr.sql, h, true);
    Statement* st = h.get();
    int rc = stepFresh(*st);
    if (check_) confirmFirstStep(rc, h);
    if (rc != code::kRow && rc != code::kDone) engineFailure(true);
    releaseHeldRead();
    const int cols = st->columnCount();  // once run (see query)
    std::vector<std::string> names;
    if (out_.withColumns) names = columnNames(st, cols);
    std::vector<std::vector<Value>> rows;
    if (rc == code::kRow && !h.handOver(*rest_)) {
        // A statement of its own cannot be handed on: its rows are read here.
        for (; rc == code::kRow; rc = st->step()) {
            std::vector<Value> row(static_cast<size_t>(cols));
            st->readRow(row.data(), row.size());
            rows.push_back(std::move(row));
        }
        if (rc != code::kDone) engineFailure(true);
    }
    appendRows(std::move(names), std::move(rows), out_);
    return true;
}

void Runner::insertExec(const Node& n) {
    ResultSet rs;
    ResultSet* dummy = nullptr;
    execProc(*n.a, rs, dummy);
    int cols = rs.rows.empty() ? 0 : static_cast<int>(rs.rows[0].size());
    insertRows(withTableVars(n.target), n.targetCols, rs.rows, cols);
    rowcount_ = static_cast<int64_t>(rs.rows.size());
}

// A MERGE clause's set list or values: a binary value assigned to a column
// converts to the column's type.
std::string Runner::typedAssignments(const std::string& sql, const std::string& table) {
    if (sql.find(kIntoMark) == std::string::npos) return sql;
    const TableInfo& info = tableInfo(db_, table);
    return typedBinaryAssignments(sql, info.columns, info.types, info.identity, db_->dialect());
}

void Runner::merge(const Node& n) {
    if (n.whens.size() == 1 && n.whens[0].kind == 2) {
        // Only an insert of the unmatched source rows: one statement. SQLite
        // reads every source row (and whether it matches) before it inserts
        // the first, because the selection reads the table it inserts into,
        // so the match is decided before any change, as the server decides it.
        const Node::When& w = n.whens[0];
        std::string target = withTableVars(n.mergeTarget);
        exec("INSERT INTO " + target + " " + w.cols + " SELECT " + typedAssignments(w.values, target) + " FROM " + n.mergeSource + " AS " +
             n.mergeSourceAlias + " WHERE NOT EXISTS (SELECT 1 FROM " + target + " AS " + n.mergeTargetAlias +
             " WHERE " + n.mergeOn + ")" + (w.cond.empty() ? "" : " AND (" + w.cond + ")"));
        rowcount_ = db_->changes();
        return;
    }
    // The source rows with a flag telling whether each matches a target
    // row, taken before any change, as the server decides the actions.
    const krdb::engine::Dialect& d = db_->dialect();
    std::string src = "tsql_merge_" + std::to_string(id());
    std::string target = withTableVars(n.mergeTarget);
    exec(d.dropTempTable(src));
    // The flag and the copied row's own number are whole numbers on every
    // engine (a condition's value is no number on some), so that the copy's
    // first, empty term below (written with numbers) unites with it.
    exec(d.createTempTable() + src + " AS SELECT " + n.mergeSourceAlias + ".*, CASE WHEN EXISTS (SELECT 1 FROM " +
         target + " AS " + n.mergeTargetAlias + " WHERE " + n.mergeOn + ") THEN 1 ELSE 0 END AS tsql_matched, " +
         "ROW_NUMBER() OVER () AS tsql_rid FROM " + n.mergeSource + " AS " + n.mergeSourceAlias);
    // The copy's columns have lost their collation (a table created from a
    // SELECT keeps none), and every clause compares the source columns with
    // theirs. The copy is read under a compound whose first, empty term is the
    // source itself: a subquery's columns take their collation and affinity
    // from its first term, so the copied values compare as the source's own
    // columns (a table's, a table variable's, a #temp table's declared
    // collation, or the one SQLite gives a derived column's expression). The
    // OFFSET keeps SQLite from merging the compound into the statement, which
    // would compare the copied values with the copy's collation again.
    // Each copied row also carries its own number (tsql_rid), so an UPDATE
    // takes its values from the one source row that chose its clause.
    // Conditions the layer writes itself are comparisons: an engine may
    // take no bare number for a condition.
    const std::string copy = "(SELECT " + n.mergeSourceAlias + ".*, 0 AS tsql_matched, 0 AS tsql_rid FROM " +
                             n.mergeSource + " AS " + n.mergeSourceAlias + " WHERE 1 = 0 UNION ALL SELECT * FROM " +
                             d.tempTable(src) + " " + d.noRowLimit() + " OFFSET 0)";
    // Each matched target row takes the first MATCHED clause whose condition
    // holds, decided here before the first change, and only that clause
    // changes it (a later clause re-testing its own condition after an
    // earlier one ran would also take a row that one has just updated).
    // Rows are kept by the target's rowid with their clause's number and the
    // source row that chose it; a pair where no clause's condition holds
    // changes nothing. A target row that two source rows would change (its
    // source row is then none) is refused before any change, as the server
    // refuses it. The rows' ids are of the engine's own type.
    const std::string pick = src + "_rows";
    bool anyMatched = false;
    std::string clauseOf = "CASE";
    for (size_t k = 0; k < n.whens.size(); ++k) {
        const auto& w = n.whens[k];
        if (w.kind == 2) continue;
        anyMatched = true;
        clauseOf += " WHEN " + (w.cond.empty() ? std::string("1 = 1") : "(" + w.cond + ")") + " THEN " + std::to_string(k);
    }
    clauseOf += " END";
    auto rowsOf = [&](size_t k) {
        return d.rowId(n.mergeTargetAlias) + " IN (SELECT rid FROM " + d.tempTable(pick) + " WHERE clause = " + std::to_string(k) +
               ")";
    };
    int64_t total = 0;
    try {
        if (anyMatched) {
            exec(d.dropTempTable(pick));
            exec(d.createTempTableAs(
                pick, "SELECT rid, MIN(clause) AS clause, CASE WHEN COUNT(*) = 1 THEN MIN(srid) END AS srid FROM (SELECT " +
                          d.rowId(n.mergeTargetAlias) + " AS rid, " + clauseOf + " AS clause, " + n.mergeSourceAlias +
                          ".tsql_rid AS srid FROM " + target + " AS " + n.mergeTargetAlias + " JOIN " + copy + " AS " +
                          n.mergeSourceAlias + " ON " + n.mergeSourceAlias + ".tsql_matched = 1 AND (" + n.mergeOn +
                          ")) AS tsql_p_ WHERE clause IS NOT NULL GROUP BY rid"));
            exec("CREATE UNIQUE INDEX " + pick + "_rid ON " + pick + " (rid)");
            if (scalar("SELECT EXISTS (SELECT 1 FROM " + d.tempTable(pick) + " WHERE srid IS NULL)").i)
                runtimeError(
                    "The MERGE statement attempted to UPDATE or DELETE the same row more than once. This happens when "
                    "a target row matches more than one source row. A MERGE statement cannot UPDATE/DELETE the same "
                    "row of the target table multiple times. Refine the ON clause to ensure a target row matches at "
                    "most one source row, or use the GROUP BY clause to group the source rows.");
        }
        for (size_t k = 0; k < n.whens.size(); ++k) {
            const auto& w = n.whens[k];
            if (w.kind == 0) {
                exec("UPDATE " + target + " AS " + n.mergeTargetAlias + " SET " + typedAssignments(w.set, target) +
                     " FROM " + copy + " AS " +
                     n.mergeSourceAlias + " WHERE " + n.mergeSourceAlias + ".tsql_rid = (SELECT srid FROM " +
                     d.tempTable(pick) + " WHERE rid = " + d.rowId(n.mergeTargetAlias) + ") AND " + rowsOf(k));
            } else if (w.kind == 1) {
                exec("DELETE FROM " + target + " AS " + n.mergeTargetAlias + " WHERE " + rowsOf(k));
            } else {
                exec("INSERT INTO " + target + " " + w.cols + " SELECT " + typedAssignments(w.values, target) +
                     " FROM " + copy + " AS " +
                     n.mergeSourceAlias + " WHERE " + n.mergeSourceAlias + ".tsql_matched = 0" +
                     (w.cond.empty() ? "" : " AND (" + w.cond + ")"));
            }
            total += db_->changes();
        }
    } catch (...) {
        db_->exec(d.dropTempTable(src));
        db_->exec(d.dropTempTable(pick));
        throw;
    }
    exec(d.dropTempTable(src));
    exec(d.dropTempTable(pick));
    rowcount_ = total;
}

}  // namespace batch
}  // namespace tsql
