// Abstract interface of application ids: resolving and creating the entity chain: what a host sees of the
// object that getLibraryInterface(2) returns; the host
// deletes it through this base.
#pragma once
#include "foundation/Export.h"
#include "catalog/AppIdInfo.h"

#include <string>

class DBtran;

// Told by createApplicationId how deep the creation went, once the record is
// resolved: the client's operating-system type, a copy of the error text,
// the transaction of the resolution and the creation level (3 instance, 4
// backup set, 5 subclient created, 0 nothing). A non-zero result fails the
// resolution with that code; nothing is committed then. Owned by the caller.
class AppIdCallBack {
public:
    virtual ~AppIdCallBack() {}
    virtual int appIdResolvedCallback(int clientOSType, std::string errorText, DBtran* tran,
                                      unsigned long createLevel) = 0;
};

class APPMGR_EXPORT AppIdInterface {
public:
    virtual ~AppIdInterface() {}

    // Resolves info (by application id, by names along the chain or by all
    // ids, as its access mode says), fills in the missing ids and creates the
    // missing instance, backup set and subclient with the defaults of the
    // agent type; when creating a level fails, what the call created is taken
    // back. 0, 0x10002 for bad arguments (an id wider than the stored 32 bits
    // included), 50209 when the subclient exists already, or the failing
    // step's code with its text in err. callback may be null; tran: the
    // caller's DBtran* or null (then one transaction of its own, committed on
    // success only, rolled back otherwise). With a caller's transaction a
    // non-zero result means the caller must roll back: when the defaults or
    // the callback fail, the levels created before stay in that transaction,
    // uncommitted, until the caller's rollback takes them.
    virtual unsigned int createApplicationId(AppIdInfo& info, std::string& err, AppIdCallBack* callback,
                                             void* tran) = 0;
    // The same without creating anything: 100 when a level is missing.
    virtual unsigned int getApplicationId(AppIdInfo& info, std::string& err, void* tran) = 0;

    // Removes one application id: the subclient's rows and its
    // APP_Application row, then its backup set and instance when no other
    // application id uses them. Agent type 1000 removes nothing. 0, or the
    // first failing step's code with its text in err. tran: the caller's
    // DBtran* or null (then one transaction of its own, committed at the end).
    virtual unsigned int removeApplicationId(AppIdInfo& info, std::string& err, void* tran) = 0;

    // ---- archive groups (storage policies)

    // Moves the subclient appId to the data archive group darGroup and the
    // log archive group iarGroup. For each group that changes, the previous
    // one is kept as the subclient property "last data SP" / "last log SP"
    // and, when changeFlags is given, the time as "last data arch change" /
    // "last idx arch change", with *changeFlags set to 0x8001 (data) and
    // ORed with 0x8002 (log); both groups unchanged: nothing is written and
    // *changeFlags is left alone. Properties and the move are one unit of
    // work. 0, 100 when no application id has the number, or the failing
    // step's code with its text in err; nothing of the call is committed
    // then. tran: the caller's DBtran* or null (then one transaction of its
    // own, committed on success only).
    virtual unsigned int updateArchiveGroups(unsigned long appId, unsigned long darGroup, unsigned long iarGroup,
                                             std::string& err, void* tran, int* changeFlags) = 0;
    // The incremental storage policy (incrSP) configured for storage policy
    // arGroupId, widened with its sign (-1 gives every bit set). 0; 100 when
    // no storage policy has the id, incrArGroupId unchanged; else the
    // database code with its text in err.
    virtual unsigned int getIncrArchiveGroup(unsigned long& incrArGroupId, unsigned long arGroupId, std::string& err,
                                             void* tran) = 0;
};
