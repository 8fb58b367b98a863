// Resolves application-id texts for the application-id stand-in.
#include "app/ApplicationId.h"

#include "app/AppConstants.h"
#include "app/KRApplicationType.h"
#include "app/Win2KFsSubclientConfiguration.h"
#include "db/DBcodes.h"
#include "db/DBtable.h"

#include "Db/Tbl/APP_Application.h"

#include <cstdlib>

ApplicationId::ApplicationId(const std::string& appIdText) {
    const size_t at = appIdText.find(KR_STRING_APPLICATIONID_DELIMITER);
    if (at == std::string::npos) return;
    const char* digits = appIdText.c_str() + at + KR_STRING_APPLICATIONID_DELIMITER.size();
    char* end = nullptr;
    unsigned long id = std::strtoul(digits, &end, 10);
    if (end != digits && *end == '\0') m_id = id;
}

ApplicationId::~ApplicationId() = default;

int ApplicationId::getApplicationId(void* tran) {
    m_resolved = false;
    if (m_id == 0) return DB_NO_DATA;
    APP_Application row(static_cast<DBtran*>(tran));
    row.setWhere("id = %lu", m_id);
    int rc = getOneRow(&row, false, -1, 0);
    if (rc != DB_SUCCESS) return rc;
    const APP_Application_t* r = row.getDataPtr();
    m_type.reset(new KRApplicationType(static_cast<unsigned long>(r->clientId),
                                       static_cast<unsigned long>(r->appTypeId)));
    m_resolved = true;
    return 0;
}

KRApplicationType* ApplicationId::getApplicationType(void*) { return m_resolved ? m_type.get() : nullptr; }

SubclientConf* ApplicationId::getSubclient(void*) {
    if (!m_resolved) return nullptr;
    if (!m_subclient) m_subclient.reset(new Win2KFsSubclientConfiguration(m_id));
    return m_subclient.get();
}

int ApplicationId::getAppId(unsigned long& appId, void* tran) {
    appId = 0;
    APP_Application row(static_cast<DBtran*>(tran));
    row.setWhere("id = %lu", m_id);
    int code = 0;
    const int n = row.getRowsInTable(&code, false);
    if (code != DB_SUCCESS) return code;
    if (n <= 0) return DB_NO_DATA;
    appId = m_id;
    return 0;
}
