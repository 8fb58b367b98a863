// The subclient's own row: lookup by id or GUID, and update (rename and
// status change) with the same-name check among the backup set's
// subclients. Names and GUIDs go into filter literals through krdb::sqlText.
#include "entities/instances/SCInterfaceDB.h"
#include "entities/SubclientUpdateCall.h"

#include "event/EvDebug.h"
#include "foundation/OperationFrame.h"
#include "foundation/ResultCodes.h"
#include "foundation/SqlSafe.h"
#include "foundation/StringConstants.h"
#include "foundation/TableWrapper.h"

#include "Db/Tbl/APP_Application.h"
#include "Db/Tbl/APP_BackupSetName.h"

#include <ctime>
#include <string>

namespace {

// Goes both to the log and into err, so the caller reads the same refusal whether a live sibling
// was found or the check itself could not be completed.
const char* const kSiblingRefusal = "Subclient update denied. A sibling subclient with same name already exists.";

// Reads the one row of a lookup; copies it through `take`. A failing open or
// fetch (100 included) leaves the template's text in err and the debug log.
template <class Take>
unsigned int lookupRow(OperationFrame& f, const std::string& where, Take take) {
    TableWrapper<APP_Application, APP_Application_t> t(f.name(), f.tran());
    // The finished filter is passed as an argument of "%s" and not as the format, so a percent
    // sign inside a GUID is taken literally.
    t.setWhere("%s", where.c_str());
    int rc = f.fetchOnce(t, take);
    // For a missing row the text has to be fetched from the table wrapper. Other failures are
    // logged only when the frame already holds a text.
    if (rc == DB_NO_DATA) f.err() = t.getErrorString();
    if (rc == DB_NO_DATA || (rc != 0 && !f.err().empty())) f.error("DB_Error: [%s]", f.err().c_str());
    // Any failure, 100 included, leaves before end(0), which is reached only once the row has been
    // read and copied.
    if (rc != 0) return static_cast<unsigned int>(rc);
    return static_cast<unsigned int>(f.end(0));
}

// The columns both lookups return. Each caller's lambda adds the one column that the other lookup
// takes as its key: the GUID or the id.
void copyCommon(const APP_Application_t& r, std::string& name, long& status, unsigned long& ccpId,
                unsigned long& ccpTime, unsigned long& origOVId) {
    name = r.subclientName;
    status = r.subclientStatus;
    // The conversion passes through a signed type first, so a stored -1 comes out as the largest
    // unsigned long.
    ccpId = static_cast<unsigned long>(static_cast<long>(r.ccpId));
    ccpTime = static_cast<unsigned long>(static_cast<long long>(r.ccpTime));
    origOVId = static_cast<unsigned long>(static_cast<long>(r.origOVId));
}

}  // namespace

SCInterfaceDB::SCInterfaceDB() : m_remoteClientId(2), m_remoteConnectionStr() {}

SCInterfaceDB::~SCInterfaceDB() {}

unsigned int SCInterfaceDB::lookup(unsigned long subclientId, std::string& subclientName, long& subclientStatus,
                                   unsigned long& ccpId, unsigned long& ccpTime, unsigned long& origOVId,
                                   std::string& GUID, std::string& err, void* tran) {
    OperationFrame f("SCInterfaceDB::lookup", tran, err, FrameOptions().level(7).hint6().success(kCompletedNoPeriod));
    f.enter("called with subclientId [%d]", static_cast<int>(subclientId));
    if (int rc = f.begin()) return rc;
    // The outputs are assigned only inside this lambda, which needs a fetched row; that is what
    // leaves them unchanged on a 100.
    return lookupRow(f, platform::format("id = %lu", subclientId), [&](const APP_Application_t& r) {
        copyCommon(r, subclientName, subclientStatus, ccpId, ccpTime, origOVId);
        GUID = r.GUID;
    });
}

unsigned int SCInterfaceDB::lookup(std::string GUIDStr, std::string& subclientName, long& subclientStatus,
                                   unsigned long& ccpId, unsigned long& ccpTime, unsigned long& origOVId,
                                   unsigned long& subclientId, std::string& err, void* tran) {
    OperationFrame f("SCInterfaceDB::lookup", tran, err, FrameOptions().level(7).hint6().success(kCompletedNoPeriod));
    f.enter("called with GUIDStr [%s]", GUIDStr.c_str());
    if (int rc = f.begin()) return rc;
    // The GUID is caller text inside a quoted literal, so it must pass through sqlText; the
    // numeric id of the other lookup needs no such step.
    return lookupRow(f, platform::format("GUID = '%s'", krdb::sqlText(GUIDStr).c_str()),
                     [&](const APP_Application_t& r) {
                         copyCommon(r, subclientName, subclientStatus, ccpId, ccpTime, origOVId);
                         subclientId = static_cast<unsigned long>(static_cast<long>(r.id));
                     });
}

