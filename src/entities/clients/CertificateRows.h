// What the client-certificate and CA-certificate records do alike, for any
// certificate table binding W (a TableWrapper of App_ClientCerts or
// App_CACerts): removal by certificate id and reading a list. Both run inside
// the caller's operation frame, after its entry trace.
#pragma once
#include "db/layer/DBcodes.h"
#include "foundation/OperationFrame.h"

#include <string>
#include <vector>

// Begins the frame and removes the rows of certId, then commits. 100 for
// certId 0 (nothing is removed); a failed delete returns its code with the
// binding's error text in err.
template <class W>
int removeCertificateRows(OperationFrame& f, unsigned long certId, std::string& err) {
    if (int rc = f.begin()) return rc;
    if (certId == 0) return DB_NO_DATA;
    W t(f.name(), f.tran());
    t.setWhere("certId = %ld", static_cast<long>(certId));
    int rc = t.rowDelete(nullptr);
    if (rc != 0) {
        err = t.getErrorString();
        return rc;
    }
    rc = f.commit();
    f.trace("Certificate info deleted");
    return rc;
}

// Appends every row t selects to out, each converted by fromRow(row, info);
// the code of the read (0 when it ran to its end).
template <class W, class Info, class FromRow>
int appendCertificateRows(OperationFrame& f, W& t, std::vector<Info>& out, FromRow fromRow) {
    Info working;
    return f.fetchAll(t, [&](const auto& r) {
        fromRow(r, working);
        out.push_back(working);
    });
}
