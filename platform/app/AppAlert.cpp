// The alert stand-in: one call into the alert dispatcher.
#include "app/AppAlert.h"

#include "catalog/AdaptersInterfaceDB.h"

unsigned int AppAlert::controlALertsSystem(unsigned long orvaneId, unsigned long contextId, unsigned long userId,
                                           unsigned long messageType, std::string& text, DBtran* tran) {
    AdaptersInterfaceDB alerts;
    std::string err;
    unsigned int rc = alerts.controlALertsSystem(orvaneId, contextId, userId, messageType, text, err, tran);
    if (rc != 0 && !err.empty()) text = err;
    return rc;
}
