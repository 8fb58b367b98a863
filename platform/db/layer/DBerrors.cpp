/*
 * Turns a result code into a text for people, from the most specific source to the least.
 * errorText prefers the message recorded with the last failure, then the fixed text of
 * generalErrorText, then the engine's own wording for a code in the engine's range, and at last
 * the bare number. Nothing is stored here, so the caller supplies the last code and message.
 */
#include "db/layer/DBerrors.h"

#include "db/layer/DBcodes.h"
#include "db/layer/DBnames.h"

#include "db/engine/Engine.h"

namespace krdb {

const char* generalErrorText(int code) {
    switch (code) {
        case DB_SUCCESS: return "Success";
        case DB_NO_DATA: return "No data found";
        case DB_DUPLICATE_KEY: return "Violation of PRIMARY KEY constraint: cannot insert duplicate key";
        case DB_DUPLICATE_UNIQUE: return "Violation of UNIQUE KEY constraint: cannot insert duplicate key";
        case DB_MULTIPLE_ROWS: return "More than one row matched";
        case DB_ERR_SYNTAX: return "Incorrect syntax";
        case DB_ERR_BATCH: return "Batch failed";
        case DB_ERR_NOT_OPEN: return "No result set is open";
        case DB_ERR_CANNOT_OPEN_DB: return "Cannot open the configuration database";
        case DB_ERR_BUSY: return "The configuration database is busy";
        case DB_ERR_CONSTRAINT: return "Constraint violation";
        case DB_ERR_NO_TRANSACTION: return "No transaction";
        case DB_ERR_BAD_CALL: return "Operation not supported on this object";
        case DB_ERR_CONNECTION_LOST: return "The connection to the configuration database was lost";
        case DB_ERR_COMMIT_IN_DOUBT:
            return "The connection to the configuration database was lost after COMMIT was sent: the transaction "
                   "may or may not have been committed";
        case DB_ERR_TEXT_WITH_NUL: return kTextWithNulText;
        case DB_ERR_NO_RIGHT:
            return "The configuration database refused the library's role a right it needs (docs/OPERATING.md, "
                   "Roles on the server)";
        case DB_ERR_INJECTED: return "Injected failure";
        // Null tells errorText to go on to the engine's range.
        default: return nullptr;
    }
}

std::string errorText(int code, int lastCode, const std::string& lastMessage) {
    // A message recorded for another code would describe the wrong failure, so both codes must
    // agree.
    if (code == lastCode && !lastMessage.empty()) return lastMessage;
    if (const char* general = generalErrorText(code)) return general;
    // Engine codes are shifted up by DB_ERR_SQLITE_BASE, so base + 5 asks the engine for its code
    // 5. Both bounds are exclusive.
    if (code > DB_ERR_SQLITE_BASE && code < DB_ERR_OWN_BASE)
        return std::string("Database error: ") + engine::codeText(code - DB_ERR_SQLITE_BASE);
    return "Database error " + std::to_string(code);
}

}  // namespace krdb
