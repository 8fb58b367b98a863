// A token library for the web-service relay's tests, opened by its logical
// name "ZsdkApi". Each token it makes is "<n>|<host>|<client>|<login>|<guid>",
// n counting the tokens made in the process, so tests can tell a new token
// from a kept one. For the host name "refuse.tokens.test" it makes none and
// answers 7.
#include <atomic>
#include <cstdio>
#include <cstring>

namespace {
std::atomic<int> g_made{0};
}

extern "C" int ZSDKConstructTokenWrapper_NOSTL(const char* hostName, const char* clientName, const char* login,
                                               const char* sessionGuid, char* token, int tokenSize) {
    if (std::strcmp(hostName, "refuse.tokens.test") == 0) return 7;
    std::snprintf(token, static_cast<size_t>(tokenSize), "%d|%s|%s|%s|%s", ++g_made, hostName, clientName, login,
                  sessionGuid);
    return 0;
}
