// Resolves application-id texts and creates application-id records for the
// application-id stand-in.
#include "applib/ApplicationId.h"
#include "foundation/ResultCodes.h"

#include "foundation/AppConstants.h"
#include "applib/BackupSet.h"
#include "applib/KRClient.h"
#include "applib/KRApplicationType.h"
#include "applib/MsSqlInstance.h"
#include "applib/MsSqlSubclient.h"
#include "applib/Win2KFsSubclientConfiguration.h"
#include "db/layer/DBcodes.h"
#include "db/layer/DBtable.h"
#include "entities/appids/AppIdInterfaceDB.h"

#include "Db/Tbl/APP_Application.h"

#include <cstdlib>

namespace {
// The resolution's answer when the whole chain exists already.
}  // namespace

// Keeps an application-id record together with its row id and turns them into a known row, either
// by reading the row, by resolving the record's names or by creating what is missing. Each of
// these paths ends in resolved(), which drops the old helper objects and lets the getters answer;
// before that they return null. The getters build their object on first use and keep ownership of
// it. Loading another record with setAppIdInfo closes the getters again until the next lookup or
// creation succeeds.
ApplicationId::ApplicationId() = default;

ApplicationId::ApplicationId(const std::string& appIdText) {
    const size_t at = appIdText.find(KR_STRING_APPLICATIONID_DELIMITER);
    if (at == std::string::npos) return;
    const char* digits = appIdText.c_str() + at + KR_STRING_APPLICATIONID_DELIMITER.size();
    char* end = nullptr;
    unsigned long id = std::strtoul(digits, &end, 10);
    // The id is taken only when digits run to the end of the text: "12" after the delimiter gives
    // 12, while "12x" or nothing leaves m_id at 0, which getApplicationId answers with DB_NO_DATA.
    if (end != digits && *end == '\0') m_id = id;
}

ApplicationId::ApplicationId(int orvaneId, unsigned long appId) : m_id(appId) {
    m_info.orvaneId = static_cast<uint64_t>(orvaneId);
}

ApplicationId::~ApplicationId() = default;

// The type object is built at once from the two ids, while the other four are just reset and come
// back on first use. Pointers handed out earlier are invalid after this call.
void ApplicationId::resolved() {
    m_type.reset(new KRApplicationType(static_cast<unsigned long>(m_info.clientId),
                                       static_cast<unsigned long>(m_info.appTypeId)));
    m_instance.reset();
    m_subclient.reset();
    m_client.reset();
    m_backupSet.reset();
    m_resolved = true;
}

int ApplicationId::getApplicationId(void* tran) {
    // Cleared first, so after a failed lookup the getters return null instead of objects of the
    // earlier row.
    m_resolved = false;
    if (m_id == 0 && m_info.clientId != 0) {
        // A record loaded by names: resolved as the resolution finds it.
        AppIdInfo info = m_info;
        // The resolution works on a copy, so a failure leaves m_info as it was loaded and the
        // lookup can be tried again.
        info.setAccessMode();
        AppIdInterfaceDB resolution;
        m_err.clear();
        unsigned int rc = resolution.getApplicationId(info, m_err, tran);
        m_lastError = static_cast<int>(rc);
        if (rc != 0) return static_cast<int>(rc);
        m_info = info;
        m_id = static_cast<unsigned long>(m_info.appId);
        resolved();
        return 0;
    }
    if (m_id == 0) return DB_NO_DATA;
    APP_Application row(static_cast<DBtran*>(tran));
    row.setWhere("id = %lu", m_id);
    int rc = getOneRow(&row, false, -1, 0);
    if (rc != DB_SUCCESS) return rc;
    const APP_Application_t* r = row.getDataPtr();
    // The row's id is also its subclient id, so both fields get m_id. Fields not assigned here,
    // such as orvaneId, keep their earlier value.
    m_info.appId = m_info.subclientId = m_id;
    m_info.clientId = static_cast<uint64_t>(r->clientId);
    m_info.appTypeId = static_cast<uint64_t>(r->appTypeId);
    m_info.instanceId = static_cast<uint64_t>(r->instance);
    m_info.backupSetId = static_cast<uint64_t>(r->backupSet);
    m_info.dataArchGrpId = static_cast<uint64_t>(r->dataArchGrpID);
    m_info.logArchGrpId = static_cast<uint64_t>(r->logArchGrpID);
    resolved();
    return 0;
}

// The record's appId decides how getApplicationId works later: 0 with a client set goes by names,
// any other value reads the row with that id.
int ApplicationId::setAppIdInfo(const AppIdInfo& info) {
    m_info = info;
    m_id = static_cast<unsigned long>(info.appId);
    m_resolved = false;
    m_err.clear();
    m_type.reset();
    m_instance.reset();
    m_subclient.reset();
    m_client.reset();
    m_backupSet.reset();
    return 0;
}

