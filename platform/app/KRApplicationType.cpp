// Reads a client's agent rows for the agent-type stand-in.
#include "app/KRApplicationType.h"

#include "Db/Tbl/APP_WLAName.h"
#include "db/DBcodes.h"
#include "db/DBtable.h"

int KRApplicationType::isPseudoAppTypeConfigured(bool& configured, void* tran) {
    APP_WLAName agents(static_cast<DBtran*>(tran));
    agents.setWhere("clientId = %lu AND appTypeId = %lu AND (status & %d) = 0", m_clientId, m_appType, kDeletedBit);
    int code = 0;
    int count = agents.getRowsInTable(&code, true);
    if (count < 0) return code;
    configured = count > 0;
    return 0;
}
