// The schema scripts of the layer (written in the embedded engine's SQL) as
// PostgreSQL runs them, and the objects a PostgreSQL schema needs before its
// tables. The rules are general: each rewrites one construct wherever it
// stands, and a construct with no rule is refused by name.
#pragma once
#include <string>
#include <vector>

namespace krdb {
namespace engine {
namespace postgres {

// Rewrites script, statement by statement:
// - a double-quoted name is lower-cased (unquoted names the server folds
//   itself), so that every name of the schema is lower case;
// - INTEGER becomes BIGINT; INTEGER [NOT NULL] PRIMARY KEY [AUTOINCREMENT]
//   (a row id the embedded engine gives when none is) an identity column
//   given by default;
//   DATETIME (a text in the embedded engine) TEXT; BLOB BYTEA, and a
//   blob literal X'hex' the bytes it writes ('\xhex'::bytea);
// - COLLATE of the layer's collation names: the schema's collations;
// - GENERATED ALWAYS AS (...) VIRTUAL: STORED;
// - CREATE VIEW IF NOT EXISTS: CREATE OR REPLACE VIEW;
// - INSERT OR IGNORE INTO ...: INSERT INTO ... ON CONFLICT DO NOTHING;
// - CREATE TRIGGER t ... BEGIN statements END (the embedded engine's form):
//   a plpgsql function t_body() holding the statements (SELECT RAISE(ABORT,
//   'text') raises text, SELECT RAISE(IGNORE) skips the row, another SELECT
//   is PERFORMed) and a FOR EACH ROW trigger running it, WHEN kept;
//   DROP TRIGGER [IF EXISTS] t (no table named): DROP FUNCTION t_body()
//   CASCADE, which takes the trigger along. PostgreSQL's own forms are kept.
// Text literals and comments are kept as they are. Throws std::runtime_error
// for AUTOINCREMENT elsewhere, other INSERT OR forms, virtual tables,
// WITHOUT ROWID, temporary triggers, other RAISE forms and collations it
// does not know.
std::string schemaScript(const std::string& script);

// A lock on making the database's shared objects (held to the end of the
// transaction), CREATE COLLATION for krnocase and krnoaccent (ICU, nondeterministic),
// CREATE OR REPLACE FUNCTION for tsql_checksum(text) (a computed column's),
// then the schema tsql with the layer's builtins (PgBuiltins.h), in that order.
std::vector<std::string> schemaPrelude();

}  // namespace postgres
}  // namespace engine
}  // namespace krdb