// Hands m_info itself to the resolution, where getApplicationId hands over a copy, so after a
// failure the record may differ from the one loaded.
int ApplicationId::createApplicationId(void* tran) {
    m_info.setAccessMode();
    AppIdInterfaceDB resolution;
    m_err.clear();
    unsigned int rc = resolution.createApplicationId(m_info, m_err, nullptr, tran);
    if (rc == kAlreadyExists) {
        // Nothing was missing: the record is the existing one.
        m_err.clear();
        // This lookup's result replaces kAlreadyExists, so if it fails the caller sees the
        // lookup's code and text.
        rc = resolution.getApplicationId(m_info, m_err, tran);
    }
    m_lastError = static_cast<int>(rc);
    if (rc != 0) return static_cast<int>(rc);
    m_id = static_cast<unsigned long>(m_info.appId);
    resolved();
    return 0;
}

KRApplicationType* ApplicationId::getApplicationType(void*) { return m_resolved ? m_type.get() : nullptr; }

Instance* ApplicationId::getInstance(void* /*tran*/) {
    if (!m_resolved) return nullptr;
    if (!m_instance) {
        const auto id = static_cast<unsigned long>(m_info.instanceId);
        if (m_info.appTypeId == kSqlServerAgentType) m_instance.reset(new MsSqlInstance(id));
        else m_instance.reset(new Instance(id));
    }
    return m_instance.get();
}

SubclientConf* ApplicationId::getSubclient(void*) {
    if (!m_resolved) return nullptr;
    if (!m_subclient) {
        if (m_info.appTypeId == kSqlServerAgentType) m_subclient.reset(new MsSqlSubclient(m_id));
        else m_subclient.reset(new Win2KFsSubclientConfiguration(m_id));
    }
    return m_subclient.get();
}

KRClient* ApplicationId::getClient(void*) {
    if (!m_resolved) return nullptr;
    if (!m_client) m_client.reset(new KRClient(static_cast<unsigned long>(m_info.clientId)));
    return m_client.get();
}

BackupSet* ApplicationId::getBackupSet(void*) {
    if (!m_resolved) return nullptr;
    if (!m_backupSet) m_backupSet.reset(new BackupSet(static_cast<unsigned long>(m_info.backupSetId)));
    return m_backupSet.get();
}

// Needs m_id but no earlier lookup, and leaves both the record and, on failure, archGroupId
// unchanged.
int ApplicationId::getDataArchiveGroup(unsigned long& archGroupId, void* tran) {
    APP_Application row(static_cast<DBtran*>(tran));
    row.setWhere("id = %lu", m_id);
    int rc = getOneRow(&row, false, -1, 0);
    if (rc != DB_SUCCESS) return rc;
    // Going through unsigned int keeps a negative column value from being sign-extended: -1
    // becomes 4294967295, not a 64-bit number with all bits set.
    archGroupId = static_cast<unsigned long>(static_cast<unsigned int>(row.getDataPtr()->dataArchGrpID));
    return 0;
}

int ApplicationId::removeApplicationId(void* tran) {
    if (!m_resolved) {
        // The removal works from the record's ids, so they are looked up first, and a failed
        // lookup ends the call before anything is removed.
        if (int rc = getApplicationId(tran)) return rc;
    }
    AppIdInterfaceDB removal;
    m_err.clear();
    const unsigned int rc = removal.removeApplicationId(m_info, m_err, tran);
    if (rc == 0) m_resolved = false;
    return static_cast<int>(rc);
}

int ApplicationId::getAppId(unsigned long& appId, void* tran) {
    appId = 0;
    APP_Application row(static_cast<DBtran*>(tran));
    row.setWhere("id = %lu", m_id);
    int code = 0;
    const int n = row.getRowsInTable(&code, false);
    // The error code is tested before the count, so a failed query is told apart from a row that
    // is gone; appId stays 0 in both cases.
    if (code != DB_SUCCESS) return code;
    if (n <= 0) return DB_NO_DATA;
    appId = m_id;
    return 0;
}

int ApplicationId::updateArchiveGroups(unsigned long dataArchGroup, unsigned long logArchGroup, void* tran,
                                       void* /*reserved*/) {
    APP_Application row(static_cast<DBtran*>(tran));
    row.setWhere("id = %lu", m_id);
    const int rc = row.rowUpdate("dataArchGrpID = %lu, logArchGrpID = %lu", dataArchGroup, logArchGroup);
    // The record follows only a successful update, so getArchiveGroup, which answers from m_info,
    // then gives the new groups.
    if (rc == 0) {
        m_info.dataArchGrpId = dataArchGroup;
        m_info.logArchGrpId = logArchGroup;
    }
    return rc;
}

// Answers from memory, so a change made to the row elsewhere shows only after another
// getApplicationId; getDataArchiveGroup reads the row instead.
int ApplicationId::getArchiveGroup(unsigned long& id, unsigned long, unsigned long, int kind, void*) {
    if (!m_resolved) return DB_NO_DATA;
    if (kind == KR_DATA_ARCHIVE_GROUP) id = static_cast<unsigned long>(m_info.dataArchGrpId);
    else if (kind == KR_INDEX_ARCHIVE_GROUP) id = static_cast<unsigned long>(m_info.logArchGrpId);
    else return DB_NO_DATA;
    return 0;
}
