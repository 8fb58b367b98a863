// The server interface's content and client questions: the clean-up of
// staged content no write applied, the virtual clients of a physical node,
// a user's Exchange archive clients and whether a backup set's content
// changed between two times. Each runs in the one operation frame; the
// lists are appended to, never cleared.
#include "server/ServerInterfaceDB.h"

#include "applib/ClientProperties.h"
#include "db/layer/DBcodes.h"
#include "foundation/Low32.h"
#include "foundation/OperationFrame.h"
#include "foundation/SprocWrapper.h"
#include "foundation/TableWrapper.h"

#include "Db/Proc/AppCleanUncommitedCont.h"
#include "Db/Proc/AppGetExchangeArchiveClients.h"
#include "Db/Proc/AppIsBackupsetContentMatch.h"
#include "Db/Tbl/APP_ClientProp.h"

namespace {

// Ids of 32-bit columns are widened with their sign.
unsigned long widened(int column) { return static_cast<unsigned long>(static_cast<long>(column)); }

constexpr const char* kCallSuccessful = "call successful";

}  // namespace

// The procedure takes no arguments and deletes every row of both staging tables, whichever
// subclient staged it. With a null tran the deletion is committed through the frame's end; with a
// caller's transaction it lasts only if the caller commits.
unsigned int ServerInterfaceDB::sanitizeSubclientContent(std::string& error, void* tran) {
    return OperationFrame::run("AdaptersInterfaceDB::sanitizeSubclientContent", tran, error,
                               FrameOptions().writes().level(8).success("call completed successfully"),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("call started");
        if (int rc = f.begin()) return rc;
        // Built after begin, because with a null tran the frame has its own transaction to hand
        // over only from then on.
        SprocWrapper<AppCleanUncommitedCont, AppCleanUncommitedCont_t> p(f.name(), f.tran());
        p.getCursor()->setValues();
        std::string answer;  // the procedure answers nothing worth reading
        if (int rc = p.getXMLFromCursor(answer, &f.err(), false, true)) {
            f.error("Subclient content cleanup failed ");
            // Leaves without reaching end, so an own transaction is not committed with the
            // clean-up half done.
            return static_cast<unsigned int>(rc);
        }
        return f.end(0);
    });
}

// The look-up runs in reverse: the property row belongs to the virtual client and its value names
// the physical one, so the answer is the row's componentNameId.
unsigned int ServerInterfaceDB::getVirtualClientIds(unsigned long phyClientId,
                                                    std::list<unsigned long>& virtualClientIds, std::string& error,
                                                    void* tran) {
    OperationFrame f("AdaptersInterfaceDB::getVirtualClientIds", tran, error,
                     FrameOptions().level(8).success(kCallSuccessful));
    // The %d needs an int, so the log shows the low 32 bits, while the condition below compares
    // the whole id.
    f.enter("called with phyclientId [%d]", low32(phyClientId));
    if (int rc = f.begin()) return rc;
    TableWrapper<APP_ClientProp, APP_ClientProp_t> t(f.name(), f.tran());
    // attrVal is text, so the id must be turned into text too. STR pads on the left, and LTRIM
    // removes the padding: 42 becomes 42 behind eight blanks, then plain '42'. Without the trim no
    // row would match. modified = 0 keeps to the current value, so a node the client has since
    // left is not reported.
    t.setWhere("attrName = N'%s' and attrVal = LTRIM(STR(%ld)) and modified = 0",
               ClientProperties::kPhysicalNodeProperty, static_cast<long>(phyClientId));
    int rc = f.fetchAll(t, [&](const APP_ClientProp_t& r) {
        // Sign extension makes a column value of -1 the largest unsigned long.
        virtualClientIds.push_back(widened(r.componentNameId));
        f.traceAt(10, "Found id [%d]", r.componentNameId);
    });
    return f.end(rc);
}

// The procedure joins through subclients, and its DISTINCT folds them: three live subclients in
// backup set 9 give one entry. A client with two such sets appears twice in clientIds and
// clientNames, so neither list is free of duplicates.
unsigned int ServerInterfaceDB::getExchangeArchiveClients(unsigned long userId, std::list<unsigned long>& clientIds,
                                                          std::list<std::string>& clientNames,
                                                          std::list<unsigned long>& appTypeIds,
                                                          std::list<unsigned long>& instanceIds,
                                                          std::list<unsigned long>& backupSetIds, std::string& error,
                                                          void* tran) {
    OperationFrame f("AdaptersInterfaceDB::getExchangeArchiveClients", tran, error,
                     FrameOptions().level(5).success(kCallSuccessful));
    f.enter("called with userId [%d]", low32(userId));
    if (int rc = f.begin()) return rc;
    SprocWrapper<AppGetExchangeArchiveClients, AppGetExchangeArchiveClients_t> p(f.name(), f.tran());
    // The procedure's parameter is an int: a userId of 4294967301 asks for user 5.
    p.getCursor()->setValues(low32(userId));
    int rc = f.fetchAll(p, [&](const AppGetExchangeArchiveClients_t& r) {
        // Each row must add to all five lists; skipping one push would shift that list against the
        // others for every later row.
        clientIds.push_back(widened(r.o_clientId));
        appTypeIds.push_back(widened(r.o_appTypeId));
        instanceIds.push_back(widened(r.o_instanceId));
        backupSetIds.push_back(widened(r.o_bsetId));
        clientNames.push_back(r.o_clientName);
        f.trace("Found clientId [%d], appTypeId [%d], instanceId [%d], bsetId [%d], nameVal [%s]", r.o_clientId,
                r.o_appTypeId, r.o_instanceId, r.o_bsetId, r.o_clientName);
    });
    return f.end(rc);
}

// The return value is only the result code. The answer is in bContentChanged, which is true when
// the content differs, the reverse of what the method's name suggests.
unsigned int ServerInterfaceDB::IsBackupsetContentMatches(unsigned long backupSetId, unsigned long time1,
                                                          unsigned long time2, bool& bContentChanged,
                                                          std::string& error, void* tran) {
    OperationFrame f("ServerInterfaceDB::IsBackupsetContentMatch", tran, error,
                     FrameOptions().level(4).success(nullptr));
    f.enter("called with backupsetId [%d], time1 [%d], time2 [%d]", low32(backupSetId), low32(time1), low32(time2));
    // A failure here leaves bContentChanged as the caller had it.
    if (int rc = f.begin()) return rc;
    // Changed unless the database says otherwise: no answer is no proof of equal content.
    bContentChanged = true;
    SprocWrapper<AppIsBackupsetContentMatch, AppIsBackupsetContentMatch_t> p(f.name(), f.tran());
    p.getCursor()->setValues(low32(backupSetId), low32(time1), low32(time2));
    // diffcount counts entries in force at just one of the times. With times 100 and 200, an entry
    // created at 50 and retired at 150 counts, giving true; one never retired does not. An unknown
    // backup set yields no row, so the preset true stands, while a known set without entries
    // counts 0 and gives false.
    int rc = f.fetchAll(p, [&](const AppIsBackupsetContentMatch_t& r) { bContentChanged = r.diffcount != 0; });
    if (rc != 0) return rc;
    rc = f.commit();
    f.trace("completed successfully. bContentChanged = [%s]", bContentChanged ? "True" : "False");
    return rc;
}
