// Stand-in for the platform's entity-type enumeration of the KrEntities
// namespace: the codes that entity messages and entity-type columns carry.
#pragma once

namespace KrEntities {

enum EntityType {
    ENTITY_NONE = 0,
    ENTITY_ORVANE = 1,
    ENTITY_CLIENT = 3,
    ENTITY_APPTYPE = 4,
    ENTITY_CLIENTGROUP = 28,
    ENTITY_APPTYPEGROUP = 78,
    ENTITY_APPTYPE_LOOKUP = 79,
    ENTITY_OPERATINGSYSTEM = 161,
};

}  // namespace KrEntities
