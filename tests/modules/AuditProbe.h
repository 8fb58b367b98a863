// What the test audit library (TestAuditProbe.cpp) records of each call of
// its audit entry point; tests read the records through auditProbeCalls().
#pragma once
#include <string>
#include <vector>

struct AuditProbeCall {
    unsigned int operation;
    unsigned int userId;
    std::string oldXml;
    std::string newXml;
    int messageCount;
    int messageId;           // of the first message
    std::string messageText; // the first message's arguments, joined by '|'
    long long alertId;
    long long orvaneId;
    long long whomId;
    std::string comment;
};

extern "C" {
using AuditProbeCallsFn = std::vector<AuditProbeCall>* (*)();
}
