// An example event-manager library for the example host: the gateway of the
// main facade opens it by its logical name from the library directory (it is
// built next to libAppMgrDB.so) and hands it each admitted XML request. It
// answers every request with a generic reply naming the request's type.
#include "features/network/MessageInfo.h"

#include <string>

extern "C" void loadBLMessageMap() {}

extern "C" long regEncryptDecryptForXml() { return 0; }

extern "C" long onMsgXMLSystem2(MessageInfo* info, unsigned long msgType, std::string& feature, std::string& xml,
                                bool*, int, long, long*) {
    xml = "<App_GenericResp errorCode=\"0\" errorMessage=\"request type " + std::to_string(msgType) + " of kind " +
          std::to_string(info->kind) + (feature.empty() ? "" : " for " + feature) + " handled\"/>";
    return 0;
}
