// Certificate and key texts of certificate authorities, joined to their
// certificate rows in App_ClientCerts by certId. Both texts are secret: the
// access templates' traces and failure lines show them masked.
#pragma once
#include "foundation/KRDBBinding.h"

#define App_CACerts_COLUMNS(COL) COL(id, i) COL(certId, i) COL(cert, s, secret) COL(certKey, s, secret)
#define App_CACerts_KEYS(K) K("id")
#define App_CACerts_FKEYS(F)

KRDB_TABLE(App_CACerts, "App_CACerts", "", "id", "id")