unsigned int SCInterfaceDB::update(unsigned long subclientId, const std::string& subclientName, long& status, bool,
                                   unsigned long, unsigned long, std::string& err, void* tran) {
    return OperationFrame::run("SCInterfaceDB::update", tran, err, FrameOptions().writes().level(3).hint6().success("Update successful"),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with subclientId [%d], subclientName [%s], status [%d]", static_cast<int>(subclientId),
                subclientName.c_str(), static_cast<int>(status));
        // Taken once, so the subclient's row and its backup set's modified stamp carry the same
        // time.
        const long long now = static_cast<long long>(time(nullptr));
        if (int rc = f.begin()) return rc;

        // A sibling of the new name in the same backup set: only the first in id
        // order counts. A deleted one gives up the name; anything else refuses.
        {
            const std::string name = krdb::sqlText(subclientName);
            TableWrapper<APP_Application, APP_Application_t> t(f.name(), f.tran());
            // The subclient's own row is excluded, so a call that keeps the name and changes only
            // the status does not collide with itself. The backup set comes from the stored row,
            // as the caller does not pass it.
            t.setWhere("(id <> %lu) AND (subclientName = N'%s') AND backupset =                                  (SELECT  "
                       "backupset                                   FROM    APP_Application WITH(NOLOCK)                 "
                       "                 WHERE   id = %lu)",
                       subclientId, name.c_str(), subclientId);
            // Tells a failure before a sibling was read from one after it: the first ends as a
            // refusal, the second returns the database code.
            bool found = false;
            unsigned long siblingId = 0;
            int siblingStatus = 0;
            int rc = f.fetchOnce(t, [&](const APP_Application_t& r) {
                found = true;
                siblingId = static_cast<unsigned long>(r.id);
                siblingStatus = r.subclientStatus;
            });
            bool refused;
            if (rc == DB_NO_DATA) {
                refused = false;
            } else if (rc != 0) {
                // The open, fetch or close failed: the check could not be run.
                f.error("DB_Error: [%s]", err.c_str());
                if (!found) refused = true;
                else return static_cast<unsigned int>(rc);
            } else if (siblingStatus & 4) {
                f.trace("Subclient with same name already exist. %s", subclientName.c_str());
                const long long t2 = static_cast<long long>(time(nullptr));
                // The suffix is the current time in seconds: "Daily" at 1700000000 becomes
                // "Daily_1700000000", which frees "Daily" for this subclient.
                const std::string moved = subclientName + "_" + std::to_string(t2);
                // This must come before the subclient's own update, which takes the freed name. If
                // the rename fails, the whole update is refused.
                refused = subclientupdate::call(f, siblingId, 1, moved, 0, 0, 0, t2) != 0;
            } else {
                refused = true;
            }
            if (refused) {
                f.error("%s", kSiblingRefusal);
                // Replaces any database text left in err by the failed check or rename.
                err = kSiblingRefusal;
                return kSiblingSubclientExists;
            }
        }

        // The third argument is 1 when only the name is written and 3 when the status goes with
        // it; for -1 the status passed is just a filler 0.
        unsigned int rc =
            status == -1 ? subclientupdate::call(f, subclientId, 1, subclientName, 0, 0, 0, now)
                         : subclientupdate::call(f, subclientId, 3, subclientName, static_cast<int>(status), 0, 0, now);
        if (rc != 0) return rc;
        // The -1 test is needed because -1 has every bit set: -1 & 4 is 4, and a plain rename
        // would be logged as a deletion. A status of 6 logs both this message and the next.
        if (status != -1 && (status & 4))
            EvDebug::Debug(f.name(), "SubClient %s[%d] Marked Deleted", subclientName.c_str(), static_cast<int>(subclientId));
        if (status != -1 && (status & 2))
            EvDebug::Debug(f.name(), "SubClient [%s].SubClientId [%d] Marked Uninstalled", subclientName.c_str(),
                    static_cast<int>(subclientId));
        EvDebug::Debug(f.name(), "Subclient[ %s] update successful", subclientName.c_str());

        // The backup set's id is read from the subclient's row, since the stamp below needs it as
        // its key.
        long backupSet = 0;
        {
            TableWrapper<APP_Application, APP_Application_t> t(f.name(), f.tran());
            t.setWhere("id = %lu", subclientId);
            int r = f.fetchOnce(t, [&](const APP_Application_t& row) { backupSet = row.backupSet; });
            if (r == DB_NO_DATA) err = t.getErrorString();
            // A missing row fails the whole call with 100, even though the update call above
            // returned 0.
            if (r != 0) return static_cast<unsigned int>(r);
        }
        {
            TableWrapper<APP_BackupSetName, APP_BackupSetName_t> t(f.name(), f.tran());
            t.setWhere("id = %lu", static_cast<unsigned long>(backupSet));
            int r = t.rowUpdate("modified = %d", static_cast<int>(now));
            if (r != 0) {
                err = t.getErrorString();
                return static_cast<unsigned int>(r);
            }
        }
        // Reached only when the sibling check, the row update and the stamp have all succeeded;
        // each earlier return carries a failure code.
        return static_cast<unsigned int>(f.end(0));
    });
}
