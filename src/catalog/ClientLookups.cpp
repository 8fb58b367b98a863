// Client lookups of the main facade: a client's operating system, the client
// or Orvane that carries a GUID, the counts of encrypted clients and of
// subclients with several streams, and the release, client and
// operating-system ids behind an item. Each reads at most one row; where a
// missing row is success, the outputs stay exactly as the caller passed them.
#include "catalog/AdaptersInterfaceDB.h"
#include "catalog/FacadeReads.h"
#include "foundation/CursorWrapper.h"
#include "foundation/OperationFrame.h"
#include "foundation/SprocWrapper.h"
#include "foundation/SqlSafe.h"
#include "foundation/TableWrapper.h"

#include "Db/Cursor/AppGetEncryptedClient.h"
#include "Db/Cursor/AppGetMultiStreamSubClient.h"
#include "Db/Proc/AppGetVersionOfClient.h"
#include "Db/Proc/simGetOSType.h"
#include "Db/Tbl/APP_Client.h"
#include "Db/Tbl/APP_Orvane.h"

#include <cstring>

namespace {

unsigned long idOf(int column) { return static_cast<unsigned long>(static_cast<long>(column)); }

// The operating-system family text as the callers number it; exact,
// case-sensitive comparison.
int osTypeOf(const char* family) {
    // The first letter tells which one name the text can be.
    switch (family[0]) {
    case 'W': return std::strcmp(family, "Windows") == 0 ? 6 : 1;
    case 'U': return std::strcmp(family, "Unix") == 0 ? 5 : 1;
    case 'N': return std::strcmp(family, "NetWare") == 0 ? 10 : 1;
    default: return 1;
    }
}

// The count of a cursor whose batch answers one number.
template <class X, class X_t>
unsigned int countOf(const char* name, unsigned long& count, std::string& err, void* tran) {
    OperationFrame f(name, tran, err, FrameOptions().success(kCompletedNoPeriod));
    f.enter("call started");
    if (int rc = f.begin()) return rc;
    CursorWrapper<X, X_t> c(f.name(), f.tran(), CURSOR);
    c.setQueryParams("%s", "");
    c.getCursor()->setValues();
    int rc = readOne(f, c, Missing::Is100, [&](const X_t& r) { count = idOf(r.count); });
    return f.end(rc);
}

}  // namespace

unsigned int AdaptersInterfaceDB::getSimOSType(unsigned long clientId, std::string& err, unsigned long& simOSId,
                                               std::string& simOSName, std::string& simOSRelease,
                                               std::string& simOSVersion, int& clientOSType, void* tran) {
    // simGetOSType's body is one SELECT.
    OperationFrame f("AdaptersInterfaceDB::getSimOSType", tran, err, FrameOptions().success(nullptr).readsOnce());
    if (int rc = f.begin()) return rc;
    int rc;
    {
        CursorWrapper<SimGetOSType, SimGetOSType_t> c(f.name(), f.tran(), CURSOR);
        c.setQueryParams("clientId = %lu", clientId);
        c.getCursor()->setValues(static_cast<int>(clientId));
        rc = f.fetchOnce(c, [&](const SimGetOSType_t& r) {
            simOSId = idOf(r.o_simOSId);
            simOSName = r.o_simOSName;
            simOSRelease = r.o_simOSRelease;
            clientOSType = osTypeOf(r.o_simOSType);
        });
    }
    if (rc == DB_NO_DATA) rc = 0;
    if (rc != 0) return rc;
    rc = f.commit();
    // Written whatever the commit returned, and with the caller's values when no row came.
    f.trace("successful for clientId [%d].simOSId [%d], simOSName [%s], simOSRelease [%s], simOSVersion [%s], "
            "clientOSType [%d]",
            static_cast<int>(clientId), static_cast<int>(simOSId), simOSName.c_str(), simOSRelease.c_str(),
            simOSVersion.c_str(), clientOSType);
    return rc;
}

