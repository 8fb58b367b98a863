// Result codes of the database stand-in. 0, 100, 101, 102 and 1004 carry the
// server's meaning; every other failure uses codes from 1000000 up, a range
// that can never be confused with the library's own codes (area * 65536 + n,
// areas up to 0xC) nor with SQLite's raw codes (SQLITE_ROW is 100!).
#pragma once

enum DBResult : int {
    DB_SUCCESS = 0,
    DB_NO_DATA = 100,           // no (further) row; an UPDATE/DELETE that changed no row
    DB_DUPLICATE_KEY = 101,     // insert refused by the primary key
    DB_DUPLICATE_UNIQUE = 102,  // insert refused by a unique constraint
    DB_MULTIPLE_ROWS = 1004,    // getOneRow matched more than one row (the first is delivered)

    DB_ERR_SQLITE_BASE = 1000000,  // + SQLite's extended result code
    DB_ERR_OWN_BASE = 2000000,
    DB_ERR_SYNTAX = 2000001,        // a T-SQL text that cannot be translated
    DB_ERR_BATCH = 2000002,         // a batch or procedure failed at run time
    DB_ERR_NOT_OPEN = 2000003,      // fetch/close without an open result
    DB_ERR_CANNOT_OPEN_DB = 2000004,
    DB_ERR_BUSY = 2000005,          // the database stayed locked beyond the busy timeout
    DB_ERR_CONSTRAINT = 2000006,    // NOT NULL / CHECK / foreign key
    DB_ERR_NO_TRANSACTION = 2000007,
    DB_ERR_BAD_CALL = 2000008,      // a call the binding's kind does not support
    DB_ERR_CONNECTION_LOST = 2000009,  // the database server closed the connection or could not be reached
    DB_ERR_COMMIT_IN_DOUBT = 2000010,  // the connection was lost after COMMIT was sent: it may have committed
    DB_ERR_TEXT_WITH_NUL = 2000011,    // a caller's text holds the character NUL: refused, nothing read or written
    DB_ERR_NO_RIGHT = 2000012,         // the database refused the library's role a right it needs (a missing GRANT)
    DB_ERR_INJECTED = 2000099,      // a failure injected by a test
};

// Hints a transaction carries (stored; see platform/db/layer/README.md).
typedef int DB_Hint;

// The text a LIKE pattern uses for "any sequence of characters".
#define KR_DB_WILDCARD "%"
