// The SQL of the SQLite engine; see engine/Dialect.h.
#include "db/engine/Dialect.h"

#include "db/tsql/TsqlTranslate.h"

namespace krdb {
namespace engine {
namespace {

// Supplies the SQLite wording of the operations the layer above leaves to its engine:
// transactions, temporary tables, write-time casts and catalogue look-ups. It holds no state and
// runs nothing. Methods return fixed text or splice their arguments in as given, so identifiers
// must arrive quoted where they need it; the queries take names through ?1 and ?2 instead.
class SqliteDialect final : public Dialect {
public:
    const char* name() const override { return "sqlite"; }

    std::string readSnapshotOpener() const override { return "PRAGMA data_version"; }
    // IMMEDIATE takes the write lock at the start, so a busy database shows here and not at a
    // later write.
    const char* beginText(bool forWrite) const override { return forWrite ? "BEGIN IMMEDIATE" : "BEGIN"; }
    const char* readOnlyText(bool on) const override {
        return on ? "PRAGMA query_only = ON" : "PRAGMA query_only = OFF";
    }

    std::string tempTable(const std::string& quoted) const override { return "temp." + quoted; }
    const char* rowIdColumn() const override { return "rowid"; }

    const char* createTempTable() const override { return "CREATE TEMP TABLE "; }
    const char* caseBlindTextKey() const override { return "TEXT PRIMARY KEY COLLATE NOCASE"; }
    const char* nativeIdentityMarker() const override { return "AUTOINCREMENT"; }
    std::vector<std::string> castOnWrite(bool temp, const std::string& table,
                                         const ColumnCasts& casts) const override {
        std::string sets;
        // Casts (a, int) and (b, bit) give: a = tsql_cast(a, 'int'), b = tsql_cast(b, 'bit'). An
        // empty list would leave SET without an assignment.
        for (const auto& c : casts)
            sets += (sets.empty() ? "" : ", ") + c.first + " = tsql_cast(" + c.first + ", '" + c.second + "')";
        // The outer quotes come off so the name can be quoted whole: "T" gives tsql_cast_INSERT_T.
        const std::string bare = table.size() > 1 && table[0] == '"' ? table.substr(1, table.size() - 2) : table;
        std::vector<std::string> out;
        for (const char* ev : {"INSERT", "UPDATE"})
            out.push_back(std::string("CREATE ") + (temp ? "TEMP " : "") + "TRIGGER IF NOT EXISTS " +
                          tsql::detail::quoteIdent("tsql_cast_" + std::string(ev) + "_" + bare) + " AFTER " + ev + " ON " + table +
                          " BEGIN UPDATE " + table + " SET " + sets + " WHERE rowid = NEW.rowid; END");
        return out;
    }

    std::string insertOrReplace(const std::string& table, const std::string& columns,
                                const std::string& values) const override {
        return "INSERT OR REPLACE INTO " + table + " (" + columns + ") VALUES (" + values + ")";
    }

    const char* tempTableExistsQuery() const override {
        return "SELECT 1 FROM sqlite_temp_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE";
    }
    const char* tableColumnsQuery() const override {
        // notnull is an SQLite keyword, hence its quotes. ?1 is the table, ?2 its schema.
        return "SELECT cid, name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1, ?2)";
    }
    const char* schemaVersionQuery(bool temp) const override {
        return temp ? "PRAGMA temp.schema_version" : "PRAGMA main.schema_version";
    }
    std::string identityCounterReset(const std::string& schema) const override {
        // With its row gone, AUTOINCREMENT continues from the largest rowid still in the table, or
        // from 1 when empty.
        return "DELETE FROM " + schema + ".sqlite_sequence WHERE name = ?1 COLLATE NOCASE";
    }
    const char* objectNumberQuery(bool temp) const override {
        return temp ? "SELECT rowid FROM sqlite_temp_master WHERE type IN ('table','view') AND name = ?1 COLLATE NOCASE"
                    : "SELECT rowid FROM sqlite_master WHERE type IN ('table','view') AND name = ?1 COLLATE NOCASE";
    }
};

}  // namespace

const Dialect& sqliteDialect() {
    static const SqliteDialect d;
    return d;
}

}  // namespace engine
}  // namespace krdb
