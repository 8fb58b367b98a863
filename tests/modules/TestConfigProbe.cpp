// A small configuration library that the content-analyzer tests place in the
// library directory under the configuration library's name: both entry points
// record each call; the creation answers with a creation reply whose error
// code the test chose.
#include "../modules/ConfigProbe.h"

namespace {
std::vector<ConfigProbeCall> g_calls;
int g_result = 0;
long g_errorCode = 0;
}  // namespace

extern "C" std::vector<ConfigProbeCall>* configProbeCalls() { return &g_calls; }

extern "C" void configProbeAnswer(int result, long errorCode) {
    g_result = result;
    g_errorCode = errorCode;
}

extern "C" int createPseudoClient(std::string& request, void* tran) {
    g_calls.push_back({"createPseudoClient", request, tran});
    if (g_result == 0)
        request = "<App_CreatePseudoClientResponse><response errorCode=\"" + std::to_string(g_errorCode) +
                  "\"/></App_CreatePseudoClientResponse>";
    return g_result;
}

extern "C" int deleteClient(std::string& request, void* tran) {
    g_calls.push_back({"deleteClient", request, tran});
    return g_result;
}
