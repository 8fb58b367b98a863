// Stand-in for the application library's alert class: it hands an alert
// request to the alert system, which here is this library's own alert
// dispatcher (AdaptersInterfaceDB::controlALertsSystem): the alert list
// (0x010003E9) and one alert's detail (0x010003ED) among its requests. The
// list comes back as a KRGui::AlertListResp whose items hold the alert (id,
// name) and its owner (id) as their declared messages.
#pragma once
#include <string>

class DBtran;

class AppAlert {
public:
    // `text` holds the request of type `messageType` on entry and the
    // answer on return (a failure's text on failure); the result is the
    // alert system's. The transaction is handed on as passed.
    unsigned int controlALertsSystem(unsigned long orvaneId, unsigned long contextId, unsigned long userId,
                                     unsigned long messageType, std::string& text, DBtran* tran);
};
