// The builtins on PostgreSQL that read the connection's catalogue (OBJECT_ID);
// see PgBuiltins.h. The connection's own tables are those of pg_temp; a
// #temp table an ended session left hidden (pg_temp.tsql_hidden, kept by
// the layer's session) is no table to them.
#include "db/tsql/dialect/postgres/PgBuiltins.h"

namespace krdb {
namespace engine {
namespace postgres {

std::vector<std::string> sessionBuiltins() {
    return {
        // OBJECT_ID('[db.][schema.]name'): the database's table or view
        // (names of the schema are lower case, found as the server finds
        // an unquoted one), or the connection's own for a '#' name, compared
        // without case; NULL when there is none. Numbers as the server gives
        // them: the connection's own are negative.
        "CREATE OR REPLACE FUNCTION tsql.object_id(objname text) RETURNS bigint LANGUAGE plpgsql STABLE AS $f$"
        " DECLARE n text := regexp_replace(objname, '^.*\\.', ''); r bigint;"
        " BEGIN"
        " IF objname IS NULL THEN RETURN NULL; END IF;"
        " IF n LIKE '[%]' THEN n := substr(n, 2, length(n) - 2); END IF;"
        " IF left(n, 1) <> '#' THEN"
        " RETURN pg_catalog.to_regclass(quote_ident(current_schema()) || '.' || quote_ident(lower(n)))::oid::bigint + 1000;"
        " END IF;"
        " IF pg_catalog.to_regclass('pg_temp.tsql_hidden') IS NOT NULL THEN"
        " EXECUTE 'SELECT 1 FROM pg_temp.tsql_hidden WHERE name = $1' INTO r USING n;"
        " IF r IS NOT NULL THEN RETURN NULL; END IF;"
        " END IF;"
        " SELECT -c.oid::bigint INTO r FROM pg_catalog.pg_class c WHERE c.relnamespace = pg_catalog.pg_my_temp_schema()"
        " AND c.relkind IN ('r', 'v') AND lower(c.relname) = lower(n);"
        " RETURN r;"
        " END $f$",
    };
}

}  // namespace postgres
}  // namespace engine
}  // namespace krdb
