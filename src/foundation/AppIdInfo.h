// The application-id record: the ids along the entity chain of one node of
// the entity tree, the names of its instance, backup set and subclient, and
// how the record is to be resolved.
#pragma once
#include <cstdint>
#include <string>

struct AppIdInfo {
    AppIdInfo()
        : appId(0), dataArchGrpId(0), logArchGrpId(0), orvaneId(0), clientId(0), appTypeId(0),
          instanceId(0), backupSetId(0), subclientId(0), accessMode(0) {}

    uint64_t appId;          // the APP_Application row id
    uint64_t dataArchGrpId;  // the row's data archive group
    uint64_t logArchGrpId;   // the row's log archive group
    uint64_t orvaneId;
    uint64_t clientId;
    uint64_t appTypeId;
    uint64_t instanceId;
    uint64_t backupSetId;
    uint64_t subclientId;
    std::string instanceName;
    std::string backupSetName;
    std::string subclientName;
    int32_t accessMode;  // values belong to the application-id interface
};
