// Fault-injection seam of the database stand-in: tests make the Nth call of
// one kind of operation fail (or, for AddObject, throw), so that error and
// rollback paths run for real. Process-wide; reset() between tests.
#pragma once
#include <string>

namespace krdb {

class DBfault {
public:
    enum Op { Open, Fetch, Close, Insert, Update, Delete, Count, Xml, Start, Commit, Rollback, AddObject, OpCount };
    // The nth call (1 = the next one) of `op` from now fails with `code`.
    // An optional message replaces the stand-in's own text for the failure.
    static void failNth(Op op, int nth, int code = 2000099, const char* message = nullptr);
    // Called by the stand-in: 0, or the injected code for this call.
    static int check(Op op);
    // The message given to failNth for the failure check() just reported, or null.
    static const char* message(Op op);
    static void reset();
};

}  // namespace krdb
