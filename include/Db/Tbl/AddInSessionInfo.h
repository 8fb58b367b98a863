// Sessions of the mailbox add-in. No key: one GUID may be recorded twice.
#pragma once
#include "foundation/KRDBBinding.h"

#define AddInSessionInfo_COLUMNS(COL) COL(guid, s129) COL(mailboxPath, s) COL(source, i) COL(createtime, t)
#define AddInSessionInfo_KEYS(K)
#define AddInSessionInfo_FKEYS(F)

KRDB_TABLE(AddInSessionInfo, "AddInSessionInfo", "1.2.294.2", "", "")
