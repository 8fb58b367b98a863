/*
 * Keeps one countdown per kind of operation, which failNth arms and check counts down; the call
 * that takes it from 1 to 0 gets the code, and later calls pass.
 */
#include "db/layer/DBfault.h"

#include <atomic>

namespace krdb {
std::atomic<int> DBfault::s_countdown[DBfault::OpCount];

namespace {
std::atomic<int> g_code[DBfault::OpCount];
std::string g_message[DBfault::OpCount];
bool g_hasMessage[DBfault::OpCount];
}  // namespace

void DBfault::failNth(Op op, int nth, int code, const char* message) {
    g_code[op] = code;
    g_hasMessage[op] = message != nullptr;
    g_message[op] = message ? message : "";
    // Set last, so a call that sees this countdown finds its code in place.
    s_countdown[op] = nth;
}

int DBfault::countDown(Op op) {
    int c = s_countdown[op].load();
    while (c > 0) {
        // A failed exchange reloads c, so concurrent calls each take their own count.
        if (s_countdown[op].compare_exchange_weak(c, c - 1)) return c == 1 ? g_code[op].load() : 0;
    }
    return 0;
}

const char* DBfault::message(Op op) { return g_hasMessage[op] ? g_message[op].c_str() : nullptr; }

void DBfault::reset() {
    for (int i = 0; i < OpCount; ++i) s_countdown[i] = 0;
}

}  // namespace krdb
