// The process-wide debug-log object of the firewall configuration look-up,
// which takes its level-10 timing lines. Exported for the server's other
// components that write to the same log.
#pragma once

#include "foundation/Export.h"
#include "event/EvDebug.h"

// The one EvDebug of the firewall configuration, built on first use on a
// function-static debug-log file instance (both destroyed at exit, the
// EvDebug first) and initialised once per process with module 1857741193,
// even when several threads make their first call together. Never null.
APPMGR_EXPORT EvDebug* FwConfigGenDbgSingleton();
