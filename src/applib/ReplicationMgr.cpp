// Deletes a replication set's consistency points for the replication-manager stand-in.
#include "applib/ReplicationMgr.h"

#include "applib/ArchBaseError.h"
#include "applib/StandInTables.h"
#include "db/layer/DBcodes.h"

// Removes a replication set's consistency points in two steps: the call is recorded with
// ArchBaseError, and only a zero code from that lets the delete run. A set without points counts
// as success; a refusal or failed delete leaves its code and text in `ret`.
bool ReplicationMgr::DeleteAllCPsByRepSetId(const DeleteAllCPsByRepSetIdArgs_t& args,
                                            DeleteAllCPsByRepSetIdRet_t& ret, void* tran) {
    DBtran* t = static_cast<DBtran*>(tran);
    ret.code = ArchBaseError::record("DeleteAllCPsByRepSetId", {args.repSetId, args.flag ? 1 : 0}, t);
    if (ret.code != 0) {
        ret.errorString = "Deleting the consistency points was refused [" + std::to_string(ret.code) + "]";
        return false;
    }
    AppConsistencyPoint points(t);
    points.setWhere("repSetId = %d", args.repSetId);
    const int rc = points.rowDelete();
    if (rc == 0 || rc == DB_NO_DATA) return true;
    ret.code = rc;
    ret.errorString = points.getErrorStr(rc);
    return false;
}
