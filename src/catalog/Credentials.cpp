// Credentials behind credential associations. An entity keeps an
// association id (APP_CredentialAssoc); the procedure AppGetAssocToCMCredentials
// (body in CredentialProcedures.cpp) answers the credential record it links.
// Passwords are handed out exactly as stored and never written to the log;
// these operations have no error-text parameter: failures go to the log.
#include "catalog/AdaptersInterfaceDB.h"
#include "foundation/OperationFrame.h"

#include <cstdint>

#include "foundation/TableWrapper.h"

#include "Db/Proc/AppGetAssocToCMCredentials.h"
#include "Db/Proc/AppGetRightsOnCMCredentials.h"
#include "Db/Tbl/APP_CredentialAssoc.h"
#include "Db/Tbl/APP_Credentials.h"

namespace {

// The frame of a credential operation: traces and error lines under the
// bare operation name, the guard and the templates under the qualified one.
FrameOptions credentialFrame(const char* qualifiedName, FrameEnd end) {
    // The result is returned by value, so a reader can chain one more option onto it, as three of
    // them do with hint6. The end argument is what separates the operations: the two that write
    // pass CommitOrRollback, the readers pass NoCommit.
    return FrameOptions().trace(FrameTrace::EvDebugLvl).guardNamed(qualifiedName).end(end).success(nullptr);
}

}  // namespace

// Inserts one association row and hands back its new id. The incoming assocId is never read, and
// it keeps the caller's value when begin or the insert fails. No search for an existing
// association of the same entity comes first, so a caller that wants only one must look or delete
// beforehand.
unsigned int AdaptersInterfaceDB::setAssocIdforEntity(int& assocId, int credentialId, int entityId, int entityType,
                                                      void* tran) {
    std::string err;
    return OperationFrame::run("setAssocIdforEntity", tran, err, credentialFrame("AdaptersInterfaceDB::setAssocIdforEntity", FrameEnd::CommitOrRollback),
                               [&](OperationFrame& f) -> unsigned int {
        if (int rc = f.begin()) return static_cast<unsigned int>(rc);
        TableWrapper<APP_CredentialAssoc, APP_CredentialAssoc_t> t("AdaptersInterfaceDB::setAssocIdforEntity", f.tran());
        APP_CredentialAssoc_t* row = t.getDataPtr();
        // Zero stands in until the insert has run. The id is read back from this same row buffer
        // afterwards, so row must stay valid and unchanged until then.
        row->assocId = 0;
        row->credentialId = credentialId;
        row->entityId = entityId;
        row->entityType = entityType;
        int rc = t.rowInsert(true, nullptr);
        if (rc != 0) {
            // Undone before the log line is written. The rollback's own result is dropped and rc
            // still holds the insert's code, which is what both the log and the caller get.
            f.rollback();
            f.error("Could not insert association for credentialId [%d] entityType [%d] entityId [%d] errorCode [%d] "
                    "errorString [%s]",
                    credentialId, entityType, entityId, rc, t.getErrorString().c_str());
            return static_cast<unsigned int>(rc);
        }
        assocId = row->assocId;
        // From here rc is the commit's result. The trace below is written whatever that was, and
        // assocId is already set, so only the return code tells whether the row was kept.
        rc = f.commit();
        f.trace("Association Inserted assocId [%d]", assocId);
        return static_cast<unsigned int>(rc);
    });
}

