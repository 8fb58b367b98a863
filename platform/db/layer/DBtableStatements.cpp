// A binding's statement texts, built once per binding class from its
// declaration, and its conditions and orderings with their constants lifted.
#include "db/layer/DBtableInternal.h"

#include "db/tsql/dialect/Dialect.h"
#include "db/tsql/Parameterize.h"

#include <array>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <strings.h>
#include <unordered_map>

namespace engine = krdb::engine;
using krdb::bindParams;
using krdb::engine::Statement;

namespace krdb {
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
    if (!cols.empty()) t->insertHead = "INSERT INTO " + table + " (" + cols + ") VALUES ";
    if (hasIdent && dialect.identityByReturning()) {
        t->insertTail = " RETURNING " + dialect.declaredName(ident);
        t->insertReturnsIdentity = true;
    }
    t->insert = (cols.empty() ? "INSERT INTO " + table + " DEFAULT VALUES" : t->insertHead + "(" + qs + ")") + t->insertTail;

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

namespace {
// The SELECT of a binding class's chosen columns, built once per class,
// columns and engine: a reader that names its columns does so at every call.
// Kept for the process (few: one per place that chooses columns), the
// thread's latest found without a lock.
struct ReadSelect {
    const krdb::ObjectDecl* decl;
    unsigned epoch;
    std::vector<int> columns;
    std::string select;
};
const std::string& readColumnsSelect(const krdb::ObjectDecl& decl, const std::vector<int>& columns) {
    const unsigned epoch = engine::epoch();
    auto matches = [&](const ReadSelect& r) { return r.decl == &decl && r.epoch == epoch && r.columns == columns; };
    thread_local std::vector<const ReadSelect*> recent;
    for (const ReadSelect* r : recent)
        if (matches(*r)) return r->select;
    static std::mutex mutex;
    static std::vector<std::unique_ptr<ReadSelect>> all;
    const ReadSelect* found = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& r : all)
            if (matches(*r)) found = r.get();
        if (!found) {
            const engine::Dialect& dialect = engine::current().dialect();
            auto made = std::make_unique<ReadSelect>(ReadSelect{&decl, epoch, columns, std::string()});
            for (int col : columns) {
                made->select += made->select.empty() ? "SELECT " : ", ";
                made->select += dialect.declaredName(decl.columns[col].name);
            }
            made->select += " FROM " + dialect.declaredName(decl.dbName);
            found = made.get();
            all.push_back(std::move(made));
        }
    }
    if (recent.size() >= 32) recent.clear();
    recent.push_back(found);
    return found->select;
}
}  // namespace

void DBtable::setReadColumns(std::initializer_list<const char*> names) {
    m_readColumns.clear();
    if (!m_rare && names.size() == 0) return;  // nothing selected before or now
    std::string& select = rare().readSelect;
    select.clear();
    if (!m_decl) return;
    for (const char* name : names) {
        const int col = name ? m_decl->columnIndex(name) : -1;
        if (col >= 0) m_readColumns.push_back(col);
    }
    if (!m_readColumns.empty()) select = readColumnsSelect(*m_decl, m_readColumns);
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
