// Stand-in for the archive library's error base of its manager classes. The
// platform's managers do their work in the archive services; the stand-ins
// have none, so every call of a manager (and of ArchiveManagerHB's job
// statistics) is recorded here, in one process-wide list in call order, with
// its arguments and the transaction it was given, and answers the code a
// test set for that call's name (0 when none was set).
#pragma once
#include <mutex>
#include <string>
#include <vector>

class DBtran;

struct ArchCall {
    std::string call;              // the member's name, e.g. "selectJobForAuxCopy"
    std::vector<long long> args;   // its number arguments in order
    DBtran* tran = nullptr;        // the transaction it was given
};

class ArchBaseError {
public:
    ArchBaseError() = default;
    virtual ~ArchBaseError() = default;

    // The calls recorded so far, oldest first; forgetting them and every set code.
    static std::vector<ArchCall> recordedCalls();
    static void clearRecordedCalls();
    // Every later call of `call` answers `code` (0: success again).
    static void setCallResult(const std::string& call, int code);

    // Records one call; the code set for its name.
    static int record(const char* call, std::vector<long long> args, DBtran* tran);
};
