// The backup-set mark of the database helper stand-in (see the header).
#include "applib/KRSimDb.h"

#include "applib/ApplicationId.h"
#include "applib/BackupSet.h"

int KRSimDb::setHiddenBackupset(ApplicationId*& appId, DBtran* tran) {
    if (!appId) return 100;
    BackupSet backupSet(static_cast<unsigned long>(appId->getAppIdInfo().backupSetId));
    backupSet.lookup(tran);  // only to remember tran: the bit is set relative to the stored status
    backupSet.setHidden();
    return backupSet.update();
}
