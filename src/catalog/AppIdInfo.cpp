// The application-id record's access mode and log form.
#include "catalog/AppIdInfo.h"

#include "foundation/AppConstants.h"

// Classifies an application-id record by which of its fields are filled, and renders all its key
// fields as one delimited line.
void AppIdInfo::setAccessMode() {
    const bool chain = orvaneId && clientId && appTypeId;
    // Order decides: a full chain with instanceId 7 and all three names gives 3, as names are
    // tested before instanceId; with instanceName empty it gives 4.
    if (orvaneId && appId)
        accessMode = 2;
    else if (chain && !instanceName.empty() && !backupSetName.empty() && !subclientName.empty())
        accessMode = 3;
    else if (chain && instanceId && !backupSetName.empty() && !subclientName.empty())
        accessMode = 4;
    else if (chain && instanceId && backupSetId && !subclientName.empty())
        accessMode = 5;
    else if (chain && instanceId && backupSetId && subclientId)
        accessMode = 6;
    else
        accessMode = 0;
}

void AppIdInfo::dump(std::string& out) {
    const std::string& d = KR_STRING_APPLICATIONID_DELIMITER;
    // An empty name still keeps its delimiter, so field positions never shift.
    out = std::to_string(orvaneId) + d + std::to_string(appId) + d + std::to_string(clientId) + d +
          std::to_string(appTypeId) + d + std::to_string(instanceId) + d + std::to_string(backupSetId) + d +
          std::to_string(subclientId) + d + instanceName + d + backupSetName + d + subclientName;
}
