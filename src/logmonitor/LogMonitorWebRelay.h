// The web-service relay's process-wide token (see LogMonitorWebRelay.cpp).
#pragma once

namespace logmonitor {

// Forgets the relay's token, its time and the token library's entry point:
// the next relayed call makes a session and a token again and resolves the
// token library anew (a host that replaced the library; tests).
void forgetWebRelayToken();

}  // namespace logmonitor