// Removes the link only; the credential record in APP_Credentials is not touched. All three values
// must match the same row, so an association id paired with the wrong entity does not remove
// another entity's link.
unsigned int AdaptersInterfaceDB::deleteAssocIdForEntity(int assocId, int entityId, int entityType, void* tran) {
    std::string err;
    return OperationFrame::run("deleteAssocIdForEntity", tran, err, credentialFrame("AdaptersInterfaceDB::deleteAssocIdForEntity", FrameEnd::CommitOrRollback),
                               [&](OperationFrame& f) -> unsigned int {
        if (int rc = f.begin()) return static_cast<unsigned int>(rc);
        TableWrapper<APP_CredentialAssoc, APP_CredentialAssoc_t> t("AdaptersInterfaceDB::deleteAssocIdForEntity",
                                                                   f.tran());
        // Each int passes through uint32_t before it is widened for %lu. Without that step a
        // negative value would be sign-extended where long has 64 bits: -1 is written as
        // 4294967295, not as 18446744073709551615.
        t.setWhere("assocId = %lu AND entityType = %lu AND entityId = %lu",
                   static_cast<unsigned long>(static_cast<uint32_t>(assocId)),
                   static_cast<unsigned long>(static_cast<uint32_t>(entityType)),
                   static_cast<unsigned long>(static_cast<uint32_t>(entityId)));
        int rc = t.rowDelete(nullptr);
        // Same order as in setAssocIdforEntity: roll back, log, then return the delete's own code.
        if (rc != 0) {
            f.rollback();
            f.error("Database error encountered while deleting Associations, Error = [%d] [%s].", rc,
                    t.getErrorString().c_str());
            return static_cast<unsigned int>(rc);
        }
        rc = f.commit();
        f.trace("Credential Association deleted successfully");
        return static_cast<unsigned int>(rc);
    });
}

// The association id alone selects the row, and the entity is an answer, not a condition. A caller
// that must be sure the association belongs to its entity compares entityId and entityType itself.
// The three outputs are written only when a row is delivered; otherwise they stay as passed.
unsigned int AdaptersInterfaceDB::getCredentialIdFromAssocIdForEntity(int assocId, int& credentialId, int& entityId,
                                                                      int& entityType, void* tran) {
    std::string err;
    OperationFrame f("getCredentialIdFromAssocIdForEntity", tran, err,
                     credentialFrame("AdaptersInterfaceDB::getCredentialIdFromAssocIdForEntity", FrameEnd::NoCommit)
                         .hint6());
    if (int rc = f.begin()) return static_cast<unsigned int>(rc);
    TableWrapper<APP_CredentialAssoc, APP_CredentialAssoc_t> t(
        "AdaptersInterfaceDB::getCredentialIdFromAssocIdForEntity", f.tran());
    t.setWhere("assocId = %lu", static_cast<unsigned long>(static_cast<uint32_t>(assocId)));
    int rc = f.getOneRow(t, [&](const APP_CredentialAssoc_t& r) {
        credentialId = r.credentialId;
        entityId = r.entityId;
        entityType = r.entityType;
    });
    // Any non-zero code goes back to the caller as it is. Unlike getClientInfo, this method does
    // not turn DB_NO_DATA into success, because the caller has no other sign that the outputs were
    // left unset.
    if (rc != 0) {
        f.error("Failed to get one row from CredentialAssocTable table. Error [%s].",
                t.getCursor()->getErrorStr(rc));
        return static_cast<unsigned int>(rc);
    }
    f.trace("Credential Association assocId [%d] credentialId [%d] entityId [%d] entityType [%d]", assocId,
            credentialId, entityId, entityType);
    return 0;
}

// The return code tells whether the question could be answered, hasRights what the answer is. For
// an enabled user 7 and credential 3, a grant row with rights 2 gives 1; a grant row with rights
// 0, or no grant row, gives 0 without being an error.
unsigned int AdaptersInterfaceDB::getRightsOnCredentialsForUser(int userId, int credentialId, int& hasRights,
                                                                void* tran) {
    std::string err;
    OperationFrame f("getRightsOnCredentialsForUser", tran, err,
                     credentialFrame("AdaptersInterfaceDB::getRightsOnCredentialsForUser", FrameEnd::NoCommit).hint6());
    if (int rc = f.begin()) return static_cast<unsigned int>(rc);
    AppGetRightsOnCMCredentials p(f.tran());
    p.setValues(userId, credentialId);
    // Cleared before the fetch, so a fetch that delivers no row cannot leave a stale 1 from the
    // caller standing as a grant. A failed begin returns above this line, so check the return code
    // before hasRights.
    hasRights = 0;
    int rc = f.getOneRow(p, [&](const AppGetRightsOnCMCredentials_t& r) { hasRights = r.hasRights; });
    if (rc != 0) {
        // The log takes code and text from the procedure's own row, for example 1 and "No enabled
        // user with this id.", while the caller gets the fetch's rc. The text pointer may be null,
        // and a null must not reach %s.
        const AppGetRightsOnCMCredentials_t* r = p.getDataPtr();
        f.error("Failed to get one row from GetRightsOnCMProc Procedure. ErrorCode [%d] ErrorString [%s].",
                r->o_ErrorCode, r->o_ErrorString ? r->o_ErrorString : "");
        return static_cast<unsigned int>(rc);
    }
    f.trace("AppAssocCMCredentials: userId [%d], credentialId [%d], hasRights [%d].", userId, credentialId,
            hasRights);
    return 0;
}

