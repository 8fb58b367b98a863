// Body of the shared AppUpdateSubclient call (SubclientUpdateCall.h).
#include "entities/SubclientUpdateCall.h"

#include "foundation/OperationFrame.h"
#include "foundation/SprocWrapper.h"

#include "Db/Proc/AppUpdateSubclient.h"

namespace subclientupdate {

unsigned int call(OperationFrame& f, unsigned long id, int mask, const std::string& name, int status,
                  unsigned long dataArchGroup, unsigned long logArchGroup, long long when) {
    SprocWrapper<AppUpdateSubclient, AppUpdateSubclient_t> p(f.name(), f.tran());
    p.getCursor()->setValues(static_cast<int>(id), mask, name.c_str(), status, static_cast<int>(dataArchGroup),
                             static_cast<int>(logArchGroup), static_cast<int>(when));
    int rc = SideRead(f.name(), f.tran()).getOneRow(p, [](const auto&) {});
    if (rc != 0) {
        f.err() = p.getDataPtr()->errString;
        if (f.err().empty()) f.err() = p.getCursor()->getErrorStr(rc);
        return static_cast<unsigned int>(rc);
    }
    if (p.getDataPtr()->errCode != 0) f.err() = p.getDataPtr()->errString;
    return static_cast<unsigned int>(p.getDataPtr()->errCode);
}

}  // namespace subclientupdate
