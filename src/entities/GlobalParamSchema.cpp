// The global-parameter write procedure, kept in the configuration database's
// procedure catalog: the one-property write pattern over QVGlobalParam (no
// owner, no type; the time is the present time).
#include "coretables/PropertyInsertProcedure.h"

namespace {

const bool s_insertGlobalParam = krdb::registerPropertyInsertProcedure(
    "AppInsertGlobalParam", "@preservePIT int, @reserved int, @name nvarchar(128), @value nvarchar(max)",
    krdb::PropertyTableShape{"QVGlobalParam", "name", "value", nullptr, nullptr, nullptr, nullptr, nullptr, false,
                             "", ""});

}  // namespace
