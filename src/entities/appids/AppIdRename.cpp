// Deleted subclients met by the resolution of an application id: moved out
// of the way under a time-suffixed name, or reinstated under the record's
// name; the backup set is then stamped as modified.
#include "entities/appids/AppIdInterfaceDB.h"

#include "Db/Tbl/APP_Application.h"
#include "Db/Tbl/APP_BackupSetName.h"
#include "entities/appids/DBException.h"
#include "event/EvDebug.h"
#include "foundation/OperationFrame.h"
#include "foundation/ResultCodes.h"
#include "foundation/TableWrapper.h"

#include <cstring>
#include <ctime>

namespace {
// Bit of subclientStatus that unDeleteSubClient clears.
constexpr int kDeletedBit = 0x4;
// A name that does not fit the row is refused rather than cut: a cut name
// would never be found by its full name again.
}  // namespace

// Frees the name for another subclient by changing the stored one. The database does the
// appending, so the row is not read first and info.subclientName keeps the old name.
int AppIdInterfaceDB::renameSubclient(AppIdInfo& info, std::string& err, long now, DBtran* tran) {
    std::string record;
    info.dump(record);
    OperationFrame f("AppIdInterfaceDB::renameSubclient", tran, err, FrameOptions().writes().level(4).success(nullptr));
    f.enter("called with appId - [%s]", record.c_str());
    if (int rc = f.begin()) throw SubclientRenameException(rc, err);
    {
        TableWrapper<APP_Application, APP_Application_t> w(f.name(), f.tran());
        w.setWhere("id = %lu", static_cast<unsigned long>(info.subclientId));
        // With now = 1700000000 the name "daily" becomes "daily_1700000000". The suffix consists
        // of an underscore and a number, so it can stand between the quotes of the update as it
        // is.
        const std::string suffix = "_" + std::to_string(now);
        if (int rc = w.rowUpdate("subclientName = subclientName + '%s'", suffix.c_str()))
            throw SubclientRenameException(rc, err);
    }
    return f.end(0);
}

// Reads the row, edits it in the wrapper's buffer and writes it back through the same cursor, so
// status, name and time change together. The row is found by appId, whereas renameSubclient goes
// by subclientId.
int AppIdInterfaceDB::unDeleteSubClient(AppIdInfo& info, std::string& err, long now, DBtran* tran) {
    std::string record;
    info.dump(record);
    FrameOptions options = FrameOptions().trace(FrameTrace::DebugUnlevelled).success(nullptr);
    options.fetchErrorToErr = false;
    OperationFrame f("AppIdInterfaceDB::unDeleteSubClient", tran, err, FrameOptions(options).writes());
    f.enter("Reinstating appId - [%s]", record.c_str());
    // The column must also hold the terminating null, hence >=: in a column of N bytes the longest
    // accepted name has N - 1. The check comes before the transaction is begun and keeps the copy
    // below within the field.
    if (info.subclientName.size() >= sizeof(APP_Application_t::subclientName))
        throw ApplicationIdCreateException(static_cast<int>(kGeneralError), "Subclient name is longer than 256 bytes.");
    if (int rc = f.begin()) throw ApplicationIdCreateException(rc, err);
    {
        TableWrapper<APP_Application, APP_Application_t> w(f.name(), f.tran());
        w.setWhere("id = %d", static_cast<int>(info.appId));
        // The callback is empty because the row is edited through getDataPtr afterwards. A missing
        // row is an error here, as there would be nothing to reinstate.
        int rc = f.getOneRow(w, [](const APP_Application_t&) {});
        if (rc != 0) throw SubclientFetchException(rc, err);
        APP_Application_t* r = w.getDataPtr();
        r->modified = now;
        // Only this bit is cleared; the others survive. A deleted default subclient with status 12
        // becomes 8 and is still the default one.
        r->subclientStatus &= ~kDeletedBit;
        // The extra byte copies the terminating null, so no tail of a longer old name remains
        // readable.
        std::memcpy(r->subclientName, info.subclientName.c_str(), info.subclientName.size() + 1);
        rc = w.getCursor()->rowUpdate(nullptr);
        if (rc != 0) {
            // The text is taken from the cursor, which made the failed update, before the
            // exception carries it away.
            err = w.getCursor()->getErrorStr(rc);
            throw ApplicationIdCreateException(rc, err);
        }
    }
    // A failed commit throws as well, so a return of 0 means that the frame ended without error.
    if (int rc = f.end(0)) throw ApplicationIdCreateException(rc, err);
    f.traceAt(5, "%s", kCompletedNoPeriod);
    return 0;
}

// Updates the one column in place without reading the row; the record itself is not changed.
int AppIdInterfaceDB::markBsetModified(AppIdInfo& info, std::string& err, long /*now*/, DBtran* tran) {
    std::string record;
    info.dump(record);
    OperationFrame f("AppIdInterfaceDB::markBsetModified", tran, err, FrameOptions().writes().level(7).success(nullptr));
    f.enter("called with appId - [%s]", record.c_str());
    // The stamp is the clock of this call, not the caller's time.
    const int stamp = static_cast<int>(std::time(nullptr));
    if (int rc = f.begin()) throw ApplicationIdCreateException(rc, err);
    {
        TableWrapper<APP_BackupSetName, APP_BackupSetName_t> w(f.name(), f.tran());
        w.setWhere("id = %lu", static_cast<unsigned long>(info.backupSetId));
        if (int rc = w.rowUpdate("modified = %d", stamp)) {
            // This update is not given err, so the message is fetched from the wrapper before
            // throwing.
            err = w.getErrorString();
            throw ApplicationIdCreateException(rc, err);
        }
    }
    if (int rc = f.end(0)) throw ApplicationIdCreateException(rc, err);
    return 0;
}

int AppIdInterfaceDB::reinstallSubclient(AppIdInfo&, std::string&, DBtran*) { return 0; }

// Opens a frame only to trace the call and does not begin a transaction. A result of 0 therefore
// does not mean that a backup set was reinstated.
int AppIdInterfaceDB::undeleteBackupSet(AppIdInfo& info, std::string& err, DBtran* tran) {
    std::string record;
    info.dump(record);
    return OperationFrame::run("AppIdInterfaceDB::undeleteBackupSet", tran, err, FrameOptions().writes().level(3).success(nullptr),
                               [&](OperationFrame& f) -> int {
        f.enter("called with appId - [%s]", record.c_str());
        return 0;
    });
}
