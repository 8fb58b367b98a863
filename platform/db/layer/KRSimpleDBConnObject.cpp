// The simple connection object stand-in: one T-SQL text at a time on a
// connection of its own, or inside the thread's open transaction.
#include "db/layer/KRSimpleDBConnObject.h"

#include "db/layer/DBcodes.h"
#include "db/layer/DBconnection.h"
#include "db/layer/DBtran.h"
#include "db/tsql/dialect/Dialect.h"
#include "util/Settings.h"

#include <strings.h>

namespace {

// A null name becomes the empty string, which execQuery takes as "no setting named"; a name of 300
// characters keeps its first 255.
std::string cut255(const char* text) {
    std::string s = text ? text : "";
    if (s.size() > 255) s.resize(255);
    return s;
}

}  // namespace

KRSimpleDBConnObject::KRSimpleDBConnObject() = default;
KRSimpleDBConnObject::~KRSimpleDBConnObject() = default;

void KRSimpleDBConnObject::setRegValueDSNSource(const char* name) { m_sourceName = cut255(name); }
void KRSimpleDBConnObject::setRegValueDSNPermissions(const char* name) { m_permissionsName = cut255(name); }

// Keeps the text for getErrorText and hands the code back, so a caller can record and return a
// failure in one statement.
int KRSimpleDBConnObject::fail(int code, const std::string& text) {
    m_error = text;
    return code;
}

int KRSimpleDBConnObject::execQuery(const char* text, bool, bool) {
    // Cleared before anything can fail: if the connection cannot be opened, getSingleRowIntResult
    // finds no row instead of the previous text's answer.
    m_result = tsql::ResultSet();
    m_error.clear();
    std::string path = krdb::databasePath();
    // The caller names the settings (the library's are listed in util/SettingsCatalog.h);
    // both live in [Database].
    if (!m_sourceName.empty()) path = platform::Settings::text("Database", m_sourceName, path);
    // Case does not matter, so "READ" counts too; any other value, or none, leaves the connection
    // read-write.
    const bool readOnly = !m_permissionsName.empty() &&
                          strcasecmp(platform::Settings::text("Database", m_permissionsName, "").c_str(), "read") == 0;

    krdb::PooledConnection* c = nullptr;
    DBtran* open = krdb::threadOpenTransaction();
    // A read-only object does not join the thread's transaction, even on the same database; it
    // goes on to its own connection.
    if (!readOnly && open && open->connection() && open->connection()->path() == path) {
        c = open->connection();
    } else {
        // The own connection is kept between texts and replaced when the path differs.
        if (!m_own || m_own->path() != path) {
            // A failed open names the setting that chose the database, when one did.
            std::string source;
            if (!m_sourceName.empty() && path != krdb::databasePath())
                source = "the database of [Database] " + m_sourceName + ": ";
            try {
                m_own.reset(new krdb::PooledConnection(path));
            } catch (const std::exception& e) {
                // The constructor threw before the reset above took place, so m_own may still hold
                // the connection to the earlier path.
                m_own.reset();
                return fail(krdb::openFailureCode(e), source + e.what());
            }
            std::string err;
            if (m_own->exec(m_own->handle()->dialect().readOnlyText(readOnly), err) != 0) {
                // Read before the reset, which destroys the connection the code comes from.
                // Dropping it makes the next call open and set the mode again.
                const int code = krdb::mapEngineError(m_own->handle()->lastErrorCode());
                m_own.reset();
                return fail(code, source + err);
            }
        }
        c = m_own.get();
    }
    c->beforeStatement(true);
    std::string err;
    int engineCode = 0;
    int rc = tsql::runBatch(c->handle(), text ? text : "", {}, m_result, err, &engineCode);
    if (rc == 0) return DB_SUCCESS;
    if (rc == 1) return fail(DB_ERR_SYNTAX, err);
    // With rc 2 but an engine code of 0 there is nothing to map, and DB_ERR_BATCH is returned.
    if (rc == 2 && engineCode) return fail(krdb::mapEngineError(engineCode), err);
    return fail(DB_ERR_BATCH, err);
}

int KRSimpleDBConnObject::getSingleRowIntResult(int* value) {
    if (!value) return fail(DB_ERR_BAD_CALL, "no place for the result");
    // Both levels are checked before indexing; rows after the first are ignored.
    if (m_result.rows.empty() || m_result.rows[0].empty()) return fail(DB_NO_DATA, "No data found");
    const tsql::Value& v = m_result.rows[0][0];
    if (v.type != tsql::Value::Type::Integer) return fail(DB_ERR_BAD_CALL, "the answer is not an integer");
    *value = static_cast<int>(v.i);
    return DB_SUCCESS;
}
