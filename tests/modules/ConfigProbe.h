// What the test configuration library (TestConfigProbe.cpp) records of each
// call of its entry points, and how a test sets its answer; tests reach both
// through the library's exported functions.
#pragma once
#include <string>
#include <vector>

struct ConfigProbeCall {
    std::string entry;    // "createPseudoClient" or "deleteClient"
    std::string request;  // the request text as received
    void* tran;           // the transaction handed over
};

extern "C" {
using ConfigProbeCallsFn = std::vector<ConfigProbeCall>* (*)();
// result: what the entry points return; errorCode: the error code of the
// creation's answer (written only when result is 0).
using ConfigProbeAnswerFn = void (*)(int result, long errorCode);
}
