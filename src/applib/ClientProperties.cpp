// Reads a client's current client properties for the client-property stand-in.
#include "applib/ClientProperties.h"
#include "foundation/AppConstants.h"
#include "applib/PropertiesList.h"
#include "foundation/CurrentPropertyRows.h"
#include "util/Format.h"

#include "Db/Cursor/AppGetClientCompany.h"
#include "Db/Proc/AppInsertClientProp.h"
#include "Db/Tbl/APP_ClientProp.h"
#include "db/layer/DBcodes.h"
#include "db/layer/DBtable.h"

#include <cstdlib>
#include <ctime>
#include <vector>

// Reads and changes the property rows of the client named by m_clientId, where modified = 0 marks
// the current row. readCurrent runs the select and turns a missing row into success with found
// false; the flag, release and plan readers interpret the text it returns. getVersionInfo has its
// own select, so there a missing row comes back as a code. setTessarBuild writes through
// AppInsertClientProp and leaves its error text in m_lastError for getErrorString, while
// removeProperties hands its text to the caller.
int ClientProperties::getVersionInfo(std::string& version, void* tran) {
    APP_ClientProp props(static_cast<DBtran*>(tran));
    props.setWhere("componentNameId = %lu AND attrName = '%s' AND modified = 0", m_clientId, kVersionProperty);
    int rc = getOneRow(&props, false, -1, 0);
    if (rc != 0 && rc != DB_MULTIPLE_ROWS) return rc;
    version = props.getDataPtr()->attrVal;
    return 0;
}

int ClientProperties::readCurrent(const char* name, std::string& value, bool& found, void* tran) {
    value.clear();
    found = false;
    APP_ClientProp props(static_cast<DBtran*>(tran));
    props.setWhere("componentNameId = %lu AND attrName = '%s' AND modified = 0", m_clientId, name);
    int rc = getOneRow(&props, false, -1, 0);
    // No row is a normal answer: value and found were reset above, so the caller sees 0, an empty
    // text and false.
    if (rc == 100) return 0;
    if (rc != 0 && rc != DB_MULTIPLE_ROWS) return rc;
    const char* text = props.getDataPtr()->attrVal;
    // A null column becomes an empty text with found still true, which keeps a property stored
    // without a value distinct from an absent one.
    value = text ? text : "";
    found = true;
    return 0;
}

int ClientProperties::readFlag(const char* name, bool& on, void* tran) {
    std::string value;
    bool found = false;
    int rc = readCurrent(name, value, found, tran);
    // found needs no check, since an absent property leaves value empty and that is not "1". The
    // match is exact: "01" or "true" reads as off. On failure the caller's value stays.
    if (rc == 0) on = value == "1";
    return rc;
}

int ClientProperties::getPreviousReleaseId(unsigned long& releaseId, void* tran) {
    std::string value;
    bool found = false;
    int rc = readCurrent(kPreviousReleaseProperty, value, found, tran);
    // An absent property gives an empty text, which strtoul turns into 0, so releaseId is
    // overwritten on every successful read.
    if (rc == 0) releaseId = std::strtoul(value.c_str(), nullptr, 10);
    return rc;
}

int ClientProperties::getUseIndexingV2(bool& on, void* tran) { return readFlag(kIndexingV2Property, on, tran); }

int ClientProperties::isSharePointFarmClient(bool& on, void* tran) {
    return readFlag(kSharePointFarmProperty, on, tran);
}

int ClientProperties::getClientEncryption(bool& on, void* tran) { return readFlag(kEncryptionProperty, on, tran); }

int ClientProperties::isExhcangeQuorrelClient(bool& on, void* tran) {
    return readFlag(kExchangeQuorrelProperty, on, tran);
}

int ClientProperties::isVirtualClient(bool& on, void* tran) {
    std::string value;
    // The caller's flag is passed as found: having the property at all makes the client virtual,
    // whatever its text. readCurrent sets it to false first, so a failed read also leaves false,
    // unlike readFlag.
    int rc = readCurrent(kPhysicalNodeProperty, value, on, tran);
    return rc;
}

int ClientProperties::getIgnoreOrvaneOperationRules(bool& flag, void* tran) {
    std::string value;
    bool found = false;
    int rc = readCurrent(KR_PROP_IGNORE_ORVANE_OP_RULES.c_str(), value, found, tran);
    if (rc == 0) flag = found && value == "1";
    return rc;
}

int ClientProperties::setTessarBuild(const std::string& buildName, void* tran) {
    // Property type of a plain text value.
    const int kTextType = 10;
    AppInsertClientProp write(static_cast<DBtran*>(tran));
    write.setValues(static_cast<int>(m_clientId), 1, static_cast<int>(time(nullptr)), kBuildProperty, kTextType,
                    buildName.c_str());
    int rc = getOneRow(&write, false, -1, 0);
    // Extra result rows do not count as failure; the fetched row carries the outcome checked
    // below.
    if (rc == DB_MULTIPLE_ROWS) rc = 0;
    if (rc != 0) {
        m_lastError = write.getErrorStr(rc);
        return rc;
    }
    const AppInsertClientProp_t* r = write.getDataPtr();
    // The call can succeed at the database layer and still be refused by the write itself, so
    // errCode in the result row is checked separately and its text kept.
    if (r->errCode != 0) {
        m_lastError = r->errString;
        return r->errCode;
    }
    return 0;
}

std::string ClientProperties::getErrorString(int code) const {
    if (code == 0) return "";
    // With no text kept, code 5 gives "Database error 5".
    return m_lastError.empty() ? "Database error " + std::to_string(code) : m_lastError;
}

int ClientProperties::isRacPseudoClient(bool& on, void* tran) { return readFlag(kRacPseudoClientProperty, on, tran); }

int ClientProperties::getAssociatedCompanyId(long& companyId, void* tran) {
    AppGetClientCompany company(static_cast<DBtran*>(tran));
    company.setValues(static_cast<int>(m_clientId));
    int rc = getOneRow(&company, false, -1, 0);
    // Success without touching companyId, so a preset such as -1 tells the caller that there is no
    // company.
    if (rc == DB_NO_DATA) return 0;
    if (rc != 0 && rc != DB_MULTIPLE_ROWS) return rc;
    companyId = company.getDataPtr()->companyId;
    return 0;
}

int ClientProperties::getPlanID(int& planId, void* tran) {
    std::string value;
    bool found = false;
    int rc = readCurrent(kPlanProperty, value, found, tran);
    // Written only when the property exists, so a preset survives its absence; "12" gives 12, and
    // text that does not start with a number gives 0.
    if (rc == 0 && found) planId = std::atoi(value.c_str());
    return rc;
}

int ClientProperties::removeProperties(const PropertiesList& properties, void* tran, std::string* err) {
    std::vector<std::string> names;
    for (const ApplProperty& p : properties.properties()) names.push_back(p.getName());
    // The caller's transaction as passed: this object neither starts nor ends one.
    std::string text;
    OperationFrame f("ClientProperties::removeProperties", tran, text, FrameOptions().noGuard().success(nullptr));
    // The filter confines the work to this client's rows, and the names choose among them.
    int rc = endCurrentRowsByName<APP_ClientProp, APP_ClientProp_t>(
        f, platform::format("componentNameId = %lu", m_clientId), names, true, false, false, nullptr, 0);
    // err may be null, and on success its old content is left as it was.
    if (rc != 0 && err) *err = text;
    return rc;
}
