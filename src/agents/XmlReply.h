// How a database-agent request row writes its reply message into the
// caller's string: only a reply that serialized replaces the string, so a
// failure keeps the request there.
#pragma once
#include "xmlmsg/CNMessageBase.h"

#include <string>

namespace agents {

// 0 with the reply in `xml`; otherwise the serialization's result and `xml`
// as it was.
inline int writeReply(const CNMessageBase& reply, std::string& xml) {
    std::string out;
    int rc = reply.serialize(out, false);
    if (rc == 0) xml = out;
    return rc;
}

}  // namespace agents
