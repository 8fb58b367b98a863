// The main facade's answer to a proxy client asking which NAS subclients it
// backs up: each with its filer and the credentials to reach it. Passwords
// leave as encrypted texts only, a version-5 one turned into the strong form
// on the way out (the stored row is not changed). Body and tables:
// ReplicationSchema.cpp.
#include "catalog/AdaptersInterfaceDB.h"
#include "foundation/OperationFrame.h"
#include "foundation/SprocWrapper.h"

#include "Db/Proc/APPgetTurboNasSubClientsForProxyClient.h"

int AdaptersInterfaceDB::GetTurboNASsubClientsUsingProxyClient(unsigned int proxyClientId,
                                                               std::list<nasSubClientConf>& subClients,
                                                               std::string& err, void* tran) {
    // Only reads: an own transaction ends with the guard, never committed.
    // A fetch failure is returned without touching the caller's error text.
    OperationFrame f("AdaptersInterfaceDB::GetTurboNASsubClientsUsingProxyClient", tran, err,
                     FrameOptions().end(FrameEnd::NoCommit).success(nullptr).noErrorText());
    if (int rc = f.begin()) return rc;
    SprocWrapper<APPgetTurboNasSubClientsForProxyClient, APPgetTurboNasSubClientsForProxyClient_t> p(f.name(),
                                                                                                   f.tran());
    p.getCursor()->setValues(static_cast<int>(proxyClientId));
    int rowCount = 0;
    int rc = f.getNextRows(p, rowCount, [&](const APPgetTurboNasSubClientsForProxyClient_t& r) {
        nasSubClientConf entry;
        entry.subClientId = r.subClientId;
        entry.filerType = r.filerType;
        entry.filerId = r.filerId;
        entry.filerName = r.filerName;
        entry.userName = r.userName;
        entry.userPassword = r.userPassword;
        // A password that cannot be converted is handed out as stored.
        if (unsigned int conv = getV3Password(entry.userPassword, f.tran()))
            f.traceAt(5, "Did not convert property to version 5. Error code [%d]", static_cast<int>(conv));
        subClients.push_back(entry);
    });
    // The end of the rows is success only after at least one row: a proxy
    // that serves nothing answers 100.
    if (rc == DB_SUCCESS && rowCount <= 0) rc = DB_NO_DATA;
    return f.end(rc);
}
