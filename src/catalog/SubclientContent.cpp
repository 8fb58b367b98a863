// Content entries of one kind of a subclient (with those of its subclient
// policy unless its content is decoupled or local) and of every live
// subclient of a backup set. Current and logically deleted entries alike are
// returned, each with both times; entries are only appended.
#include "catalog/AdaptersInterfaceDB.h"
#include "foundation/OperationFrame.h"
#include "foundation/TableWrapper.h"

#include "applib/Subclient.h"

#include "Db/Tbl/APP_Application.h"
#include "Db/Tbl/APP_ScFilterFile.h"

#include <vector>

namespace {
int64_t widen(int column) { return static_cast<int64_t>(column); }
}  // namespace

unsigned int AdaptersInterfaceDB::getSubclientContent(unsigned long subclientId, KR_FILTERS_TYPES contentType,
                                                      std::list<SubclientContentInfo>& entries, std::string& err,
                                                      void* tran) {
    OperationFrame f("AdaptersInterfaceDB::getSubclientContent", tran, err,
                     FrameOptions().hint6().success(kCompletedNoPeriod));
    f.enter("called with subclientId [%d], contentType [%d]", static_cast<int>(subclientId),
            static_cast<int>(contentType));
    if (int rc = f.begin()) return rc;

    // The platform reads get the caller's transaction as received.
    Subclient subclient(subclientId);
    bool decoupled = false;
    if (int rc = subclient.getDecoupleSCPcontent(decoupled, tran)) {
        err = "Failed to get decouple SCP content property";
        f.traceAt(0, "%s", err.c_str());
        return rc;
    }
    int code = 0;
    const ApplProperty* local = subclient.getProperty("Use Local Content", code, tran);
    const bool useLocal = code == 0 && local && local->getBooleanValue();
    f.trace("DecoupleSCPContent [%d] UseLocalContent [%d]", decoupled ? 1 : 0, useLocal ? 1 : 0);

    unsigned long policyId = 0;
    if (!decoupled && !useLocal) {
        if (int rc = subclient.getSubclientPolicyId(policyId, tran)) {
            err = "Failed to get associated subclient policy";
            f.traceAt(0, "%s", err.c_str());
            return rc;
        }
        f.trace("Associated Subclient Policy : [%ld]", static_cast<long>(policyId));
    }

    TableWrapper<APP_ScFilterFile, APP_ScFilterFile_t> t(f.name(), f.tran());
    const unsigned long type = static_cast<unsigned long>(static_cast<long>(contentType));
    if (policyId != 0)
        t.setWhere("componentNameId IN (%lu,%lu) AND type = %lu", subclientId, policyId, type);
    else
        t.setWhere("componentNameId = %lu AND type = %lu", subclientId, type);
    SubclientContentInfo entry;
    int rc = f.fetchAll(t, [&](const APP_ScFilterFile_t& r) {
        entry.subclientId = widen(r.componentNameId);
        entry.created = r.created;
        entry.modified = r.modified;
        entry.contentType = widen(r.type);
        entry.content = r.fileName ? r.fileName : "";
        f.traceAt(8, "Adding content %s with type %d for subclient %ld", entry.content.c_str(),
                  static_cast<int>(entry.contentType), static_cast<long>(entry.subclientId));
        entries.push_back(entry);
    });
    return f.end(rc);
}

unsigned int AdaptersInterfaceDB::getBackupSetContent(unsigned long backupsetId, KR_FILTERS_TYPES contentType,
                                                      std::list<SubclientContentInfo>& entries, std::string& err,
                                                      void* tran) {
    OperationFrame f("AdaptersInterfaceDB::getBackupSetContent", tran, err,
                     FrameOptions().hint6().success(kCompletedNoPeriod));
    f.enter("called with backupsetId [%d], contentType [%d]", static_cast<int>(backupsetId),
            static_cast<int>(contentType));
    if (int rc = f.begin()) return rc;
    std::vector<unsigned long> subclients;
    {
        TableWrapper<APP_Application, APP_Application_t> t(f.name(), f.tran());
        t.setWhere("backupSet = %ld and subClientStatus & %d = 0", static_cast<long>(backupsetId), 4);
        int rc = f.fetchAll(t, [&](const APP_Application_t& r) {
            f.trace("Adding subclient : %d", r.id);
            subclients.push_back(static_cast<unsigned long>(widen(r.id)));
        });
        if (rc != 0) return f.end(rc);
    }
    // Each subclient's read gets the caller's transaction exactly as given.
    for (unsigned long id : subclients)
        if (unsigned int rc = getSubclientContent(id, contentType, entries, err, tran)) return rc;
    return f.end(0);
}