unsigned int AdaptersInterfaceDB::getClientIdFromGUID(std::string guid, unsigned long& clientId, std::string& err,
                                                      void* tran) {
    OperationFrame f("AdaptersInterfaceDB::getClientIdFromGUID", tran, err,
                     FrameOptions().success(kCompletedNoPeriod).readsOnce());
    f.enter("called with GUId [%s], _clientId [%d]", guid.c_str(), static_cast<int>(clientId));
    if (int rc = f.begin()) return rc;
    TableWrapper<APP_Client, APP_Client_t> t(f.name(), f.tran());
    t.setWhere("GUID = '%s'", krdb::sqlText(guid).c_str());
    t.getCursor()->setReadColumns({"id"});  // the answer is the id: the wide row is not read
    int rc = readOne(f, t, Missing::Is100, [&](const APP_Client_t& r) { clientId = idOf(r.id); });
    return f.end(rc);
}

unsigned int AdaptersInterfaceDB::getOrvaneIdFromGUID(std::string guid, unsigned long& orvaneId, std::string& err,
                                                      void* tran) {
    OperationFrame f("getOrvaneIdFromGUID", tran, err, FrameOptions().success(kCompletedNoPeriod));
    f.enter("called with GUId [%s], _orvaneId [%d]", guid.c_str(), static_cast<int>(orvaneId));
    if (int rc = f.begin()) return rc;
    TableWrapper<APP_Orvane, APP_Orvane_t> t(f.name(), f.tran());
    t.setWhere("hbGUID = N'%s' ", krdb::sqlText(guid).c_str());
    int rc = readOne(f, t, Missing::Is100, [&](const APP_Orvane_t& r) { orvaneId = idOf(r.id); });
    return f.end(rc);
}

unsigned int AdaptersInterfaceDB::getEncryptedClientCount(unsigned long& count, std::string& err, void* tran) {
    return countOf<AppGetEncryptedClient, AppGetEncryptedClient_t>("AdaptersInterfaceDB::getEncryptedClientCount",
                                                                   count, err, tran);
}

unsigned int AdaptersInterfaceDB::getMultipleStreamSublientCount(unsigned long& count, std::string& err, void* tran) {
    return countOf<AppGetMultiStreamSubClient, AppGetMultiStreamSubClient_t>(
        "AdaptersInterfaceDB::getMultipleStremSublientCount", count, err, tran);
}

unsigned int AdaptersInterfaceDB::getVersionOfClient(unsigned long itemId, unsigned long itemType, std::string& err,
                                                     unsigned long& releaseId, void* tran) {
    unsigned long clientId = 0, simOSId = 0;
    return getClientInfo(itemId, itemType, err, clientId, releaseId, simOSId, tran);
}

unsigned int AdaptersInterfaceDB::getClientInfo(unsigned long itemId, unsigned long itemType, std::string& err,
                                                unsigned long& clientId, unsigned long& releaseId,
                                                unsigned long& simOSId, void* /*tran*/) {
    // The read runs on no transaction whatever the caller passes; nothing is committed.
    OperationFrame f("AdaptersInterfaceDB::getVersionOfClient", nullptr, err,
                     FrameOptions().noGuard().success(kCompletedNoPeriod));
    f.enter("called with itemId [%d], itemType [%d]", static_cast<int>(itemId), static_cast<int>(itemType));
    SprocWrapper<AppGetVersionOfClient, AppGetVersionOfClient_t> p(f.name(), f.tran());
    p.setQueryParams("id = %lu AND itemType = %d", itemId, static_cast<int>(itemType));
    p.getCursor()->setValues(static_cast<int>(itemId), static_cast<int>(itemType));
    int rc = f.fetchOnce(p, [&](const AppGetVersionOfClient_t& r) {
        releaseId = idOf(r.releaseID);
        clientId = idOf(r.clientID);
        simOSId = idOf(r.simOperatingSystemId);
    });
    if (rc == DB_NO_DATA) rc = 0;
    return f.end(rc);
}
