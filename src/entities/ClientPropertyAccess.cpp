// Client properties of the client interface: writing each property through
// the versioned one-property procedure, and removal by property object
// (N'...') or by name, logical (retired at the call's time) or physical.
// Reading is declared in its slot and not written yet: it answers 0xa0010
// with "Api not implemented.". Each operation runs in the one operation
// frame; names placed in quoted literals are quoted.
#include "entities/clientinterfacedb.h"

#include "app/ApplProperty.h"
#include "catalog/AdaptersInterfaceDB.h"
#include "foundation/OperationFrame.h"
#include "foundation/SprocWrapper.h"
#include "foundation/SqlSafe.h"
#include "foundation/TableWrapper.h"

#include "Db/Proc/AppInsertClientProp.h"
#include "Db/Tbl/APP_ClientProp.h"

#include <ctime>
#include <vector>

namespace {

const int kChanged = 4096;

unsigned int notImplemented(std::string& err) {
    err = "Api not implemented.";
    return kApiNotImplemented;
}

// Ends the current rows of the names; nPrefix: the names compared as N'...'.
unsigned int removeByNames(unsigned long clientId, const std::vector<std::string>& names, bool nPrefix,
                           bool preservePIT, std::string& err, void* tran, int* changeFlags) {
    OperationFrame f("ClientInterfaceDB::removeProperties", tran, err,
                     FrameOptions().level(4).success(kCompletedNoPeriod));
    f.enter("called with clientId [%d], [%d] properties and preservePIt [%s]", static_cast<int>(clientId),
            static_cast<int>(names.size()), preservePIT ? "True" : "False");
    if (int rc = f.begin()) return rc;
    TableWrapper<APP_ClientProp, APP_ClientProp_t> t(f.name(), f.tran());
    if (changeFlags) *changeFlags = 0;
    const int now = static_cast<int>(time(nullptr));
    for (const std::string& name : names) {
        const std::string quoted = krdb::sqlText(name);
        if (nPrefix)
            t.setWhere("componentNameId = %lu AND attrName = N'%s' AND modified = 0", clientId, quoted.c_str());
        else
            t.setWhere("componentNameId = %lu AND attrName = '%s' AND modified = 0", clientId, quoted.c_str());
        int rc = preservePIT ? t.rowUpdate("modified = %d", now) : t.rowDelete(nullptr);
        if (rc != 0 && rc != DB_NO_DATA) {
            err = t.getErrorString();
            return rc;
        }
        if (preservePIT && nPrefix)
            f.traceAt(9, "Logically deleted property [%s] at time [%d]", name.c_str(), now);
        else
            f.traceAt(9, "Deleted property [%s] at time [%d]", name.c_str(), now);
        if (changeFlags) *changeFlags = kChanged;
    }
    return f.end(0);
}

}  // namespace

unsigned int ClientInterfaceDB::getProperties(unsigned long, long, std::string& err, PropCallBack*, void*) {
    return notImplemented(err);
}

unsigned int ClientInterfaceDB::setProperties(unsigned long clientId, const std::list<const ApplProperty*>& props,
                                              bool preservePIT, std::string& err, void* tran, int* changeFlags) {
    OperationFrame f("ClientInterfaceDB::setProperties()", tran, err,
                     FrameOptions().level(4).success(kCompletedNoPeriod));
    f.enter("called with clientId [%d]", static_cast<int>(clientId));
    if (int rc = f.begin()) return rc;
    const int now = static_cast<int>(time(nullptr));
    SprocWrapper<AppInsertClientProp, AppInsertClientProp_t> write(f.name(), f.tran());
    if (changeFlags) *changeFlags = 0;
    for (const ApplProperty* prop : props) {
        write.getCursor()->setValues(static_cast<int>(clientId), preservePIT ? 1 : 0, now, prop->getName().c_str(),
                                     prop->getType(), prop->getValue().c_str());
        int errCode = 0;
        int hasChanged = 0;
        std::string errString;
        int rc = f.getOneRow(write, [&](const AppInsertClientProp_t& r) {
            errCode = r.errCode;
            hasChanged = r.hasChanged;
            errString = r.errString;
        });
        if (rc != 0) return rc;
        if (hasChanged != 0 && changeFlags) *changeFlags = kChanged;
        if (errCode != 0) err = errString;
        if (!errString.empty()) f.error("%s: %s", errCode != 0 ? "Error" : "Info", errString.c_str());
        if (errCode != 0) return static_cast<unsigned int>(errCode);
    }
    return f.end(0);
}

unsigned int ClientInterfaceDB::removeProperties(unsigned long clientId, const std::list<const ApplProperty*>& props,
                                                 bool preservePIT, std::string& err, void* tran, int* changeFlags) {
    std::vector<std::string> names;
    for (const ApplProperty* p : props) names.push_back(p->getName());
    return removeByNames(clientId, names, true, preservePIT, err, tran, changeFlags);
}

unsigned int ClientInterfaceDB::removeProperties(unsigned long clientId, const std::list<std::string>& names,
                                                 bool preservePIT, std::string& err, void* tran, int* changeFlags) {
    return removeByNames(clientId, std::vector<std::string>(names.begin(), names.end()), false, preservePIT, err,
                         tran, changeFlags);
}
