// Stands in for the application library's global-parameter reader (see the header).
#include "applib/KRGlobalParam.h"

#include "db/layer/DBcodes.h"
#include "db/layer/DBtran.h"
#include "foundation/SqlSafe.h"

#include "Db/Tbl/QVGlobalParam.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

KRGlobalParam::Read::Read(const std::string& name, void* tran) {
    auto* param = new QVGlobalParam(static_cast<DBtran*>(tran));
    m_param.reset(param);
    // The name passes through sqlText because it is placed inside a quoted SQL literal. The
    // condition is set here, not in value, so the binding is complete as soon as the object
    // exists.
    param->setWhere("name = N'%s' AND modified = 0", krdb::sqlText(name).c_str());
}

// Defined here because the header only forward-declares DBtable, and unique_ptr needs the complete
// type to delete it.
KRGlobalParam::Read::~Read() = default;

DBtable* KRGlobalParam::Read::binding() { return m_param.get(); }

int KRGlobalParam::Read::value(std::string& out) {
    out.clear();
    // The downcast holds because the constructor stores nothing but a QVGlobalParam in m_param.
    auto* param = static_cast<QVGlobalParam*>(m_param.get());
    int rc = getOneRow(param, false, -1, 0);
    if (rc != DB_SUCCESS && rc != DB_MULTIPLE_ROWS) return rc;
    const char* text = param->getDataPtr()->value;
    out = text ? text : "";
    return 0;
}

int KRGlobalParam::getProperty(const std::string& name, std::string& value, void* tran) {
    return Read(name, tran).value(value);
}

int KRGlobalParam::getGlobalConfigurationForWBA(std::string& text, void* tran) {
    int rc = getProperty(kWbaConfiguration, text, tran);
    // A parameter that is not set is no error here; text is already empty because value clears it
    // before reading.
    return rc == DB_NO_DATA ? 0 : rc;
}

bool KRGlobalParam::isSubclientLocalContentAllowed(void* tran) {
    std::string value;
    if (getProperty(kAllowLocalContent, value, tran) != 0) return false;
    // Text without a leading number parses as 0 and so answers no.
    return std::strtol(value.c_str(), nullptr, 10) != 0;
}

int KRGlobalParam::get(const std::string& name, int& value, void* tran) {
    std::string text;
    int rc = getProperty(name, text, tran);
    if (rc == DB_NO_DATA) return kAbsent;
    if (rc != 0) return rc;
    char* end = nullptr;
    // strtol sets errno on overflow but does not reset it, so an old ERANGE would reject a good
    // value.
    errno = 0;
    const long n = std::strtol(text.c_str(), &end, 10);
    while (*end == ' ' || *end == '\t') ++end;
    // "42 " passes because the loop moves end to the terminator; "12x" stops at x, empty text
    // never moves end, and 3000000000 exceeds INT_MAX, so these three give kNotANumber.
    if (end == text.c_str() || *end != '\0' || errno == ERANGE || n < INT_MIN || n > INT_MAX) return kNotANumber;
    value = static_cast<int>(n);
    return 0;
}
