// The layer's builtins (the tsql_* functions the translator calls) as the
// PostgreSQL server runs them: functions in the schema tsql, made with the
// database by the schema prelude (each statement safe to run again), where
// the dialect does not write them as a native expression (PgDialect::call).
// A layer name tsql_x is the function tsql.x. The families are apart:
// texts, numbers and the rest; conversions and dates; operators and LIKE.
#pragma once
#include <string>
#include <vector>

namespace krdb {
namespace engine {
namespace postgres {

// CREATE OR REPLACE statements: texts, numbers, LIKE, aggregates, the rest
// (PgBuiltinsText.cpp).
std::vector<std::string> textBuiltins();
// CREATE OR REPLACE statements: CAST, CONVERT and their TRY_ forms with
// their styles, the date-part family, STR, ISNUMERIC, CHECKSUM, DATALENGTH
// (PgBuiltinsConvert.cpp).
std::vector<std::string> conversionBuiltins();
// CREATE OR REPLACE statements: '+', '-', '^' and the number a value is
// compared as, where the operands' kinds are known only at run time, and LIKE
// with classes or a pattern known at run time (PgBuiltinsOperators.cpp).
std::vector<std::string> operatorBuiltins();
// CREATE OR REPLACE statements: what reads the connection's catalogue
// (OBJECT_ID) (PgBuiltinsSession.cpp).
std::vector<std::string> sessionBuiltins();

}  // namespace postgres
}  // namespace engine
}  // namespace krdb
