// One snapshot volume workflow as the main facade exchanges it: a row of
// APP_ZIPWorkFlowName without its time columns. The table's numbers are
// 32-bit; a read widens them with their sign.
#pragma once
#include <string>

struct _SnapshotVolWorkFlowInfo {
    unsigned long id = 0;             // the workflow's id; 0 asks a lookup to search by name
    unsigned long flag = 0;
    unsigned long snapshotVolId = 0;  // the volume unit: an application id
    unsigned long status = 0;
    std::string name;                 // at most 256 bytes
    std::string property;             // at most 2048 bytes
    std::string volProperty;          // at most 2048 bytes
};
