// A name recognised as the database compares it: one CASE over the names,
// asked on the connection the caller's statements run on.
#include "db/layer/DBconnection.h"
#include "db/layer/DBnames.h"
#include "db/layer/DBcodes.h"
#include "db/layer/DBtran.h"
#include "db/tsql/Tsql.h"

namespace krdb {

namespace {

std::string literal(const std::string& text) {
    std::string out = "N'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

thread_local bool t_textWithNul = false;

}  // namespace

bool noteCallersText(const std::string& text) {
    if (text.find('\0') == std::string::npos) return true;
    t_textWithNul = true;
    return false;
}

void forgetCallersTextNote() { t_textWithNul = false; }

bool takeCallersTextNote() {
    const bool noted = t_textWithNul;
    t_textWithNul = false;
    return noted;
}

int whichNameInDatabase(DBtran* tran, const std::string& asked, const std::vector<std::string>& names, int& which,
                        std::string& err) {
    which = -1;
    if (asked.find('\0') != std::string::npos) {
        err = kTextWithNulText;
        return DB_ERR_TEXT_WITH_NUL;
    }
    if (names.empty()) return DB_SUCCESS;
    PooledConnection* c = nullptr;
    if (tran && tran->isStarted()) {
        c = tran->connection();
    } else if (DBtran* open = threadOpenTransaction();
               open && open->connection() && open->connection()->path() == databasePath()) {
        c = open->connection();
    } else {
        int failure = DB_ERR_CANNOT_OPEN_DB;
        c = threadConnection(err, &failure);
        if (!c) return failure;
    }
    // The name asked is a variable of a declared text type, compared with
    // the names as a text column would be (the T-SQL layer gives a
    // comparison of two values that are no column the text collation).
    std::string batch = "DECLARE @name NVARCHAR(4000) = @asked; SELECT CASE";
    int index = 0;
    for (const std::string& n : names) batch += " WHEN @name = " + literal(n) + " THEN " + std::to_string(index++);
    batch += " ELSE -1 END";
    c->beforeStatement(false);
    tsql::ResultSet rs;
    int engineCode = 0;
    const int rc = tsql::runBatch(c->handle(), batch, {{"@asked", tsql::Value::text(asked)}}, rs, err, &engineCode);
    if (rc != 0) return rc == 2 && engineCode ? mapEngineError(engineCode) : rc == 1 ? DB_ERR_SYNTAX : DB_ERR_BATCH;
    if (rs.rows.empty() || rs.rows[0].empty() || rs.rows[0][0].type != tsql::Value::Type::Integer) {
        err = "the database gave no answer to a comparison of names";
        return DB_ERR_BATCH;
    }
    which = static_cast<int>(rs.rows[0][0].i);
    return DB_SUCCESS;
}

}  // namespace krdb
