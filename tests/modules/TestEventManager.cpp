// A small event-manager library for the XML gateway tests, opened by the
// gateway under its logical name from a test's library directory. It
// exports the three entry points with the gateway's call shapes and answers
// each request with what it received (see eventManagerReply). Built without
// the optional entry points when TEST_EVENT_MANAGER_NO_OPTIONAL is set, and
// without "onMsgXMLSystem2" when TEST_EVENT_MANAGER_NO_XML_PROC is set.
#include "features/network/MessageInfo.h"

#include <atomic>
#include <cstring>
#include <string>

namespace {
std::atomic<int> s_messageMapCalls{0};
std::atomic<int> s_registerCalls{0};

// The reply: for the HTTP proxy settings request a settings message; for
// every other request a message whose user name lists what the call got and
// whose password field holds a password the log must never show.
[[maybe_unused]] std::string eventManagerReply(MessageInfo* info, unsigned long msgType, const std::string& feature,
                                               const std::string& request, bool* flag, int two, long zero,
                                               long* out) {
    if (msgType == 507064075)
        return "<App_HTTPProxySettings hostName=\"proxy.example.net\" port=\"3128\" proxyConfigType=\"2\"/>";
    uint64_t word = 0;
    std::memcpy(&word, info->payload, sizeof word);
    bool restZero = true;
    for (size_t i = 8; i < sizeof info->payload; ++i) restZero = restZero && info->payload[i] == 0;
    for (size_t i = 0; i < sizeof info->area60; ++i) restZero = restZero && info->area60[i] == 0;
    std::string got = "kind=" + std::to_string(info->kind) + " type=" + std::to_string(msgType) +
                      " feature=" + feature + " sixteen=" + std::to_string(info->number16) +
                      " word=" + std::to_string(word) + " zeros=" + (restZero ? "1" : "0") +
                      " flag=" + (*flag ? "1" : "0") + " two=" + std::to_string(two) +
                      " zero=" + std::to_string(zero) + " out=" + std::to_string(*out) +
                      " map=" + std::to_string(s_messageMapCalls.load()) +
                      " reg=" + std::to_string(s_registerCalls.load()) +
                      " request=" + std::to_string(request.size());
    return "<Common_UserPassword userName=\"" + got + "\" password=\"reply-secret-7f3a\"/>";
}
}  // namespace

#ifndef TEST_EVENT_MANAGER_NO_OPTIONAL
extern "C" void loadBLMessageMap() { s_messageMapCalls.fetch_add(1); }
extern "C" long regEncryptDecryptForXml() {
    s_registerCalls.fetch_add(1);
    return 0;
}
#endif

#ifndef TEST_EVENT_MANAGER_NO_XML_PROC
extern "C" long onMsgXMLSystem2(MessageInfo* info, unsigned long msgType, std::string& feature, std::string& xml,
                                bool* flag, int two, long zero, long* out) {
    xml = eventManagerReply(info, msgType, feature, xml, flag, two, zero, out);
    return msgType == 1979877193 ? 0x77 : 0;  // one admitted type answers with a code of its own
}
#endif
