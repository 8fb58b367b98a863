// The records the file-replication questions hand to their callers. They
// cross the library's interface (the caller allocates them and reads them
// after the call), so the fields, their order and their widths are fixed.
#pragma once
#include <cstddef>
#include <list>
#include <string>

// One replication pair that conflicts. The texts are always terminated: a
// longer text keeps its first size-1 bytes, cut at a character boundary, and
// the rest of the field is zero.
struct DataPairConflict {
    long long conflictType;
    long long clientId;
    long long backupSetId;
    long long subClientId;
    char clientName[255];
    char backupSetName[128];
    char subClientName[128];
    char conflictName[1024];
    long long conflictCode;

    // Copies text into one of the fields above (of `size` bytes) by the rule above.
    static void setText(char* field, size_t size, const char* text);
};

// A conflict record from a procedure row with the common columns (clientId,
// backupSetId, subClientId, clientName, backupSetName, subClientName).
template <class Row>
void fillConflict(DataPairConflict& c, long long type, const Row& r, const char* name, long long code) {
    c.conflictType = type;
    c.clientId = r.clientId;
    c.backupSetId = r.backupSetId;
    c.subClientId = r.subClientId;
    DataPairConflict::setText(c.clientName, sizeof c.clientName, r.clientName);
    DataPairConflict::setText(c.backupSetName, sizeof c.backupSetName, r.backupSetName);
    DataPairConflict::setText(c.subClientName, sizeof c.subClientName, r.subClientName);
    DataPairConflict::setText(c.conflictName, sizeof c.conflictName, name);
    c.conflictCode = code;
}

// One replication pair of a system-state answer.
struct PairData {
    long long pairId;
    std::string destPath;
};

// One replication set of a system-state answer, with its pairs in the
// procedure's row order.
struct FLRSystemStateInfo {
    long long repSetId;
    std::list<PairData> pairs;
    long long clientId;
    std::string sysPath;
    std::string clientName;
};
