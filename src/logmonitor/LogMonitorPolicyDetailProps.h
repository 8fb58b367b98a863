// The stored settings of one monitoring policy turned into the fields of its
// LogMonitoring::MonitoringPolicy, as the policy list and the policy detail
// carry them. Reads on no transaction and writes nothing (except what the
// NAS merge of a NAS policy's content writes); the caller's thread.
#pragma once
#include <map>
#include <string>

class LogMonitorInterfaceDB;
namespace LogMonitoring {
class MonitoringPolicy;
}

struct PolicyDetailScope {
    unsigned long orvaneId = 0;
    // Analytics cloud id -> name (populateCloudMap), read for "Cloud Id".
    const std::map<int, std::string>* clouds = nullptr;
    const char* tag = "";  // log source of the lines written here
    // A list request's monitoring type: a policy of another type is skipped.
    bool filterByType = false;
    int monitoringType = 0;
};

// Fills the policy (its monitoringPolicyId already set) from its settings.
// Every setting that is absent gives its usual value (0, false, empty; "Do
// not monitor old data" true), never one left from another read. 0 with the
// fields set, or with `skipped` true when the type filter leaves the policy
// out (nothing more is read for it); a read's failure code ends the reads
// with the policy partly filled.
unsigned int readPolicyDetailProperties(LogMonitorInterfaceDB& lm, const PolicyDetailScope& scope,
                                        LogMonitoring::MonitoringPolicy& policy, bool& skipped);
