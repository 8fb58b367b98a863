// The request record that the XML gateway hands to the event-manager
// library's XML entry point. Its layout is that library's: a socket object at
// offset 16, the request kind at 56, a 1024-byte area at 60, the number 16 at
// 3168 and a 65,536-byte area at 3200 whose first 8 bytes carry the flags
// word; 68,736 bytes in all, every other byte zero. Too large for a stack:
// the gateway takes it from the heap (zero-filled, then constructed) for one
// call. Never copied.
#pragma once
#include "util/CZuSocket.h"

#include <cstddef>
#include <cstdint>
#include <new>

struct MessageInfo {
    // Construction and destruction touch the socket object only; the caller
    // has zero-filled the storage before constructing in place.
    MessageInfo() { new (&socketRoom) CZuSocket(); }
    ~MessageInfo() { socket().~CZuSocket(); }
    MessageInfo(const MessageInfo&) = delete;
    MessageInfo& operator=(const MessageInfo&) = delete;

    CZuSocket& socket() { return *reinterpret_cast<CZuSocket*>(&socketRoom); }

    unsigned char head[16];
    alignas(CZuSocket) unsigned char socketRoom[40];
    uint32_t kind;                 // the low 32 bits of the gateway's request kind
    unsigned char area60[1024];    // cleared before the call
    unsigned char gap1084[2084];
    uint32_t number16;             // always 16
    unsigned char gap3172[28];
    unsigned char payload[65536];  // cleared; its first 8 bytes: (flags << 48) + 1
};

static_assert(sizeof(CZuSocket) <= 40 && alignof(CZuSocket) <= 8, "the socket object must fit between 16 and 56");
static_assert(offsetof(MessageInfo, socketRoom) == 16, "socket at 16");
static_assert(offsetof(MessageInfo, kind) == 56, "kind at 56");
static_assert(offsetof(MessageInfo, area60) == 60, "area at 60");
static_assert(offsetof(MessageInfo, number16) == 3168, "number 16 at 3168");
static_assert(offsetof(MessageInfo, payload) == 3200, "payload at 3200");
static_assert(sizeof(MessageInfo) == 68736, "the record is 68,736 bytes");

// The first word of the payload for the gateway's flags: (flags << 48) + 1,
// computed on unsigned 64 bits so that negative flags stay defined.
inline uint64_t messageInfoFlagsWord(long long flags) {
    return (static_cast<uint64_t>(flags) << 48) + 1u;
}
