// Archive groups (storage policies) of an application id: moving a subclient
// to other data and log archive groups, with the previous ones kept as
// subclient properties, and the incremental storage policy of a storage
// policy. Each operation runs in one operation frame.
//
// The properties and the move are one unit of work: the subclient property
// writer runs on the frame's transaction (the caller's or the frame's own),
// so a refused move leaves no property saying the groups changed.
#include "entities/appids/AppIdInterfaceDB.h"

#include "applib/ApplNativeProperty.h"
#include "entities/instances/SCInterfaceDB.h"
#include "entities/SubclientUpdateCall.h"
#include "foundation/OperationFrame.h"
#include "foundation/TableWrapper.h"

#include "Db/Tbl/APP_Application.h"
#include "Db/Tbl/archGroup.h"

#include <ctime>
#include <list>
#include <string>

namespace {

constexpr int kDataChanged = 0x8001;
constexpr int kLogChanged = 0x8002;
constexpr int kNativePropertyType = 10;
constexpr int kArchiveGroupsMask = 4;

// What one side (data or log) records when its archive group changes.
struct GroupSide {
    const char* previousName;  // the archive group before the change
    const char* timeName;      // the time of the change (only with change flags)
    int flag;
};
const GroupSide kDataSide = {"last data SP", "last data arch change", kDataChanged};
const GroupSide kLogSide = {"last log SP", "last idx arch change", kLogChanged};

// Records one side's change on the subclient: its flag (set for the data
// side, ORed for the log side), then its properties in one write.
unsigned int recordChange(OperationFrame& f, SCInterfaceDB& subclients, unsigned long subclientId,
                          const GroupSide& side, unsigned long previous, long long now, int* changeFlags) {
    std::list<ApplNativeProperty> owned;
    if (changeFlags) {
        *changeFlags = side.flag == kDataChanged ? side.flag : (*changeFlags | side.flag);
        owned.emplace_back(side.timeName, kNativePropertyType, std::to_string(now), 0);
    }
    owned.emplace_back(side.previousName, kNativePropertyType, std::to_string(previous), 0);
    std::list<const ApplProperty*> props;
    for (const auto& p : owned) props.push_back(&p);
    return subclients.setProperties(subclientId, props, true, f.err(), f.tran(), nullptr);
}

}  // namespace

unsigned int AppIdInterfaceDB::updateArchiveGroups(unsigned long appId, unsigned long darGroup, unsigned long iarGroup,
                                                   std::string& err, void* tran, int* changeFlags) {
    // The flags are or-ed into what the caller passed: each run starts from that.
    FrameOptions options = FrameOptions().writes().level(4).success(nullptr);
    if (changeFlags) options.restores(*changeFlags);
    return OperationFrame::run("AppIdInterfaceDB::updateArchiveGroups", tran, err, options,
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("Update appId - [%lu] with darGroup [%lu], iarGroup [%lu]", appId, darGroup, iarGroup);
        const long long now = static_cast<long long>(time(nullptr));
        SCInterfaceDB subclients;
        if (int rc = f.begin()) return rc;

        unsigned long subclientId = 0, previousData = 0, previousLog = 0;
        {
            TableWrapper<APP_Application, APP_Application_t> t(f.name(), f.tran());
            t.setWhere("id = %lu", appId);
            int rc = f.getOneRow(t, [&](const APP_Application_t& r) {
                subclientId = static_cast<unsigned long>(r.id);
                previousData = static_cast<unsigned long>(static_cast<long>(r.dataArchGrpID));
                previousLog = static_cast<unsigned long>(static_cast<long>(r.logArchGrpID));
            });
            if (rc == DB_NO_DATA) err = t.getCursor()->getErrorStr(rc);
            if (rc != 0) return static_cast<unsigned int>(rc);
        }

        const bool dataChanges = previousData != darGroup;
        const bool logChanges = previousLog != iarGroup;
        if (dataChanges)
            if (unsigned int rc = recordChange(f, subclients, subclientId, kDataSide, previousData, now, changeFlags))
                return rc;
        if (logChanges)
            if (unsigned int rc = recordChange(f, subclients, subclientId, kLogSide, previousLog, now, changeFlags))
                return rc;
        if (dataChanges || logChanges)
            if (unsigned int rc = subclientupdate::call(f, appId, kArchiveGroupsMask, "", 0, darGroup, iarGroup, now))
                return rc;
        return static_cast<unsigned int>(f.end(0));
    });
}

unsigned int AppIdInterfaceDB::getIncrArchiveGroup(unsigned long& incrArGroupId, unsigned long arGroupId,
                                                   std::string& err, void* tran) {
    OperationFrame f("AppIdInterfaceDB::getIncrArchiveGroup", tran, err,
                     FrameOptions().level(7).hint6().success(nullptr));
    f.enter("called with arGroupId [%lu], incrArGroupId [%lu]", arGroupId, incrArGroupId);
    if (int rc = f.begin()) return rc;
    TableWrapper<ArchGroup, ArchGroup_t> t(f.name(), f.tran());
    t.setWhere("id = %lu", arGroupId);
    long incrSP = 0;
    int rc = f.fetchOnce(t, [&](const ArchGroup_t& r) { incrSP = r.incrSP; });
    if (rc == DB_NO_DATA) err = t.getErrorString();
    if (rc != 0) return static_cast<unsigned int>(rc);
    incrArGroupId = static_cast<unsigned long>(incrSP);
    return static_cast<unsigned int>(f.end(0));
}
