// Stands in for the application library's global-parameter reader (see the header).
#include "applib/KRGlobalParam.h"

#include "db/layer/DBcodes.h"
#include "db/layer/DBtran.h"
#include "foundation/SqlSafe.h"

#include "Db/Tbl/QVGlobalParam.h"

#include <cerrno>
#include <climits>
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

int KRGlobalParam::get(const std::string& name, int& value, void* tran) {
    std::string text;
    int rc = getProperty(name, text, tran);
    if (rc == DB_NO_DATA) return kAbsent;
    if (rc != 0) return rc;
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(text.c_str(), &end, 10);
    while (*end == ' ' || *end == '\t') ++end;
    if (end == text.c_str() || *end != '\0' || errno == ERANGE || n < INT_MIN || n > INT_MAX) return kNotANumber;
    value = static_cast<int>(n);
    return 0;
}
