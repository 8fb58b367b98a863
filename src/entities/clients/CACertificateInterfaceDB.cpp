// CA certificate records (rows of App_CACerts): lookup, create, update,
// remove, insert-or-update and lists, each in the one operation frame. Texts
// placed in quoted literals are quoted; they are logged only as markers.
#include "entities/clients/CACertificateInterfaceDB.h"

#include "db/layer/DBcodes.h"
#include "entities/clients/CertificateRows.h"
#include "foundation/OperationFrame.h"
#include "foundation/SqlSafe.h"
#include "foundation/StringConstants.h"
#include "foundation/StringTransform.h"
#include "foundation/TableWrapper.h"

#include "Db/Tbl/App_CACerts.h"

namespace {

using CACerts = TableWrapper<App_CACerts, App_CACerts_t>;

// Shared by the operations that take a whole record: two longs, then two strings. Callers must
// pass marker(...) for the last two, since passing the texts themselves would write them to the
// log.
const char* const kEntry = "called with parameters id [%ld], certId[%ld], cert[%s], key[%s]";

// What a log line shows for a certificate or key text.
const char* marker(const std::string& text) { return text.empty() ? "empty" : "..."; }

// Assigns all four fields, because the list reads each row into one reused record; a field left
// out here would keep the value of the row before.
void fromRow(const App_CACerts_t& r, _AppCACertificateInfo& info) {
    info.id = r.id;
    info.certId = r.certId;
    // The text columns are pointers that may be null, and building a std::string from a null
    // pointer is undefined, so null becomes an empty text.
    info.cert = r.cert ? r.cert : "";
    info.key = r.certKey ? r.certKey : "";
}

// The first-set-field filter of lookup and setCACertificateInfo.
void selectById(CACerts& t, const _AppCACertificateInfo& info) {
    // id wins over certId: with id 5 and certId 9 the condition is "id = 5" and certId plays no
    // part.
    if (info.id != 0)
        t.setWhere("id = %ld", info.id);
    else if (info.certId != 0)
        t.setWhere("certId = %ld", info.certId);
}

}  // namespace

CACertificateInterfaceDB::CACertificateInterfaceDB() {}

CACertificateInterfaceDB::~CACertificateInterfaceDB() {}

int CACertificateInterfaceDB::lookup(_AppCACertificateInfo& info, std::string& err, void* tran) {
    OperationFrame f("CACertificateInterfaceDB::lookup", tran, err, FrameOptions().level(7).success(nullptr));
    if (int rc = f.begin()) return rc;
    f.enter(kEntry, info.id, info.certId, marker(info.cert), marker(info.key));
    CACerts t(f.name(), f.tran());
    // info is both filter and result: id and certId select the row here, and fromRow overwrites
    // them only when a row arrives, so after 100 the caller's record is unchanged.
    selectById(t, info);
    int rc = f.fetchOnce(t, [&](const App_CACerts_t& r) { fromRow(r, info); });
    if (rc == 100) err = t.getErrorString();
    if (rc != 0) return rc;
    rc = f.commit();
    f.trace("Completed successfully. id [%ld], certId[%ld], cert[%s], key[%s]", info.id, info.certId,
            marker(info.cert), marker(info.key));
    return rc;
}

int CACertificateInterfaceDB::create(_AppCACertificateInfo& info, std::string& err, void* tran) {
    return OperationFrame::run("CACertificateInterfaceDB::create", tran, err, FrameOptions().writes().level(2).success(nullptr),
                               [&](OperationFrame& f) -> int {
        f.enter(kEntry, info.id, info.certId, marker(info.cert), marker(info.key));
        if (int rc = f.begin()) return rc;
        CACerts t(f.name(), f.tran());
        App_CACerts_t* r = t.getDataPtr();
        // The caller's id is not used: the row goes in with id 0, and the id it received is copied
        // back after the insert.
        r->id = 0;
        r->certId = static_cast<int>(info.certId);
        setHeapText(r->cert, info.cert);
        setHeapText(r->certKey, info.key);
        int rc = t.rowInsert(true, &err);
        if (rc != 0) return rc;
        // Written before the commit, so info.id is already changed if the commit then fails;
        // callers must go by the return code.
        info.id = r->id;
        rc = f.commit();
        f.trace("Completed successfully. certId [%ld]", info.certId);
        return rc;
    });
}

