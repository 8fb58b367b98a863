// Client and authority certificates (rows of App_ClientCerts): lookup,
// create, update, remove and list in the one operation frame; status
// changes, counting and pruning outside the caller's transaction, the last
// two through the platform's simple connection object.
#include "entities/clients/CertificateInterfaceDB.h"

#include "db/layer/DBcodes.h"
#include "db/layer/KRSimpleDBConnObject.h"
#include "entities/clients/CertificateRows.h"
#include "event/EvDebug.h"
#include "event/EvEventWrapper.h"
#include "foundation/OperationFrame.h"
#include "foundation/StringConstants.h"
#include "foundation/TableWrapper.h"
#include "util/Format.h"
#include "util/SettingsCatalog.h"

#include "Db/Tbl/App_ClientCerts.h"

#include <ctime>
#include <string>

namespace {

using Certs = TableWrapper<App_ClientCerts, App_ClientCerts_t>;

// Shared by lookup, create and update. All six conversions expect a long, in this order, which
// differs from the field order of _AppCertificateInfo.
const char* const kEntry =
    "called with parameters certId [%ld], clientId[%ld], authority[%ld], status [%ld], created [%ld], expiration[%ld]";

// The list reuses one record for all its rows, so every column has to be assigned here. The text
// field has no column and keeps what the caller had in it.
void fromRow(const App_ClientCerts_t& r, _AppCertificateInfo& info) {
    info.certId = r.certId;
    info.authority = r.authority;
    info.clientId = r.clientId;
    info.created = static_cast<long>(r.created);
    info.expiration = static_cast<long>(r.expiration);
    info.origOVId = r.origOVId;
    info.status = r.status;
}

// The simple connection the count and the pruning use.
void configure(KRSimpleDBConnObject& c) {
    // These calls hand over the names of settings, not their values. Both users of the connection
    // call configure before their first execQuery.
    c.setRegValueDSNSource(platform::settings::kSimpleConnectionSource.name);
    c.setRegValueDSNPermissions(platform::settings::kSimpleConnectionAccess.name);
}

// A failure of the simple connection: written to the log whatever the
// level (the count has no text to give back), its text into err when given.
int simpleConnectionFailed(const char* name, const KRSimpleDBConnObject& c, int rc, std::string* err) {
    // The connection's own text is preferred; without one, a code such as 5 becomes "failed with
    // code [5]", so neither the log nor err is left without a reason.
    const std::string text = c.getErrorText().empty() ? "failed with code [" + std::to_string(rc) + "]"
                                                       : c.getErrorText();
    EvDebug::Error(name, "Error [%d]: %s", rc, text.c_str());
    if (err) *err = text;
    // The code goes back unchanged, which lets callers log and return in a single statement.
    return rc;
}

}  // namespace

CertificateInterfaceDB::CertificateInterfaceDB() {}

CertificateInterfaceDB::~CertificateInterfaceDB() {}

int CertificateInterfaceDB::lookup(_AppCertificateInfo& info, std::string& err, void* tran) {
    OperationFrame f("CertificateInterfaceDB::lookup", tran, err, FrameOptions().level(7).success(nullptr));
    if (int rc = f.begin()) return rc;
    f.enter(kEntry, info.certId, info.clientId, info.authority, info.status, info.created, info.expiration);
    Certs t(f.name(), f.tran());
    // clientId comes first here, unlike in updateCertificateStatus, where certId does. With
    // clientId 12 and certId 40 the condition is "clientId = 12" and the certificate found may
    // have another certId.
    if (info.clientId != 0)
        t.setWhere("clientId = %ld", info.clientId);
    else if (info.certId != 0)
        t.setWhere("certId = %ld", info.certId);
    else
        t.setWhere("certId > 0");
    // info is overwritten only when a row arrives, so its filter values survive a lookup that
    // finds nothing.
    int rc = f.fetchOnce(t, [&](const App_ClientCerts_t& r) { fromRow(r, info); });
    if (rc == 100) err = t.getErrorString();
    if (rc != 0) return rc;
    rc = f.commit();
    f.trace("Completed successfully, certId [%ld], clientId[%ld], authority[%ld], status [%ld], created [%ld], "
            "expiration[%ld]",
            info.certId, info.clientId, info.authority, info.status, info.created, info.expiration);
    return rc;
}

