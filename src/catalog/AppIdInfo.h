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
    int32_t accessMode;  // how the record is looked up (setAccessMode)

    // Sets accessMode from the fields given (non-zero ids, non-empty names),
    // the first that fits: 2 by application id (Orvane id and application
    // id); 3 by names (Orvane, client, agent type and the three names); 4
    // instance by id (and the backup-set and subclient names); 5 instance and
    // backup set by id (and the subclient name); 6 by all ids; else 0, which
    // the resolution rejects. Reads no database.
    void setAccessMode();
    // Replaces out with the record's log form: the Orvane, application,
    // client, agent-type, instance, backup-set and subclient ids, then the
    // instance, backup-set and subclient names, joined by
    // KR_STRING_APPLICATIONID_DELIMITER.
    void dump(std::string& out);
};
