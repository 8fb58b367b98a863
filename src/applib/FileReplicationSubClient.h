// Stand-in for the application library's file-replication subclient: a
// replication pair, whose facts are the subclient's properties named "FR ..."
// (source and destination paths, client and GUIDs, log GUID, last transfer
// and system path; src/entities/appids/FileReplicationSchema.cpp lists them).
#pragma once
#include "applib/SubclientConf.h"

class FileReplicationSubClient : public SubclientConf {
public:
    // Every property of a replication pair begins with this text.
    static constexpr const char* kPairPropertyPrefix = "FR ";

    explicit FileReplicationSubClient(unsigned long subclientId) : SubclientConf(subclientId) {}
    ~FileReplicationSubClient() override = default;

    // Removes the pair's data: every row (current and retired) of the
    // subclient's "FR ..." properties, on `tran` (a DBtran* or null). 0, also
    // when there is none; otherwise the database layer's code.
    int purgePairData(void* tran);
};