int CACertificateInterfaceDB::update(_AppCACertificateInfo& info, std::string& err, void* tran) {
    return OperationFrame::run("CACertificateInterfaceDB::update", tran, err, FrameOptions().writes().level(2).success(kCompletedNoPeriod),
                               [&](OperationFrame& f) -> int {
        f.enter(kEntry, info.id, info.certId, marker(info.cert), marker(info.key));
        if (int rc = f.begin()) return rc;
        CACerts t(f.name(), f.tran());
        t.setWhere("id = %ld ", info.id);
        // All three columns are replaced, so an empty text in info clears the stored one. The
        // sqlText temporaries live until the end of this statement, which keeps their c_str
        // pointers valid during the call.
        int rc = t.rowUpdate("cert = '%s', certId = '%ld', certKey = '%s'", krdb::sqlText(info.cert).c_str(), info.certId,
                             krdb::sqlText(info.key).c_str());
        if (rc != 0) {
            err = t.getErrorString();
            return rc;
        }
        return f.end(0);
    });
}

int CACertificateInterfaceDB::remove(unsigned long certId, std::string& err, void* tran) {
    return OperationFrame::run("CACertificateInterfaceDB::remove", tran, err, FrameOptions().writes().level(2).success(nullptr),
                               [&](OperationFrame& f) -> int {
        f.enter("called with certId [%lu]", certId);
        // The frame is not begun here because removeCertificateRows does it.
        return removeCertificateRows<CACerts>(f, certId, err);
    });
}

int CACertificateInterfaceDB::setCACertificateInfo(const _AppCACertificateInfo& info, std::string& err, void* tran) {
    return OperationFrame::run("CACertificateInterfaceDB::setCACertificateInfo", tran, err,
                         FrameOptions().writes().level(2).success(nullptr),
                               [&](OperationFrame& f) -> int {
        f.enter(kEntry, info.id, info.certId, marker(info.cert), marker(info.key));
        if (int rc = f.begin()) return rc;
        CACerts t(f.name(), f.tran());
        selectById(t, info);
        bool found = false;
        // The callback only notes that a row exists. Code 100 means none and leads to the insert;
        // other failures end the operation.
        int rc = f.fetchOnce(t, [&](const App_CACerts_t&) { found = true; });
        if (rc != 0 && rc != 100) return rc;
        App_CACerts_t* r = t.getDataPtr();
        // A row that was found keeps its id in the buffer for the update below. With id 7 given
        // but no such row, the id becomes 0 and the record goes in under a new id, which the const
        // info cannot report back.
        if (!found) r->id = 0;
        // Tested before the buffer is changed: without an id, a match by certId is refused rather
        // than overwritten.
        if (info.id == 0 && found) {
            err = "Error, certificate already exists";
            f.error("ErrorString - %s", err.c_str());
            return DB_DUPLICATE_KEY;
        }
        r->certId = static_cast<int>(info.certId);
        setHeapText(r->cert, info.cert);
        setHeapText(r->certKey, info.key);
        if (found) {
            // This form takes no format text: it writes from the row buffer filled above, unlike
            // update(), which names its columns.
            rc = t.getTable()->rowUpdate();
        } else {
            rc = t.rowInsert(true, nullptr);
            // A duplicate reported by the insert is not returned at once; the same buffer is tried
            // as an update, and the code of that update decides the result.
            if (rc == DB_DUPLICATE_KEY || rc == DB_DUPLICATE_UNIQUE) rc = t.getTable()->rowUpdate();
        }
        if (rc != 0) return rc;
        rc = f.commit();
        f.traceAt(5, "completed successfully");
        return rc;
    });
}

int CACertificateInterfaceDB::getCACertificateInfoList(const _AppCACertificateInfo& filter,
                                                       std::vector<_AppCACertificateInfo>& out, std::string& err,
                                                       void* tran) {
    OperationFrame f("CACertificateInterfaceDB::getCACertificateInfoList", tran, err,
                     FrameOptions().level(2).success(nullptr));
    f.enter(kEntry, filter.id, filter.certId, marker(filter.cert), marker(filter.key));
    if (int rc = f.begin()) return rc;
    CACerts t(f.name(), f.tran());
    // Only the first set field counts; the fields are not combined. A filter with certId 9 and a
    // certificate text selects by "certId = 9" alone.
    if (filter.id != 0)
        t.setWhere("id = %ld", filter.id);
    else if (filter.certId != 0)
        t.setWhere("certId = %ld", filter.certId);
    else if (!filter.cert.empty())
        t.setWhere("cert = '%s'", krdb::sqlText(filter.cert).c_str());
    else if (!filter.key.empty())
        t.setWhere("certKey = '%s'", krdb::sqlText(filter.key).c_str());
    else
        t.setWhere("id > 0");
    // Rows are added behind whatever out already holds, and those read before a failure stay in
    // it. A read that finds nothing still ends with 0, so callers must look at out, not at the
    // code.
    int rc = appendCertificateRows(f, t, out, fromRow);
    if (rc != 0) return rc;
    rc = f.commit();
    f.traceAt(5, "completed successfully");
    return rc;
}
