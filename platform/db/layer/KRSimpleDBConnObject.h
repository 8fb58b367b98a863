// Stand-in for the database-access library's simple connection object: runs
// one T-SQL text at a time outside every DBtran of the caller's, and reads a
// single integer answer. Where it connects comes from two setting names that
// the caller gives (as registry value names): the data source (a database
// file; default the database the library uses) and the permissions ("read"
// makes the connection read-only; default read-write), both in [Database].
//
// Alone on its thread each text takes effect at once (autocommit). While the
// thread holds a started transaction on the same database, a text runs
// inside that transaction (SQLite has one writer: a second connection would
// wait on the thread's own lock until the busy timeout); it then commits or
// rolls back with it. One object belongs to one thread.
#pragma once
#include "db/tsql/Tsql.h"

#include <memory>
#include <string>

namespace krdb {
class PooledConnection;
}

class KRSimpleDBConnObject {
public:
    KRSimpleDBConnObject();
    ~KRSimpleDBConnObject();

    // The setting names of the data source and the permissions (each copied,
    // at most 255 characters).
    void setRegValueDSNSource(const char* name);
    void setRegValueDSNPermissions(const char* name);

    // Runs one T-SQL text (a batch). 0, or the database code with the text in
    // getErrorText(). The flags are accepted for the callers' sake.
    int execQuery(const char* text, bool flag1, bool flag2);
    // The single integer the last query answered: 0 with *value set; 100
    // when it answered no row; DB_ERR_BAD_CALL when its first column is not a
    // number or *value is null.
    int getSingleRowIntResult(int* value);
    const std::string& getErrorText() const { return m_error; }

    KRSimpleDBConnObject(const KRSimpleDBConnObject&) = delete;
    KRSimpleDBConnObject& operator=(const KRSimpleDBConnObject&) = delete;

private:
    int fail(int code, const std::string& text);

    std::string m_sourceName;
    std::string m_permissionsName;
    std::unique_ptr<krdb::PooledConnection> m_own;
    tsql::ResultSet m_result;
    std::string m_error;
};
