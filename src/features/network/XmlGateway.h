// The XML request gateway's admission: the message types any remote client
// may send, and the test every request of the gateway and of the generic
// request call passes first. Exported for the server's other components.
#pragma once

#include "foundation/Export.h"
#include <unordered_set>

// The 57 message types admitted from any client; built when the library
// loads, never changed afterwards.
extern APPMGR_EXPORT const std::unordered_set<unsigned long> allowedMsgTypes;

// True when a request of `msgType` from `remoteClientId` may pass: the client
// is a server client, or the type is admitted, or the client is a server
// client once the server-client set has been read again. A refusal writes
// one error line.
APPMGR_EXPORT bool allowRequest(unsigned long remoteClientId, unsigned long msgType);

namespace network {
// The logical name of the event-manager library (lib<name>.so in the library
// directory, [Base] sLibraryDir).
constexpr const char* kEventManagerLibrary = "AppMgrEventManager";
// The message type of the HTTP proxy settings request.
constexpr unsigned long kHttpProxySettingsRequest = 507064075;
}  // namespace network
