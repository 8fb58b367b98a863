// Directory-service providers (domains) known to the Orvane.
#pragma once
#include "foundation/KRDBBinding.h"

#define UMDSProviders_COLUMNS(COL)                                                                        \
    COL(id, i) COL(domainName, s511) COL(hostName, s8001) COL(description, s6145) COL(login, s511)         \
    COL(password, s801, secret) COL(trustedHostUser, s511) COL(trustedHostPW, s801, secret) COL(flags, i) COL(enabled, i)  \
    COL(serviceType, i) COL(modified, x) COL(dnsRoot, s511) COL(dnsRootStatus, i) COL(useSecureLdap, i)    \
    COL(origOVId, i) COL(GUID, s65) COL(port, i) COL(resourceId, i) COL(checkTime, x) COL(ownerId, i)      \
    COL(ownerCompany, i)
#define UMDSProviders_KEYS(K) K("id")
#define UMDSProviders_FKEYS(F)

KRDB_TABLE(UMDSProviders, "UMDSProviders", "1.37.2.7", "id", "id")
