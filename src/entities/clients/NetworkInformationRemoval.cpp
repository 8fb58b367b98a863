// Removal of the network information of a client or a client group; see
// NetworkInformationRemoval.h.
#include "entities/clients/NetworkInformationRemoval.h"

#include "db/layer/DBcodes.h"
#include "foundation/SprocWrapper.h"

#include "Db/Proc/AppDeleteNetworkInformation.h"

unsigned int removeNetworkInformation(OperationFrame& f, int clientId, int clientGroupId, std::string& err) {
    // A run that fails before the procedure answers, or an answer that
    // reports a failure, stops the removal with a code that says so.
    SprocWrapper<AppDeleteNetworkInformation, AppDeleteNetworkInformation_t> net(f.name(), f.tran());
    net.getCursor()->setValues(clientId, clientGroupId);
    int rc = SideRead(f.name(), f.tran()).getOneRow(net, [](const auto&) {});
    const AppDeleteNetworkInformation_t* r = net.getDataPtr();
    if (rc != 0) {
        err = r->o_errorMsg ? r->o_errorMsg : net.getCursor()->getErrorStr(rc);
        return r->o_errorCode != 0 ? static_cast<unsigned int>(r->o_errorCode) : static_cast<unsigned int>(rc);
    }
    if (r->o_errorCode != 0) {
        err = r->o_errorMsg ? r->o_errorMsg : "";
        return static_cast<unsigned int>(r->o_errorCode);
    }
    return 0;
}
