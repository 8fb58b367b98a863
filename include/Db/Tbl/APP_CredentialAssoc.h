// Links between one credential record and one entity (entity type and id).
// An entity keeps the association id (assocId, assigned by the database on
// insert); the same entity may hold several associations.
#pragma once
#include "foundation/KRDBBinding.h"

#define APP_CredentialAssoc_COLUMNS(COL) \
    COL(assocId, i) COL(credentialId, i) COL(entityType, i) COL(entityId, i) COL(CredAssocGUID, s65)
#define APP_CredentialAssoc_KEYS(K) K("assocId")
#define APP_CredentialAssoc_FKEYS(F) F("APP_Credentials", "credentialId", "credentialId")

KRDB_TABLE(APP_CredentialAssoc, "APP_CredentialAssoc", "1.1.2.3", "assocId", "assocId")
