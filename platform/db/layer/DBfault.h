// Fault-injection seam of the database stand-in: tests make the Nth call of
// one kind of operation fail (or, for AddObject, throw), so that error and
// rollback paths run for real. Process-wide; reset() between tests.
#pragma once
#include <atomic>
#include <string>

namespace krdb {

class DBfault {
public:
    enum Op { Open, Fetch, Close, Insert, Update, Delete, Count, Xml, Start, Commit, Rollback, AddObject, OpCount };
    // The nth call (1 = the next one) of `op` from now fails with `code`.
    // An optional message replaces the stand-in's own text for the failure.
    static void failNth(Op op, int nth, int code = 2000099, const char* message = nullptr);
    // Called by the stand-in: 0, or the injected code for this call. Every
    // open, fetch, close and transaction step asks, nearly always with
    // nothing armed: that answer is read here, without a call.
    static int check(Op op) { return s_countdown[op].load() > 0 ? countDown(op) : 0; }
    // Whether a failure of `op` is armed, without counting a call.
    static bool armed(Op op) { return s_countdown[op].load() > 0; }
    // The message given to failNth for the failure check() just reported, or null.
    static const char* message(Op op);
    static void reset();

private:
    static int countDown(Op op);
    // Calls of each kind still to pass before the failing one (0: none armed).
    static std::atomic<int> s_countdown[OpCount];
};

}  // namespace krdb
