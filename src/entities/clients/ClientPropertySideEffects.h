// Work that some client properties carry beyond their own row, run by
// ClientInterfaceDB::setProperties right after the property's row was
// written and before the next property: the snapshot driver's forced full
// backups and the geo location's upkeep (the time zone lives with the
// property writes). Each runs inside the call's OperationFrame.
#pragma once
#include "foundation/OperationFrame.h"
#include "foundation/SprocWrapper.h"

#include "Db/Proc/AppInsertClientProp.h"

#include <string>

namespace clientprops {

using ClientPropWrite = SprocWrapper<AppInsertClientProp, AppInsertClientProp_t>;

// One extra property row written by a side effect: only the read's result
// counts (0, or the code with the database layer's text in err).
int writeExtra(OperationFrame& f, ClientPropWrite& write, unsigned long clientId, bool preservePIT, int now,
               const char* name, int type, const std::string& value);

// "Tarnel installed" = "2" (name in any case, value exact).
bool isSnapshotDriver(const std::string& name, const std::string& value);
// The next backup of every block-level subclient of the client's agent
// types 33, 81 and 53 becomes a full one. The lists are read on no
// transaction; the subclient reads and writes run on callerTran as the
// caller gave it (null: none). Only logs; never ends the call.
void forceFullBackups(OperationFrame& f, unsigned long clientId, void* callerTran);

// "Client Geo Location" (any case).
bool isGeoLocation(const std::string& name);
// When the value changed: prune the property's history (on the call's
// transaction), set the country additional setting and tag the client with
// a region plan (both on no transaction); those only log. A value holding a
// double quote is then written again, sanitised, with preservePIT 0: 0, or
// that write's code (err set).
int applyGeoLocation(OperationFrame& f, ClientPropWrite& write, unsigned long clientId, int now,
                     const std::string& value, bool changed);

}  // namespace clientprops
