// Removal of the network (firewall) information of a client or of a client
// group, shared by the removal of either.
#pragma once
#include "foundation/OperationFrame.h"

#include <string>

// Runs AppDeleteNetworkInformation for clientId (or, with clientId 0, for
// clientGroupId) in the frame's transaction. 0 when the procedure answers
// success; otherwise the procedure's own code and message, or, when it fails
// before answering, the database code with its error text, in err.
unsigned int removeNetworkInformation(OperationFrame& f, int clientId, int clientGroupId, std::string& err);