int CertificateInterfaceDB::create(_AppCertificateInfo& info, std::string& err, void* tran) {
    return OperationFrame::run("CertificateInterfaceDB::create", tran, err, FrameOptions().writes().level(7).success(nullptr),
                               [&](OperationFrame& f) -> int {
        f.enter(kEntry, info.certId, info.clientId, info.authority, info.status, info.created, info.expiration);
        const long now = static_cast<long>(time(nullptr));
        if (int rc = f.begin()) return rc;
        Certs t(f.name(), f.tran());
        App_ClientCerts_t* r = t.getDataPtr();
        // The caller's certId is not used: the row goes in with 0, and the id it received is read
        // back from the row after the insert.
        r->certId = 0;
        r->authority = static_cast<int>(info.authority);
        r->clientId = static_cast<int>(info.clientId);
        // Only the row gets the current time; info.created stays 0, so a caller who needs the
        // stored time has to look the certificate up again.
        r->created = info.created != 0 ? info.created : now;
        r->expiration = info.expiration;
        r->origOVId = info.origOVId;
        r->status = static_cast<int>(info.status);
        int rc = t.rowInsert(true, &err);
        if (rc != 0) return rc;
        // Set before the commit: after a failed commit info already carries an id, and only the
        // return code tells that the operation failed.
        info.certId = r->certId;
        rc = f.commit();
        f.traceAt(2, "Completed successfully. certId [%ld]", info.certId);
        return rc;
    });
}

int CertificateInterfaceDB::update(_AppCertificateInfo& info, std::string& err, void* tran) {
    return OperationFrame::run("CertificateInterfaceDB::update", tran, err, FrameOptions().writes().level(7).success(nullptr),
                               [&](OperationFrame& f) -> int {
        f.enter(kEntry, info.certId, info.clientId, info.authority, info.status, info.created, info.expiration);
        if (int rc = f.begin()) return rc;
        Certs t(f.name(), f.tran());
        t.setWhere("certId = %ld ", info.certId);
        // created and origOVId are left out, so changes to them in info are not stored. The other
        // four are always written, zeros included, so callers should fill info completely, for
        // example by a lookup first. The casts match the longs to %d, which a variable argument
        // list does not do by itself.
        int rc = t.rowUpdate("authority='%d', clientId='%d', expiration='%d', status='%d'", static_cast<int>(info.authority),
                             static_cast<int>(info.clientId), static_cast<int>(info.expiration),
                             static_cast<int>(info.status));
        if (rc != 0) {
            // The text is taken from the binding because rowUpdate is given no err to fill; the
            // return leaves before the commit.
            err = t.getErrorString();
            return rc;
        }
        rc = f.commit();
        f.traceAt(2, "completed successfully");
        return rc;
    });
}

int CertificateInterfaceDB::remove(unsigned long certId, std::string& err, void* tran) {
    return OperationFrame::run("CertificateInterfaceDB::remove", tran, err, FrameOptions().writes().level(2).success(nullptr),
                               [&](OperationFrame& f) -> int {
        f.enter("called with certId [%ld]", static_cast<long>(certId));
        // The helper begins the frame, checks certId for 0, deletes and commits, so none of that
        // is done here.
        return removeCertificateRows<Certs>(f, certId, err);
    });
}

int CertificateInterfaceDB::getCertificateInfoList(const _AppCertificateInfo& filter,
                                                   std::vector<_AppCertificateInfo>& out, std::string& err,
                                                   void* tran) {
    OperationFrame f("CertificateInterfaceDB::getCertificateInfoList", tran, err,
                     FrameOptions().level(5).success(kCompletedNoPeriod));
    f.enter("call started");
    if (int rc = f.begin()) return rc;
    std::string where;
    // Adds one condition per non-zero value, joined by AND: clientId 12 and status 1 give
    // "clientId = 12 AND status = 1". Because 0 means no condition, the list cannot be narrowed to
    // status 0.
    auto term = [&](const char* column, long value) {
        if (value == 0) return;
        if (!where.empty()) where += " AND ";
        where += platform::format("%s = %ld", column, value);
    };
    term("certId", filter.certId);
    term("clientId", filter.clientId);
    term("status", filter.status);
    term("authority", filter.authority);
    Certs t(f.name(), f.tran());
    // The finished text goes through "%s" so that it is taken as data and not as a format. With an
    // empty filter no condition is set and the whole table is listed.
    if (!where.empty()) t.setWhere("%s", where.c_str());
    t.setOrderBy("certId asc");
    // The code of the read goes to the frame's end, on success and on failure alike. Rows are
    // appended to out without clearing it first.
    return f.end(appendCertificateRows(f, t, out, fromRow));
}