// Reads the name from APP_Credentials directly, with no association involved and no check of the
// user's rights. A caller that must restrict access asks getRightsOnCredentialsForUser first.
unsigned int AdaptersInterfaceDB::getCredentialNameForId(int credentialId, std::string& credentialName, void* tran) {
    std::string err;
    OperationFrame f("getCredentialNameForId", tran, err,
                     credentialFrame("AdaptersInterfaceDB::getCredentialNameForId", FrameEnd::NoCommit).hint6());
    if (int rc = f.begin()) return static_cast<unsigned int>(rc);
    TableWrapper<APP_Credentials, APP_Credentials_t> t("AdaptersInterfaceDB::getCredentialNameForId", f.tran());
    t.setWhere("credentialId = %d", credentialId);
    int rc = f.getOneRow(t, [&](const APP_Credentials_t& r) { credentialName = r.credentialName; });
    if (rc != 0) {
        f.error("Failed to get one row from CredentialRecordsTable table. Error [%s].", t.getCursor()->getErrorStr(rc));
        return static_cast<unsigned int>(rc);
    }
    f.trace("CredentialName[%s] for credentialId [%d] ", credentialName.c_str(), credentialId);
    return 0;
}

// One call resolves the association and reads its credential. With association 12 linking
// credential 5, the pairs (12, 0) and (12, 5) answer the record, while (12, 6) finds no row.
// Passing a credential id therefore also checks that the association still links the expected one.
unsigned int AdaptersInterfaceDB::getCredentialsFromAssocIdForEntity(int assocId, int credentialId, int& recordType,
                                                                     std::string& userName, std::string& password,
                                                                     std::string& credentialInfo, int& flags,
                                                                     void* tran) {
    std::string err;  // the guard's text; the operation reports through the log only
    // Written out in full, but the same settings credentialFrame makes; the guard name carries
    // another class prefix than the rest of this file.
    OperationFrame f("getCredentialsFromAssocIdForEntity", tran, err,
                     FrameOptions()
                         .trace(FrameTrace::EvDebugLvl)
                         .guardNamed("EvCredentialMgr::getCredentialsFromAssocIdForEntity")
                         .end(FrameEnd::NoCommit)
                         .success(nullptr));
    if (int rc = f.begin()) return rc;
    AppGetAssocToCMCredentials p(f.tran());
    p.setValues(assocId, credentialId);
    int rc = f.getOneRow(p, [&](const AppGetAssocToCMCredentials_t& r) {
        // Null columns are treated in two ways. User name and password become empty, so nothing of
        // the caller's survives, but a null credentialInfo leaves the caller's text in place, and
        // the length traced below is then that text's. Pass an empty string in to tell the cases
        // apart.
        userName = r.o_userName ? r.o_userName : "";
        password = r.o_password ? r.o_password : "";
        if (r.o_credentialInfoXml) credentialInfo = r.o_credentialInfoXml;
        flags = r.o_flags;
        recordType = r.o_recordType;
    });
    if (rc != 0) {
        f.error("Failed to get one row from AppGetAssocToCMCredentials Procedure. Error [%d].", rc);
        return static_cast<unsigned int>(rc);
    }
    // The credential information may hold keys and tokens: its length only.
    f.trace("AppAssocCMCredentials: assocId [%d], recordType [%d], userName [%s], credentialInfo [%zu characters], "
            "flags [%d].",
            assocId, recordType, userName.c_str(), credentialInfo.size(), flags);
    // The only reader here that closes through end, so the caller receives what end returns for 0.
    return static_cast<unsigned int>(f.end(0));
}
