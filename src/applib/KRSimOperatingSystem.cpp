/*
 * Decides whether an operating system is NAS or Unix by loading its row by id and comparing the
 * Type text; both checks clear their answer first, so a failed read leaves the flag false.
 */
#include "KRSimOperatingSystem.h"

#include "Db/Tbl/simOperatingSystem.h"

#include <strings.h>

int KRSimOperatingSystem::IsNAS(unsigned long osId, bool& isNAS) {
    isNAS = false;
    SimOperatingSystem os(nullptr);
    os.setWhere("id = %lu", osId);
    int rc = getOneRow(&os, false, -1, 0);
    if (rc != 0) return rc;
    isNAS = strcasecmp(os.getDataPtr()->Type, "NAS") == 0;
    return 0;
}

int KRSimOperatingSystem::IsUnix(unsigned long osId, bool& isUnix) {
    isUnix = false;
    SimOperatingSystem os(static_cast<DBtran*>(m_tran));
    os.setWhere("id = %lu", osId);
    int rc = getOneRow(&os, false, -1, 0);
    if (rc != 0) return rc;
    isUnix = strcasecmp(os.getDataPtr()->Type, "Unix") == 0;
    return 0;
}
