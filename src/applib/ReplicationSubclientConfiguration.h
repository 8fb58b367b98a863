// Stand-in for the application library's configuration of a replication
// subclient: a subclient configuration (property and content caches as
// virtual bases, in that order) whose content paths are compound,
// "<volume>KR_APPMAN_COMPOUND_CONTENT_DELIM<path>", and a map from volume
// number to that volume's paths. The object owns the map; its destructor
// releases the map before its bases.
#pragma once
#include "applib/BackupContent.h"
#include "applib/SubclientConf.h"

#include <map>

class ReplicationSubclientConfiguration : public SubclientConf {
public:
    explicit ReplicationSubclientConfiguration(unsigned long subclientId) : SubclientConf(subclientId) {}
    ~ReplicationSubclientConfiguration() override = default;

    // Reads the subclient's current content rows (type 1) into the volume
    // map, each path under its volume without the prefix; rows without a
    // volume prefix belong to no volume and are left out. `volumes` then
    // points to the object's map (also on failure, possibly partly filled).
    // 0, or the database layer's code. `tran` is a DBtran* and may be null.
    int getVolumeMap(std::map<int, BackupContent>*& volumes, void* tran);

private:
    std::map<int, BackupContent> m_volumes;
};
