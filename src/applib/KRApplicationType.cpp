// Reads a client's agent rows for the agent-type stand-in.
#include "applib/KRApplicationType.h"

#include "Db/Tbl/APP_WLAName.h"
#include "Db/Tbl/APP_WLAProp.h"
#include "Db/Tbl/APP_wLAType.h"
#include "foundation/AppConstants.h"
#include "foundation/SqlSafe.h"
#include "db/layer/DBcodes.h"
#include "db/layer/DBtable.h"

int KRApplicationType::isPseudoAppTypeConfigured(bool& configured, void* tran) {
    APP_WLAName agents(static_cast<DBtran*>(tran));
    // The mask tests one bit and ignores the others: status 5 (5 & 2 = 0) counts as live, status 3
    // (3 & 2 = 2) does not.
    agents.setWhere("clientId = %lu AND appTypeId = %lu AND (status & %d) = 0", m_clientId, m_appType, kDeletedBit);
    int code = 0;
    int count = agents.getRowsInTable(&code, true);
    // A negative count signals failure, and the reason is then in `code`; `configured` stays
    // untouched.
    if (count < 0) return code;
    configured = count > 0;
    return 0;
}

int KRApplicationType::readCurrentProperty(const char* name, std::string& value, bool& found, void* tran) const {
    value.clear();
    found = false;
    APP_WLAProp props(static_cast<DBtran*>(tran));
    // The properties hang on the agent row's id, which this object does not hold, so the subquery
    // finds it from client and type. IN allows for several such rows, and DB_MULTIPLE_ROWS is
    // accepted below for the same reason.
    props.setWhere("componentNameId IN (SELECT id FROM APP_WLAName WHERE clientId = %lu AND appTypeId = %lu) AND "
                   "attrName = N'%s' AND modified = 0",
                   m_clientId, m_appType, krdb::sqlText(name).c_str());
    int rc = getOneRow(&props, false, -1, 0);
    // Absence is success with `found` still false, which lets callers tell it from a stored empty
    // text.
    if (rc == DB_NO_DATA) return 0;
    if (rc != 0 && rc != DB_MULTIPLE_ROWS) return rc;
    const char* text = props.getDataPtr()->attrVal;
    value = text ? text : "";
    found = true;
    return 0;
}

int KRApplicationType::getIgnoreOrvaneOperationRules(bool& flag, void* tran) {
    std::string value;
    bool found = false;
    int rc = readCurrentProperty(KR_PROP_IGNORE_ORVANE_OP_RULES.c_str(), value, found, tran);
    // `flag` is assigned only after a successful read; an absent property gives false through
    // `found`.
    if (rc == 0) flag = found && value == "1";
    return rc;
}

int KRApplicationType::getAppTypeName(std::string& name, void* tran) const {
    APP_wLAType row(static_cast<DBtran*>(tran));
    row.setWhere("type = %lu", m_appType);
    int rc = getOneRow(&row, false, -1, 0);
    if (rc == 0) name = row.getDataPtr()->name;
    return rc;
}
