// Stands in for the application library's global-parameter reader (see the header).
#include "app/KRGlobalParam.h"

#include "db/DBcodes.h"
#include "db/DBtran.h"

#include "Db/Tbl/QVGlobalParam.h"

int KRGlobalParam::getGlobalConfigurationForWBA(std::string& text, void* tran) {
    text.clear();
    QVGlobalParam param(static_cast<DBtran*>(tran));
    param.setWhere("name = N'%s' AND modified = 0", "WBA Configuration Parameters");
    int rc = getOneRow(&param, false, -1, 0);
    if (rc == DB_NO_DATA) return 0;
    if (rc != DB_SUCCESS && rc != DB_MULTIPLE_ROWS) return rc;
    const char* value = param.getDataPtr()->value;
    text = value ? value : "";
    return 0;
}
