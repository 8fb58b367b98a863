// Client properties of the client interface: reading, writing and removal.
// Declared in their slots and not written yet: each answers 0xa0010 with
// "Api not implemented.".
#include "entities/clientinterfacedb.h"

#include "catalog/AdaptersInterfaceDB.h"

namespace {

unsigned int notImplemented(std::string& err) {
    err = "Api not implemented.";
    return kApiNotImplemented;
}

}  // namespace

unsigned int ClientInterfaceDB::getProperties(unsigned long, long, std::string& err, PropCallBack*, void*) {
    return notImplemented(err);
}

unsigned int ClientInterfaceDB::setProperties(unsigned long, const std::list<const ApplProperty*>&, bool,
                                              std::string& err, void*, int*) {
    return notImplemented(err);
}

unsigned int ClientInterfaceDB::removeProperties(unsigned long, const std::list<const ApplProperty*>&, bool,
                                                 std::string& err, void*, int*) {
    return notImplemented(err);
}

unsigned int ClientInterfaceDB::removeProperties(unsigned long, const std::list<std::string>&, bool,
                                                 std::string& err, void*, int*) {
    return notImplemented(err);
}
