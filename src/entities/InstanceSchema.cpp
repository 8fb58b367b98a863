// Stored procedures of the instance interface, kept in the configuration
// database's procedure catalog: the versioned write of one instance property.
#include "coretables/PropertyInsertProcedure.h"

namespace {

// One property of an instance, as every property table writes one; the owner
// is the instance's APP_InstanceName row.
const bool s_insertInstanceProp = krdb::registerPropertyInsertProcedure(
    "AppInsertInstanceProp",
    "@owner int, @preservePIT int, @time int, @name nvarchar(2048), @type int, @value nvarchar(max)",
    krdb::PropertyTableShape{"APP_InstanceProp", "attrName", "attrVal", "componentNameId", "APP_InstanceName",
                             "Instance", "attrType", nullptr, true, ", ccpId", ", 0"});

}  // namespace