int CertificateInterfaceDB::pruneCertificates(std::string& err, void* /*tran*/) {
    const unsigned now = static_cast<unsigned>(time(nullptr));
    KRSimpleDBConnObject c;
    configure(c);
    // The order matters: authority texts are compared with the certificates last, so those whose
    // certificate one of the first two statements deleted go in the same call. With a current time
    // of 1000, an expiration of 999 is deleted and one of 1000 is kept.
    const std::string texts[] = {
        platform::format("DELETE APP_ClientCerts WHERE expiration < %u", now),
        "DELETE t1 FROM APP_ClientCerts AS t1 LEFT OUTER JOIN APP_ClientCerts AS t2 ON t1.authority=t2.certId "
        "WHERE t2.certId IS NULL",
        "DELETE t1 FROM APP_CACerts AS t1 LEFT OUTER JOIN APP_ClientCerts AS t2 ON t1.certId=t2.certId WHERE "
        "t2.certId IS NULL",
    };
    int rc = 0;
    // The first failure ends the loop and the later statements are not run; its text goes to the
    // log and into err.
    for (const std::string& text : texts) {
        rc = c.execQuery(text.c_str(), false, false);
        if (rc != 0) return simpleConnectionFailed("CertificateInterfaceDB::pruneCertificates", c, rc, &err);
    }
    return rc;
}

int CertificateInterfaceDB::updateCertificateStatus(GuiServer::CertificateStatus status,
                                                    const AppCertificateInfo& selector, std::string& err,
                                                    void* /*tran*/) {
    EvEventWrapper::DebugLvl("int CertificateInterfaceDB::updateCertificateStatus(GuiServer::CertificateStatus, "
                             "const AppCertificateInfo&, std::string&, void*)",
                             7, "called with parameters certId[%ld], clientId[%ld], authority[%ld]", selector.certId,
                             selector.clientId, selector.authority);
    // The table is opened with a null transaction instead of the caller's, which is what puts this
    // update outside it.
    App_ClientCerts certs(nullptr);
    // Each condition also excludes rows already in the new status. Revoking certificate 5 a second
    // time therefore matches no row and returns 100, which callers should read as nothing left to
    // change. The present status is not otherwise checked, so an uninstalled certificate (10) can
    // become revoked (1) and the reverse.
    const int s = static_cast<int>(status);
    if (selector.certId != 0)
        certs.setWhere("certId=%ld and status!=%d", selector.certId, s);
    else if (selector.clientId != 0)
        certs.setWhere("clientId=%ld and status!=%d", selector.clientId, s);
    else if (selector.authority != 0)
        certs.setWhere("authority=%ld and status!=%d", selector.authority, s);
    else {
        // Without a selection the update would reach every certificate of
        // authority 0; nothing is selected, so nothing changes.
        err = "No certificate selected: certId, clientId and authority are all 0.";
        return DB_ERR_BAD_CALL;
    }
    int rc = certs.rowUpdate("status=%d", s);
    // 100 is non-zero too, so err also receives a text when no certificate needed the change.
    if (rc != 0) err = certs.getErrorStr(rc);
    return rc;
}

int CertificateInterfaceDB::revokeCertificates(const _AppCertificateInfo& selector, std::string& err, void* tran) {
    return updateCertificateStatus(GuiServer::CERT_STATUS_REVOKED, selector, err, tran);
}

int CertificateInterfaceDB::markCertificatesUninstalled(const _AppCertificateInfo& selector, std::string& err,
                                                        void* tran) {
    return updateCertificateStatus(GuiServer::CERT_STATUS_UNINSTALLED, selector, err, tran);
}

int CertificateInterfaceDB::countActiveCertificates(int clientId, int authority, int* count, void* /*tran*/) {
    KRSimpleDBConnObject c;
    configure(c);
    // Counts by exclusion, so a status other than 1 and 10 is active, 0 included. For clientId 12
    // and authority 0 the text ends in "status!=1 AND status!=10 AND clientId=12". The appended
    // parts rely on the WHERE already being there and on their leading blank.
    std::string text = platform::format("SELECT COUNT(*) FROM APP_ClientCerts WHERE status!=%d AND status!=%d",
                                        static_cast<int>(GuiServer::CERT_STATUS_REVOKED),
                                        static_cast<int>(GuiServer::CERT_STATUS_UNINSTALLED));
    if (clientId != 0) text += platform::format(" AND clientId=%d", clientId);
    if (authority != 0) text += platform::format(" AND authority=%d", authority);
    int rc = c.execQuery(text.c_str(), false, false);
    // The number is fetched from the same connection object that ran the query, and only after the
    // query succeeded; a failure of either step is reported below in the same way.
    if (rc == 0) rc = c.getSingleRowIntResult(count);
    // No text goes back from here: the failure is written to the log.
    if (rc != 0) return simpleConnectionFailed("CertificateInterfaceDB::countActiveCertificates", c, rc, nullptr);
    return rc;
}
