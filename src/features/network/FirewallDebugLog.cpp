// The firewall configuration's debug-log object (see FirewallDebugLog.h).
#include "features/network/FirewallDebugLog.h"

#include <mutex>

EvDebug* FwConfigGenDbgSingleton() {
    static EvDebugFileInstance _efi;
    static EvDebug _evDbg(_efi);
    static std::once_flag _initialized;
    std::call_once(_initialized, [] { _evDbg.initialize(1857741193, 0, false, ""); });
    return &_evDbg;
}
