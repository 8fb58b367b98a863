// What the files of DBtable share inside the layer: the statements a binding
// class is given and the binding of lifted constants. Nothing outside the
// layer includes it.
#pragma once
#include "db/engine/Engine.h"
#include "db/layer/DBtable.h"

#include <string>
#include <utility>
#include <vector>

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
    // The insert around its one row of parameters ("INSERT INTO <table>
    // (<columns>) VALUES " and what follows the row), for statements of
    // several rows; empty where no column is inserted.
    std::string insertHead, insertTail;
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

// Binds lifted constants by their parameter names (a name the statement does
// not hold is passed over).
inline int bindParams(engine::Statement* st, const std::vector<std::pair<std::string, tsql::Value>>& params) {
    for (const auto& p : params) {
        int i = st->parameterIndex(p.first.c_str());
        if (i <= 0) continue;
        const tsql::Value& v = p.second;
        switch (v.type) {
            case tsql::Value::Type::Integer: st->bindInt64(i, v.i); break;
            case tsql::Value::Type::Real: st->bindDouble(i, v.r); break;
            case tsql::Value::Type::Text: st->bindText(i, v.s.data(), v.s.size()); break;
            case tsql::Value::Type::Blob: st->bindBlob(i, v.s.data(), v.s.size()); break;
            default: st->bindNull(i);
        }
    }
    return engine::code::kOk;
}
}  // namespace krdb
