// Certificates of clients and of the authorities that issue them: each row
// names its issuer by certId (authority) and carries its times and status.
#pragma once
#include "foundation/KRDBBinding.h"

#define App_ClientCerts_COLUMNS(COL)                                                                     \
    COL(certId, i) COL(clientId, i) COL(authority, i) COL(created, x) COL(expiration, x) COL(status, i)   \
    COL(origOVId, i)
#define App_ClientCerts_KEYS(K) K("certId")
#define App_ClientCerts_FKEYS(F)

KRDB_TABLE(App_ClientCerts, "App_ClientCerts", "", "certId", "certId")
