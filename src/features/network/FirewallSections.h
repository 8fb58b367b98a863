// The steps of the firewall configuration look-up
// (AdaptersInterfaceDB::LookupFirewallRelationships) shared by its two source
// files: the call's context and the later sections, each of which returns 0
// to go on or the result that ends the call. Internal to src/features/network.
#pragma once
#include "catalog/FirewallRecords.h"
#include "foundation/OperationFrame.h"

#include <chrono>
#include <cstdint>

namespace network {

constexpr const char* kLookupSource = "AdaptersInterfaceDB::LookupFirewallRelationships";

// One call of the look-up: its frame (no guard: bindings on the caller's
// transaction as passed), the client, the caller's record, the transaction
// and the inherited client group.
struct FirewallLookup {
    OperationFrame& frame;
    int clientId;
    FirewallConfigurations& cfg;
    DBtran* tran;
    int inheritedGroupId = 0;
};

// A client as a procedure row names it: id, name, host name and GUID.
inline clientDetailsFW clientOf(int id, const char* name, const char* hostName, const char* guid) {
    clientDetailsFW c;
    c.clientId = id;
    c.clientName = name;
    c.clientHostName = hostName;
    c.clientGUID = guid;
    return c;
}

// A monotonic millisecond count in 32 bits, for the timing lines.
inline uint32_t tickMs() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The later sections, in the order the look-up runs them.
long throttlingSection(FirewallLookup& l);     // 0x20
long trivialFirewallSection(FirewallLookup& l);  // 0x80
long tppmSection(FirewallLookup& l);           // 0x40
long vpnAndRemoteAccessSection(FirewallLookup& l);  // 0x100
long httpProxySection(FirewallLookup& l);      // 0x200

}  // namespace network
