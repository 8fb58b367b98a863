// Credentials behind credential associations. An entity keeps an
// association id (APP_CredentialAssoc); the procedure AppGetAssocToCMCredentials
// (body in CredentialProcedures.cpp) answers the credential record it links.
// Passwords are handed out exactly as stored and never written to the log;
// these operations have no error-text parameter: failures go to the log.
#include "catalog/AdaptersInterfaceDB.h"
#include "foundation/OperationFrame.h"

#include "Db/Proc/AppGetAssocToCMCredentials.h"

unsigned int AdaptersInterfaceDB::getCredentialsFromAssocIdForEntity(int assocId, int credentialId, int& recordType,
                                                                     std::string& userName, std::string& password,
                                                                     std::string& credentialInfo, int& flags,
                                                                     void* tran) {
    std::string err;  // the guard's text; the operation reports through the log only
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
    f.trace("AppAssocCMCredentials: assocId [%d], recordType [%d], userName [%s], credentialInfo [%s], flags [%d].",
            assocId, recordType, userName.c_str(), credentialInfo.c_str(), flags);
    return static_cast<unsigned int>(f.end(0));
}
