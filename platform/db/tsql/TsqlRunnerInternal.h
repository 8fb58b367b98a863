// What the batch runner's files share among themselves and nobody else
// uses: the thread's innermost scope, the server's message and number of a
// failure, how a value binds, and a statement's steps made atomic.
#pragma once

#include "db/tsql/TsqlRunner.h"
#include "db/tsql/TsqlSession.h"

#include <string>

namespace tsql {
namespace batch {

namespace code = krdb::engine::code;

// The scopes running on this thread, innermost first (Runner::outer_).
extern thread_local Runner* t_innermost;

// The engine's message in the server's terms where the server has one.
std::string serverMessage(const std::string& msg, int ext);

// The number of an error the layer met itself, and the server's severity of it.
void numbered(Failure& x);

// Throws the runtime error of the given server number.
[[noreturn]] void raiseNumbered(int number, const std::string& msg);

// The message of a statement that writes in a transaction that can no longer commit.
extern const char* const kDoomedMessage;

// Whether v binds as a number (a statement bound with numbers alone needs no
// texts kept for it).
bool bindsAsNumber(const Value& v);

template <class Steps>
void Runner::atomically(Steps&& steps) {
    Session& s = sess();
    const bool opens = !db_->inTransaction();
    if (db_->savepoint("tsql_statement") != code::kOk) engineFailure(true);
    if (opens) ++s.statementOpens;
    struct Opened {
        Session& s;
        bool opens;
        ~Opened() {
            if (opens) --s.statementOpens;
        }
    } opened{s, opens};
    try {
        steps();
    } catch (...) {
        keepStreamedRows();  // a rollback changes rows, as a write does
        db_->rollbackTo("tsql_statement");
        db_->release("tsql_statement");
        throw;
    }
    if (db_->release("tsql_statement") != code::kOk) engineFailure(true);
}

}  // namespace batch
}  // namespace tsql
