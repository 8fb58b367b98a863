// One run of the subclient change procedure AppUpdateSubclient inside an
// operation's frame: shared by the subclient interface (name and status) and
// the application-id interface (data and log archive groups).
#pragma once
#include <string>

class OperationFrame;

namespace subclientupdate {

// Runs AppUpdateSubclient on the frame's transaction with the subclient id,
// the mask (1 name, 2 status, 4 archive groups), the name, the status, the
// data and log archive groups and the time, and reads its one row. Returns
// the call's code when it fails (err: the procedure's errString, else the
// database layer's text), else the procedure's errCode (its errString in err
// when that is not 0).
unsigned int call(OperationFrame& f, unsigned long id, int mask, const std::string& name, int status,
                  unsigned long dataArchGroup, unsigned long logArchGroup, long long when);

}  // namespace subclientupdate
