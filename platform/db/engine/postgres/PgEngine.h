// The PostgreSQL engine: a PostgreSQL 15 server reached through libpq, behind
// the seam of engine/Engine.h. The one folder of the tree that calls libpq.
//
// Where: Engine::open(target) takes a libpq connection string or URI
// (multi-host lists allowed); an empty target means [Database] sPgConnInfo.
// A password in it is refused (it would sit in clear in the settings file):
// passwords come from a password file (PGPASSFILE, passfile=) or a service
// file. As it opens, the search path is pinned to the configured path's
// schemas without "$user" (public when it names none), then tsql, dbo and
// pg_temp last (unless the path names it), so the schema's tables are found
// before the connection's own tables of the same name and never in a schema
// named like the role; standard_conforming_strings is set on. A connection
// a forked child inherits is left to its parent (never closed from the
// child: PooledConnection, DBconnection.h).
//
// How it answers the seam:
// - prepare: PQprepare (extended protocol) of the text's first statement,
//   parameters written $1, $2 ...; their types are left to the server, which
//   deduces them from where they stand. One whose place gives no type
//   (`SELECT $1`) is declared text. One whose places disagree (a text and a
//   bigint column, a result column and a comparison with a number) takes
//   the type of the value bound to it (bigint, double precision, text,
//   bytea; a null the one prepared): the statement is prepared again when
//   that type changes, and described at prepare with a text (else a bigint)
//   there; should the server refuse the value's type, the statement runs as
//   prepared (the server reads the value's text as its type). Where it
//   takes neither, the statement is prepared at its first step, with the
//   values bound (its columns are known from then on). So is one the
//   server refuses for its types (42883, 42725, 42804) while it has parameters:
//   the server typed one from its first place (a text) and another place
//   refuses that type; every parameter is then declared as its value. The layer's named parameters
//   (":name", as the dialect writes a variable) are numbered $n here, the
//   same name the same number; parameterName gives ":name" back, and
//   parameterIndex finds it by "@name" as well (the layer names a
//   condition's lifted constants "@krw1" on every engine). The statement is named on the
//   server, and the name deallocated when the object goes.
// - step: the first step runs the statement (PQexecPrepared, results as
//   text) and takes its whole result; steps then walk its rows. No cursor:
//   a result is held in memory whole, and the connection stays free for
//   other statements between steps. A step after kDone runs it again.
// - values: integers (int2/int4/int8/oid), booleans (as 1 and 0) and
//   numerics without a fraction that fit read as Integer; float4/float8
//   and other numerics as Real; bytea as Blob; everything else as Text.
//   Texts are bound up to their first NUL, as on the embedded engine.
// - readOnly: from the statement's words: SELECT, VALUES, SHOW, TABLE or
//   WITH first and no INSERT, UPDATE, DELETE, MERGE or INTO among them.
// - changes: from the command tag of the last INSERT, UPDATE, DELETE or MERGE.
// - schemaChangeCount: the statements whose command tag is CREATE, DROP,
//   ALTER or DO, and a ROLLBACK (whole or to a savepoint) of a transaction
//   that ran one, counted on the connection: the layer's table look-ups
//   compare it instead of scanning pg_class for the newest object.
// - lastInsertId: lastval(), the value the session's last nextval gave (an
//   identity or serial column), asked once after an insert; a table with
//   no identity answers the earlier value (0 when none yet).
// - transactions: BEGIN/COMMIT/ROLLBACK and SAVEPOINT/RELEASE/ROLLBACK TO
//   as the embedded engine answers them. A BEGIN outside a transaction
//   (begin(), or a prepared BEGIN / START TRANSACTION) is not sent at once:
//   it goes with the transaction's first statement, in front of it in the
//   same pipeline or text (the server takes the snapshot at that statement
//   either way); a COMMIT or ROLLBACK while it is still unsent ends a
//   transaction that ran nothing, and sends nothing. Meanwhile the
//   connection counts as in a transaction, as the layer asked. A statement
//   that only reads and goes with the pending BEGIN (the transaction's
//   first) is not wrapped (below): should it fail, the transaction is rolled
//   back and its BEGIN kept pending again, which undoes what the wrap would
//   have. So is a prepared write that goes with its pending BEGIN, with
//   nothing of the transaction queued to go with it (a one-statement
//   write with its COMMIT behind, Statement::stepThenCommit, is then
//   BEGIN, the write and COMMIT). A savepoint outside a transaction
//   opens one, which releasing that savepoint commits; BEGIN inside one,
//   COMMIT or ROLLBACK outside one fail. Each statement run inside an open
//   transaction (prepared or as a text, except one that controls the
//   transaction) is wrapped in the savepoint appmgr_stmt: a failed one is
//   rolled back to it, undoing itself alone, and the transaction goes on
//   as on the embedded engine, save the transaction's first statements (above)
//   (a text of several statements run by exec is
//   one wrap: a failure undoes the statements before it in that text too,
//   where the embedded engine keeps them). A prepared statement sends savepoint,
//   statement and release in one round trip (a pipeline); a failure adds
//   one. The savepoint and its release are themselves statements prepared
//   on the server once per connection (appmgr_guard<n>_savepoint and
//   _release, never a statement's name appmgr_s<n>), in the pipeline of the
//   first statement wrapped; after a DISCARD ALL or DEALLOCATE run on the
//   connection they are prepared again, under new names. Server code that
//   frees prepared statements behind the engine's back (a function
//   running DEALLOCATE ALL) would make the next wrap fail and spoil its
//   transaction.
// - stepThenRead: statements that only read go in one pipeline before
//   one sync (one sent along, or several, each result kept while the
//   statement is bound to the values it went with): outside a transaction in one implicit transaction, the second
//   run after the first; inside one in the one savepoint wrap, where a
//   failure after the first rolls back to the savepoint and the first's
//   rows stand; as a transaction's first reads, with its pending BEGIN and
//   no wrap (a failure begins the transaction anew, and one after the
//   first's rows sends them all again in the wrap). The second's result is kept for
//   its first step, taken while no other exchange came between; a failed
//   second runs again at its own step and answers its failure there. Cost, measured on a loopback server under load: some 5-10 us a
//   statement (15-30 %), against some 60 us for three round trips. Should
//   the server still refuse everything (a failure outside the wrap),
//   COMMIT fails and keeps the transaction open.
//   The kept result stands only while nothing is queued by stepWithNext
//   either (work the read did not see).
// - stepAfterWrite: inside an open transaction the write goes first in the
//   same pipeline, in a savepoint wrap of its own ([savepoint] write
//   [release, savepoint] statement ... [release]); the server runs nothing
//   after a write that fails (up to the sync), the engine rolls back to the
//   write's savepoint and answers the write's failure, the statement not
//   run. A write whose kept plan the server refuses (0A000) runs alone,
//   prepared again, and the statement after it. Outside a transaction, or
//   with a statement not yet described: the write runs to its end first.
// - stepWithNext: the statement's name and the values bound now are queued
//   on the connection (ServerLink::queued) and go in front of its next
//   pipeline: one asked for outside a transaction each with a sync after
//   it (a transaction of its own) ahead of a pending BEGIN, one asked for
//   inside right after the wrap's savepoint. An exchange that cannot carry
//   them (a text, a COMMIT, lastval(), a copy) sends them first in one of
//   their own; a ROLLBACK drops those of its transaction. One that fails
//   moves rollbackCount; inside the wrap it also stops what was sent
//   behind it, which is rolled back to the savepoint and sent again alone.
//   A statement not yet described, or with parameters typed at run, runs
//   at once.
// - stepWithWrite: queued as stepWithNext inside the transaction, but an
//   exchange of reads only (a read's pipeline, its reads along) leaves it
//   queued, and a COMMIT or ROLLBACK drops it; queued, it does not count
//   as something a preloaded read did not see. Should it fail, it is not
//   dropped as stepWithNext's are: the transaction is rolled back to the
//   wrap's savepoint, the work sent behind it is not sent again and
//   answers its failure, and the COMMIT (ServerLink::refuseCommit) rolls
//   the transaction back and answers it too.
// - stepWithNextOrFail: queued as stepWithNext inside the transaction (any
//   exchange carries it, one of reads too), and failing as stepWithWrite's
//   does; a COMMIT sends it first and waits for its outcome, and should
//   the transaction fail before it is sent, its COMMIT answers that.
// - lockBeforeSnapshot: with the BEGIN still pending and nothing run, and
//   for a key found contended (asked with contended, now or before, or the
//   owner above it while that owner's names lose often: PgContention.h),
//   the session's lock of the key's digest (pg_advisory_lock of
//   hashtextextended, the digest Dialect::claimKey takes) is queued ahead of
//   the BEGIN, with a sync after it, and the BEGIN goes with it whatever
//   the exchange; a key asked twice is locked once. Its failure fails
//   nothing (only a lock taken counts). The transaction's COMMIT or
//   ROLLBACK sent as a text carries pg_advisory_unlock_all after it (a
//   COMMIT that fails skips it: then one exchange of its own); a COMMIT not
//   waited for sends it behind, with its own sync, read with the COMMIT's
//   answer; a release that fails marks the connection lost. A BEGIN never
//   sent drops the queued locks. A key not found contended queues nothing
//   (true all the same: the claim's row may go with the first write).
// - a BEGIN whose own statements fail (a table lock asked for with it, not
//   had within the busy timeout): the statement it went with answers that
//   failure, saying the transaction did not begin and how long it waited;
//   until the transaction ends everything in it answers the same at once
//   (the server refuses it; nothing is sent again to wait once more), and
//   its COMMIT rolls back and answers it (ServerLink::beginRefused).
// - inWriteTransaction: a transaction is open and a statement that writes
//   ran in it; holdsReadSnapshot: a transaction is open and anything ran
//   in it.
// - bulkInsert: COPY ... FROM STDIN in the text format, sent as one text
//   with a pending BEGIN and, inside a transaction, the savepoint wrap
//   around it (the release runs once the copy has ended; a failed copy
//   skips it and is rolled back to the savepoint): two exchanges, the
//   copy's start and its rows with their end, whatever the rows' number.
// - dataVersion: not yet (answers false, so nothing is kept on it).
// - listen / takeNotifications: LISTEN on the connection; what the server
//   sent is read without blocking (PQconsumeInput, PQnotifies), then waited
//   for on the socket for at most the time asked.
// - setBusyTimeout: SET lock_timeout (0 or less: 1 ms; PostgreSQL's 0
//   would wait for ever); told again after a rollback undid it.
// - errors: SQLSTATE mapped onto engine/Engine.h's codes (08xxx and
//   57P01-03, or a broken connection: kConnectionLost; a syntax error or
//   access rule violation, class 42, when a prepared statement runs:
//   kErrorInStatement, as a DDL statement's is found only then, on the
//   statement's first run since it was prepared); lastError
//   is the server's primary message with its SQLSTATE (a unique
//   violation's followed by ` of relation "t"`, the table it guards; the
//   layer's builtins' own failures, SQLSTATE KR... and P0001, their text alone),
//   never its detail (which can quote the row's values).
// - lost: once a call answered kConnectionLost (or libpq sees the socket
//   closed) the connection is never used again: every later call fails
//   at once, and the layer opens a new one from the connection string. A
//   server that could not be reached at open (refused, connect_timeout, no read-write host of a list yet, or one
//   turning sessions away for now) throws Unreachable; one that refused the session for good, a runtime_error.
// - roundTrips: counted where a call waits for the server: a prepare (parse
//   and describe in one pipeline), a run outside a transaction, a guarded
//   run (one pipeline; a failure adds one), COMMIT, ROLLBACK, a text
//   (a savepoint taken before it inside a transaction adds one), asking
//   lastval(), a DEALLOCATE, a copy's start and its end. unwaitedSends
//   counts the COMMITs sent alone without waiting (a read-only
//   transaction's COMMIT held for the connection's next pipeline, or for
//   a text that begins a transaction, and carried by it counts in neither;
//   one sent before any other exchange and waited for counts a round
//   trip). A BEGIN adds none (it goes with the first
//   statement), nor does a statement read ahead by stepThenRead or one
//   queued by stepWithNext.
// Server notices (warnings) are dropped. Used by one thread at a time per
// connection; a statement keeps its connection's session alive.
#pragma once
#include "db/engine/Engine.h"

namespace krdb {
namespace engine {
namespace postgres {

// The engine, made on first use.
const Engine& engine();

}  // namespace postgres
}  // namespace engine
}  // namespace krdb
