// A claim of a resource by a transaction (the T-SQL layer's sp_getapplock,
// for a write path of the layer itself): where writers run side by side in
// a snapshot each, a write decided on a row found missing claims the
// decision's resource first, so that the later of two such writers waits
// for the earlier and, once that committed, is refused busy (its snapshot
// may miss what the earlier wrote) and runs again. Nothing to do where a
// writer holds the database's one write lock (Dialect::claimKey empty).
#pragma once
#include <string>

class DBtran;

namespace krdb {

// 0 once claimed (or nothing to claim); DB_ERR_NO_TRANSACTION on a
// transaction not started; else the failure's code (DB_ERR_BUSY: refused
// as above, or another claimer held it past the busy timeout) with its
// text in err.
int claimForTransaction(DBtran& tran, const std::string& resource, std::string& err);

}  // namespace krdb
