// The credential behind a credential association (association id, a
// credential id or 0): user name, password as stored (secret), the
// credential-information XML, flags and record type. One row, or none when
// the association does not exist or does not link the credential id given.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppGetAssocToCMCredentials_COLUMNS(COL)                                                  \
    COL(o_userName, s) COL(o_password, s, secret) COL(o_credentialInfoXml, s) COL(o_flags, i)    \
    COL(o_recordType, i)

KRDB_PROCEDURE(AppGetAssocToCMCredentials, "AppGetAssocToCMCredentials", "00d:0000000000000000", "ii")
