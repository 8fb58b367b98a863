// Stand-in for the event library's alert message argument: one entry of an
// alert's argument list (a comment message opener, kind 14, or a text, kind 11).
#pragma once
#include <cstdint>
#include <string>

struct AlertEventMsg {
    static constexpr int64_t kCommentOpen = 14;
    static constexpr int64_t kText = 11;

    AlertEventMsg() : msgCode(0), msgId(0), kind(0), seqNum(0) {}
    AlertEventMsg(int64_t code, int64_t id, int64_t argKind, int64_t seq, const std::string& t)
        : msgCode(code), msgId(id), kind(argKind), seqNum(seq), text(t) {}

    int64_t msgCode;
    int64_t msgId;
    int64_t kind;
    int64_t seqNum;
    std::string text;
};

// An element of the information-management phase list an alert may carry.
struct InfoManagementPhaseDetails {
    int64_t phase = 0;
    std::string text;
};
