// Records exchanged with the caller by the subclient operations on data
// paths and reference copies.
#pragma once

// One data-path row of a subclient, or one change to its data paths.
// operation: 1 add, 2 delete, 3 update (anything else is ignored); reads give
// 0. A dataPathId, dataType or backupType of 0 leaves that column out of the
// rows a change selects. Stored by their low 32 bits, read back sign-extended.
struct AppToDataPathItem {
    long long operation = 0;
    long long dataPathId = 0;
    long long dataType = 0;
    long long backupType = 0;
    long long precedence = 0;
    long long flags = 0;
};

// One reference-copy subclient made from a source subclient.
struct RefCopySCInfo {
    long long refCopyAppId = 0;
};
