// Stands in for the application library's global-parameter reader (see the header).
#include "app/KRGlobalParam.h"

#include "db/DBcodes.h"
#include "db/DBtran.h"
#include "foundation/SqlSafe.h"

#include "Db/Tbl/QVGlobalParam.h"

#include <cstdlib>

int KRGlobalParam::getProperty(const std::string& name, std::string& value, void* tran) {
    value.clear();
    const std::string quoted = krdb::sqlText(name);
    QVGlobalParam param(static_cast<DBtran*>(tran));
    param.setWhere("name = N'%s' AND modified = 0", quoted.c_str());
    int rc = getOneRow(&param, false, -1, 0);
    if (rc != DB_SUCCESS && rc != DB_MULTIPLE_ROWS) return rc;
    const char* text = param.getDataPtr()->value;
    value = text ? text : "";
    return 0;
}

int KRGlobalParam::getGlobalConfigurationForWBA(std::string& text, void* tran) {
    int rc = getProperty(kWbaConfiguration, text, tran);
    return rc == DB_NO_DATA ? 0 : rc;
}

bool KRGlobalParam::isSubclientLocalContentAllowed(void* tran) {
    std::string value;
    if (getProperty(kAllowLocalContent, value, tran) != 0) return false;
    return std::strtol(value.c_str(), nullptr, 10) != 0;
}
