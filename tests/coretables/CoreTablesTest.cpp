// The core configuration tables: the statics of every binding (name, schema
// codes, columns, keys, foreign keys, version, ordering) against the values
// the server's tables have, a round trip of every table through a
// real database file, versioned reads, quoting, the embedded schema's own
// objects and seed rows, and the global-parameter trace exemption.
#include "../support/TableRoundTrip.h"
#include "../support/TestDatabase.h"

#include "Db/Tbl/APP_AdvanceSettings.h"
#include "Db/Tbl/APP_AppTypeGroupAssoc.h"
#include "Db/Tbl/APP_Application.h"
#include "Db/Tbl/APP_BackupSetProp.h"
#include "Db/Tbl/APP_Client.h"
#include "Db/Tbl/APP_ClientGroupAssoc.h"
#include "Db/Tbl/APP_ClientProp.h"
#include "Db/Tbl/APP_ComponentProp.h"
#include "Db/Tbl/APP_GUID.h"
#include "Db/Tbl/APP_InstFilterFile.h"
#include "Db/Tbl/APP_InstanceProp.h"
#include "Db/Tbl/APP_OpWindowRule.h"
#include "Db/Tbl/APP_OracleRacInstance.h"
#include "Db/Tbl/APP_Orvane.h"
#include "Db/Tbl/APP_Platform.h"
#include "Db/Tbl/APP_ScFilterFile.h"
#include "Db/Tbl/APP_SubClientProp.h"
#include "Db/Tbl/APP_WLAProp.h"
#include "Db/Tbl/APP_ZIPWorkFlow.h"
#include "Db/Tbl/APP_ZIPWorkFlowName.h"
#include "Db/Tbl/APP_wLAType.h"
#include "Db/Tbl/AddInSessionInfo.h"
#include "Db/Tbl/QVGlobalParam.h"
#include "Db/Tbl/SchedTimeZone.h"
#include "Db/Tbl/UMDSProviders.h"
#include "Db/Tbl/archGroup.h"

#include "db/engine/sqlite/SqliteEngine.h"
#include "db/tsql/Tsql.h"
#include "event/EvLog.h"
#include "foundation/SqlSafe.h"
#include "foundation/TableWrapper.h"


#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace tablecheck;

struct Expected {
    const char* name;
    Observed (*observe)();
    const char* schema;  // as stored: every x turned into b
    const char* columns;
    int serial;
    const char* where;
    size_t keyValues;
    FkMap fk;
    const char* version;
    const char* ordering;
};

const char* const kPropColumns = "id, componentNameId, attrName, attrType, attrVal, created, modified, ccpId";

TEST(CoreTablesStatics, every_binding_matches_the_server_table_it_stands_for) {
    const std::vector<Expected> tables = {
        {"APP_Client", observe<APP_Client, APP_Client_t2>,
         "i|s511|i|s511|s511|b|b|i|b|s511|s|s511|i|i|i|i|i|i|i|b|i|s65|i|s511|",
         "id, name, simOperatingSystemId, net_hostname, client_password, refTime, modified, offlineEntity, "
         "offlineTimeStamp, hbHostName, clientDescription, jobResultDir, clientSkewTime, krdPort, evtmgrPort, "
         "status, releaseId, spaceCheckFlags, ccpId, ccpTime, origOVId, GUID, specialClientFlags, displayName",
         0, "id = ?", 1,
         {{"simOperatingSystem", {{"simOperatingSystemId", "id"}}}, {"simAllTessarRel", {{"releaseId", "id"}}}},
         "1.63.2.10", "id"},
        {"APP_Platform", observe<APP_Platform, APP_Platform_t2>, "i|i|s511|b|",
         "clientId, platformType, install_dir, refTime", -1, "clientId = ?AND platformType = ?", 2,
         {{"APP_Client", {{"clientId", "id"}}}}, "1.4.304.2", "clientId, platformType"},
        {"SchedTimeZone", observe<SchedTimeZone, SchedTimeZone_t2>, "i|u1021|s256|i|i|i|i|i|i|i|i|i|i|i|i|i|s256|",
         "TimeZoneID, TimeZoneName, TimeZoneStdName, DSTFlag, Bias, STDBias, STDMonth, STDDayOfWeek, STDDay, "
         "STDSeconds, DSTBias, DSTMonth, DSTDayOfWeek, DSTDay, DSTSeconds, Flags, WindowsTimeZoneStdName",
         -1, "TimeZoneID = ?", 1, {}, "1.11.210.3", "TimeZoneID"},
        {"APP_ClientGroupAssoc", observe<APP_ClientGroupAssoc, APP_ClientGroupAssoc_t2>, "i|i|",
         "clientGroupId, clientId", -1, "", 0,
         {{"APP_ClientGroup", {{"clientGroupId", "id"}}}, {"APP_Client", {{"clientId", "id"}}}}, "1.6.48.1", ""},
        {"APP_Application", observe<APP_Application, APP_Application_t2>, "i|i|i|i|i|i|i|i|b|b|s257|i|i|b|i|s65|",
         "id, clientId, appTypeId, instance, backupSet, appNumber, dataArchGrpID, logArchGrpID, refTime, "
         "modified, subclientName, subclientStatus, ccpId, ccpTime, origOVId, GUID",
         0, "id = ?", 1,
         {{"APP_client", {{"clientId", "id"}}},
          {"APP_wLAType", {{"appTypeId", "type"}}},
          {"APP_InstanceName", {{"instance", "id"}}},
          {"APP_BackupSetName", {{"backupSet", "id"}}},
          {"archGroup", {{"logArchGrpID", "id"}}}},
         "1.38.2.9", "id"},
        {"APP_GUID", observe<APP_GUID, APP_GUID_t2>, "s1537|s2049|i|", "GUID, name, status", -1,
         "name = ?AND GUID = ?", 2, {}, "1.3.12.2", "name, GUID"},
        {"APP_ClientProp", observe<APP_ClientProp, APP_ClientProp_t2>, "i|i|s2049|i|s2049|b|b|i|", kPropColumns, 0,
         "", 0, {{"APP_Client", {{"componentNameId", "id"}}}}, "1.11.278.10", "id"},
        {"APP_WLAProp", observe<APP_WLAProp, APP_WLAProp_t2>, "i|i|s2049|i|s|b|b|i|", kPropColumns, 0, "id = ?", 1,
         {{"APP_WLAName", {{"componentNameId", "id"}}}}, "1.10.278.3", "id"},
        {"APP_InstanceProp", observe<APP_InstanceProp, APP_InstanceProp_t2>, "i|i|s2049|i|s|b|b|i|", kPropColumns, 0,
         "id = ?", 1, {{"APP_InstanceName", {{"componentNameId", "id"}}}}, "1.13.278.3", "id"},
        {"APP_BackupSetProp", observe<APP_BackupSetProp, APP_BackupSetProp_t2>, "i|i|s2049|i|s|b|b|i|", kPropColumns,
         0, "id = ?", 1, {{"APP_BackupSetName", {{"componentNameId", "id"}}}}, "1.11.278.5", "id"},
        {"APP_SubClientProp", observe<APP_SubClientProp, APP_SubClientProp_t2>, "i|i|s2049|i|s|b|b|i|",
         kPropColumns, 0, "id = ?", 1, {{"APP_Application", {{"componentNameId", "id"}}}}, "1.17.278.10.8.1",
         "id"},
        {"APP_InstFilterFile", observe<APP_InstFilterFile, APP_InstFilterFile_t2>, "i|i|s|b|b|i|",
         "componentNameId, type, fileName, created, modified, id", 5, "", 0,
         {{"APP_InstanceName", {{"componentNameId", "id"}}}}, "1.10.12.2", "id"},
        {"APP_ScFilterFile", observe<APP_ScFilterFile, APP_ScFilterFile_t2>, "i|i|i|s|b|b|i|",
         "id, componentNameId, type, fileName, created, modified, ccpId", 0, "id = ?", 1,
         {{"APP_Application", {{"componentNameId", "id"}}}}, "1.14.62.3", "id"},
        {"APP_wLAType", observe<APP_wLAType, APP_wLAType_t2>, "i|s256|i|i|s256|s256|s256|s256|s256|s256|s256|i|i|s256|i|",
         "type, name, treeType, AppGroup1, priority, caseSensitivity, dirOrder, dirDelim, updateRecoSec, "
         "chunkSizeMB, updateIntervalSec, ccpType, isCWEjobValid, displayName, indexSpaceSaver",
         -1, "type = ?", 1, {}, "1.121.2.4", "type"},
        {"APP_AppTypeGroupAssoc", observe<APP_AppTypeGroupAssoc, APP_AppTypeGroupAssoc_t2>, "i|i|i|",
         "typeOfGroup, appGroupId, appTypeId", -1, "", 0,
         {{"APP_AppTypeGroup", {{"typeOfGroup", "typeOfGroup"}, {"appGroupId", "appTypeGroupId"}}},
          {"APP_WLAType", {{"appTypeId", "type"}}}},
         "1.4.48.2", ""},
        {"APP_Orvane", observe<APP_Orvane, APP_Orvane_t2>,
         "i|i|i|i|s513|i|b|s513|s2049|s513|s2049|s51|b|i|s51|s513|s81|i|",
         "id, number, clientId, parentId, aliasName, flags, refTime, userName, userPassword, smtpServer, "
         "timeZone, ipAddress, modified, ovOpMode, drIpAddress, encNumber, hbGUID, type",
         0, "id = ?", 1, {{"APP_Orvane", {{"parentId", "id"}}}}, "1.20.278.3", "id"},
        {"QVGlobalParam", observe<QVGlobalParam, QVGlobalParam_t2>, "i|s129|s|b|b|",
         "id, name, value, created, modified", 0, "", 0, {}, "1.120.88.3", "id"},
        {"APP_ComponentProp", observe<APP_ComponentProp, APP_ComponentProp_t2>, "i|i|i|i|i|i|b|s|b|b|",
         "id, componentType, componentId, propertyTypeId, dataType, longVal, longlongVal, stringVal, created, "
         "modified",
         0, "id = ?", 1, {}, "1.10.2.4", "id"},
        {"APP_AdvanceSettings", observe<APP_AdvanceSettings, APP_AdvanceSettings_t2>, "i|i|s513|s81|s4097|s|i|i|i|i|i|",
         "id, entityId, keyName, type, relativePath, value, enabled, deleted, entityType, sourceId, "
         "sourceEntityType",
         0, "id = ?", 1, {}, "1.2.192.5", "id"},
        {"APP_OpWindowRule", observe<APP_OpWindowRule, APP_OpWindowRule_t2>,
         "i|i|i|i|i|i|i|i|s2049|i|i|i|i|i|i|i|i|i|i|",
         "id, clientId, appTypeId, opType, daysOfWeek, startTime, endTime, enable, description, utilization, "
         "clientGroupId, instanceId, backupsetId, subclientId, startDate, endDate, schedulePolicyId, "
         "weekOfTheMonth, doNotSubmitJob",
         -1, "", 0, {}, "1.10.294.8", ""},
        {"APP_ZIPWorkFlowName", observe<APP_ZIPWorkFlowName, APP_ZIPWorkFlowName_t2>, "i|s257|i|s2049|s2049|i|i|b|b|",
         "id, name, ZIPVolUnit, property, volProperty, flag, status, refTime, modified", 0, "id = ?", 1,
         {{"APP_Application", {{"ZIPVolUnit", "id"}}}}, "1.4.304.2", "id"},
        {"APP_ZIPWorkFlow", observe<APP_ZIPWorkFlow, APP_ZIPWorkFlow_t2>, "i|i|i|i|i|i|b|",
         "id, worklFlowId, OperationType, OperationValue, orderId, displayOrder, modified", 0, "id = ?", 1,
         {{"APP_ZIPWorkFlowName", {{"worklFlowId", "id"}}}}, "1.4.304.1", "id"},
        {"APP_OracleRacInstance", observe<APP_OracleRacInstance, APP_OracleRacInstance_t2>,
         "i|i|i|s511|s511|s511|s511|s511|s511|s511|s511|i|i|i|i|s511|s511|",
         "id, instaceId, clientId, name, oracleHome, oracleUser, parellelInstance, InstanceOraUser, "
         "InstanceOraPasswd, InstanceOraService, tnsAdmin, threadId, instanceNumber, flag, status, sbtLibName, "
         "ntPassword",
         0, "id = ?", 1, {{"APP_Client", {{"clientId", "id"}}}, {"APP_InstanceName", {{"instaceId", "id"}}}},
         "1.8.294.2", "id"},
        {"UMDSProviders", observe<UMDSProviders, UMDSProviders_t2>,
         "i|s511|s8001|s6145|s511|s801|s511|s801|i|i|i|b|s511|i|i|i|s65|i|i|b|i|i|",
         "id, domainName, hostName, description, login, password, trustedHostUser, trustedHostPW, flags, "
         "enabled, serviceType, modified, dnsRoot, dnsRootStatus, useSecureLdap, origOVId, GUID, port, "
         "resourceId, checkTime, ownerId, ownerCompany",
         0, "id = ?", 1, {}, "1.37.2.7", "id"},
        {"AddInSessionInfo", observe<AddInSessionInfo, AddInSessionInfo_t2>, "s129|s|i|t|",
         "guid, mailboxPath, source, createtime", -1, "", 0, {}, "1.2.294.2", ""},
        // The storage-policy table archGroup; its column map is named for the class.
        {"ArchGroup", observe<ArchGroup, ArchGroup_t2>, "i|i|u577|u|i|i|i|i|i|i|i|i|i|i|s2049|i|s256|i|s2049|i|",
         "id, defaultCopy, name, description, maxStreams, type, incrSP, origOVorvaneID, origOVarchGroupId, "
         "defaultSnapCopy, SIBlockSizeKB, AuxCopyAlertGB, AuxCopyAlertDays, flags, mediaPassword, TimeZoneType, "
         "TimeZone, SubclientExtensionTimeStamp, SubclientExtensionTimeStampEncrypted, logSP",
         0, "id = ?", 1, {}, "1.49.66.4", "id"},
    };
    ASSERT_EQ(26u, tables.size());
    for (const Expected& e : tables) {
        SCOPED_TRACE(e.name);
        Observed o = e.observe();
        EXPECT_EQ(e.name, o.name);
        EXPECT_EQ(1, o.headerType);
        EXPECT_EQ(std::string("Table ") + e.name, o.label);
        EXPECT_EQ(e.schema, o.schema);
        EXPECT_EQ(e.columns, o.columns);
        EXPECT_EQ(e.serial, o.serial);
        EXPECT_EQ(e.where, o.where);
        EXPECT_EQ(e.keyValues, o.keyValues);
        EXPECT_EQ(e.fk, o.fk);
        EXPECT_EQ(e.version, o.version);
        EXPECT_EQ(e.ordering, o.ordering);
    }
}

// ---- round trip --------------------------------------------------------------

class CoreTablesDb : public TestDatabase {};

TEST_F(CoreTablesDb, every_table_round_trips_through_the_database) {
    const std::vector<std::pair<const char*, void (*)()>> tables = {
        {"APP_Client", roundTrip<APP_Client, APP_Client_t>},
        {"APP_Platform", roundTrip<APP_Platform, APP_Platform_t>},
        {"SchedTimeZone", roundTrip<SchedTimeZone, SchedTimeZone_t>},
        {"APP_ClientGroupAssoc", roundTrip<APP_ClientGroupAssoc, APP_ClientGroupAssoc_t>},
        {"APP_Application", roundTrip<APP_Application, APP_Application_t>},
        {"APP_GUID", roundTrip<APP_GUID, APP_GUID_t>},
        {"APP_ClientProp", roundTrip<APP_ClientProp, APP_ClientProp_t>},
        {"APP_WLAProp", roundTrip<APP_WLAProp, APP_WLAProp_t>},
        {"APP_InstanceProp", roundTrip<APP_InstanceProp, APP_InstanceProp_t>},
        {"APP_BackupSetProp", roundTrip<APP_BackupSetProp, APP_BackupSetProp_t>},
        {"APP_SubClientProp", roundTrip<APP_SubClientProp, APP_SubClientProp_t>},
        {"APP_InstFilterFile", roundTrip<APP_InstFilterFile, APP_InstFilterFile_t>},
        {"APP_ScFilterFile", roundTrip<APP_ScFilterFile, APP_ScFilterFile_t>},
        {"APP_wLAType", roundTrip<APP_wLAType, APP_wLAType_t>},
        {"APP_AppTypeGroupAssoc", roundTrip<APP_AppTypeGroupAssoc, APP_AppTypeGroupAssoc_t>},
        {"APP_Orvane", roundTrip<APP_Orvane, APP_Orvane_t>},
        {"QVGlobalParam", roundTrip<QVGlobalParam, QVGlobalParam_t>},
        {"APP_ComponentProp", roundTrip<APP_ComponentProp, APP_ComponentProp_t>},
        {"APP_AdvanceSettings", roundTrip<APP_AdvanceSettings, APP_AdvanceSettings_t>},
        {"APP_OpWindowRule", roundTrip<APP_OpWindowRule, APP_OpWindowRule_t>},
        {"APP_ZIPWorkFlowName", roundTrip<APP_ZIPWorkFlowName, APP_ZIPWorkFlowName_t>},
        {"APP_ZIPWorkFlow", roundTrip<APP_ZIPWorkFlow, APP_ZIPWorkFlow_t>},
        {"APP_OracleRacInstance", roundTrip<APP_OracleRacInstance, APP_OracleRacInstance_t>},
        {"UMDSProviders", roundTrip<UMDSProviders, UMDSProviders_t>},
        {"AddInSessionInfo", roundTrip<AddInSessionInfo, AddInSessionInfo_t>},
    };
    for (auto& t : tables) {
        SCOPED_TRACE(t.first);
        t.second();
    }
}

// ---- versioned rows -----------------------------------------------------------

using SubclientProps = TableWrapper<APP_SubClientProp, APP_SubClientProp_t>;

void addProp(int owner, const char* name, const char* value, long long created, long long modified) {
    SubclientProps w("CoreTablesTest::addProp", nullptr);
    APP_SubClientProp_t* r = w.getDataPtr();
    r->componentNameId = owner;
    std::strcpy(r->attrName, name);
    r->attrVal = new char[std::strlen(value) + 1];
    std::strcpy(r->attrVal, value);
    r->created = created;
    r->modified = modified;
    ASSERT_EQ(0, w.rowInsert(true, nullptr)) << w.getErrorString();
}

// The values of `name` in force at t, in id order ("" for a NULL value).
std::vector<std::string> propsAt(int owner, const char* name, int t) {
    SubclientProps w("CoreTablesTest::propsAt", nullptr);
    w.setWhere("componentNameId = %lu AND attrName = '%s' AND ( created <= %d AND ( modified = 0 OR modified > %d ))",
               static_cast<unsigned long>(owner), krdb::sqlText(name).c_str(), t, t);
    std::vector<std::string> out;
    if (w.openCursor(nullptr) != 0) return {"open failed: " + w.getErrorString()};
    while (w.fetchCursor(true, nullptr) == 0) out.push_back(w.getDataPtr()->attrVal ? w.getDataPtr()->attrVal : "");
    return out;
}

TEST_F(CoreTablesDb, point_in_time_read_of_versioned_properties) {
    // "Associated Stores" of subclient 41: "a" from 100 until 200, then "b";
    // a version created at 300 and retired at 400; another subclient's row.
    addProp(41, "Associated Stores", "a", 100, 200);
    addProp(41, "Associated Stores", "b", 200, 0);
    addProp(41, "Associated Stores", "c", 300, 400);
    addProp(42, "Associated Stores", "other", 50, 0);
    using V = std::vector<std::string>;
    EXPECT_EQ(V{}, propsAt(41, "Associated Stores", 99)) << "nothing before the first version";
    EXPECT_EQ(V{"a"}, propsAt(41, "Associated Stores", 100)) << "created exactly at t is in force";
    EXPECT_EQ(V{"a"}, propsAt(41, "Associated Stores", 199));
    EXPECT_EQ(V{"b"}, propsAt(41, "Associated Stores", 200)) << "modified exactly at t is no longer in force";
    EXPECT_EQ((V{"b", "c"}), propsAt(41, "Associated Stores", 350));
    EXPECT_EQ(V{"b"}, propsAt(41, "Associated Stores", 400));

    SubclientProps now("CoreTablesTest::current", nullptr);
    now.setWhere("componentNameId = %lu AND modified = 0", 41UL);
    int code = 0;
    EXPECT_EQ(1, now.getRowsInTable(code, true, nullptr)) << "one current version";

    // A logical delete retires the current version; removing the owner takes every version.
    SubclientProps del("CoreTablesTest::logicalDelete", nullptr);
    del.setWhere("componentNameId = %lu AND attrName = N'%s' AND modified = 0 AND cs_attrName = checksum(N'%s')", 41UL,
                 "Associated Stores", "Associated Stores");
    ASSERT_EQ(0, del.rowUpdate("modified = %d", 500));
    EXPECT_EQ(100, del.rowUpdate("modified = %d", 600)) << "no current version left to retire";
    EXPECT_EQ(V{"b"}, propsAt(41, "Associated Stores", 499));
    EXPECT_EQ(V{}, propsAt(41, "Associated Stores", 500));
    SubclientProps all("CoreTablesTest::removeOwner", nullptr);
    all.setWhere("componentNameId = %lu", 41UL);
    EXPECT_EQ(0, all.rowDelete(nullptr));
    EXPECT_EQ(0, all.getRowsInTable(code, true, nullptr));
    EXPECT_EQ(V{"other"}, propsAt(42, "Associated Stores", 500));
}

TEST_F(CoreTablesDb, subclient_property_checksum_column_follows_the_name_case_blind) {
    addProp(7, "Subclient Dirty", "1", 10, 0);
    SubclientProps w("CoreTablesTest::byName", nullptr);
    w.setWhere("componentNameId = %lu AND attrName = N'%s' AND modified = 0 AND cs_attrName = checksum(N'%s')", 7UL,
               "SUBCLIENT dirty", "SUBCLIENT dirty");
    int code = 0;
    EXPECT_EQ(1, w.getRowsInTable(code, true, nullptr)) << w.getErrorString();
    w.setWhere("componentNameId = %lu AND cs_attrName = checksum(N'%s')", 7UL, "Subclient Clean");
    EXPECT_EQ(0, w.getRowsInTable(code, true, nullptr));
    // A renamed row's checksum follows its new name.
    w.setWhere("componentNameId = %lu", 7UL);
    ASSERT_EQ(0, w.rowUpdate("attrName = N'%s'", "Subclient Clean"));
    w.setWhere("componentNameId = %lu AND cs_attrName = checksum(N'%s')", 7UL, "subclient clean");
    EXPECT_EQ(1, w.getRowsInTable(code, true, nullptr));
}

// ---- global parameters --------------------------------------------------------

using GlobalParams = TableWrapper<QVGlobalParam, QVGlobalParam_t>;

TEST_F(CoreTablesDb, global_parameter_versions_and_the_fallback_view) {
    sql("INSERT INTO QVGlobalParam (name, value, created, modified) VALUES "
        "('Audit Days', '30', 1000, 2000), ('Audit Days', '60', 2000, 0), ('Gone', 'x', 1000, 1500)");
    GlobalParams w("CoreTablesTest::globalParam", nullptr);
    auto valueAt = [&](const char* name, long long t) -> std::string {
        if (t == 0)
            w.setWhere("name = N'%s' AND modified = 0", name);
        else
            w.setWhere("name = N'%s' AND created <= %lld AND (modified = 0 OR modified > %lld)", name, t, t);
        if (w.openCursor(nullptr) != 0) return "open failed";
        std::string v = w.fetchCursor(true, nullptr) == 0 ? (w.getDataPtr()->value ? w.getDataPtr()->value : "") : "<none>";
        w.closeCursor(nullptr);
        return v;
    };
    EXPECT_EQ("60", valueAt("audit days", 0));
    EXPECT_EQ("30", valueAt("Audit Days", 1999));
    EXPECT_EQ("60", valueAt("Audit Days", 2000));
    EXPECT_EQ("<none>", valueAt("Gone", 0));
    EXPECT_EQ("x", valueAt("Gone", 1200));

    // The view offers the current pairs only.
    const owndb::Result r = owndb::query(path(), "SELECT name, value FROM AppGlobalParam ORDER BY name");
    ASSERT_TRUE(r.ok) << r.error;
    std::vector<std::string> rows;
    for (const owndb::Row& row : r.rows) rows.push_back(owndb::joined(row, "="));
    EXPECT_EQ(std::vector<std::string>{"Audit Days=60"}, rows);
}

TEST_F(CoreTablesDb, global_parameter_filter_is_not_traced_by_set_where) {
    sql("INSERT INTO QVGlobalParam (name, value, created, modified) VALUES ('Secret Flag', '1', 1, 0)");
    platform::EvLogCapture cap(10);
    {
        GlobalParams w("CoreTablesTest::flag", nullptr);
        w.setWhere("name = N'%s'", "Secret Flag");
        ASSERT_EQ(0, w.openCursor(nullptr));
        ASSERT_EQ(0, w.fetchCursor(true, nullptr)) << "the filter applies all the same";
        EXPECT_STREQ("1", w.getDataPtr()->value);
        EXPECT_EQ(0u, cap.count("TABLE ->")) << "no filter trace for the global parameters";
        EXPECT_FALSE(cap.contains("Secret Flag"));
        w.setQueryParams("name = N'%s'", "Secret Flag");
        EXPECT_TRUE(cap.contains("TABLE -> QVGlobalParam {name = N'Secret Flag'}", "CoreTablesTest::flag"));
    }
    cap.clear();
    TableWrapper<APP_Client, APP_Client_t> c("CoreTablesTest::client", nullptr);
    c.setWhere("id = %d", 2);
    EXPECT_TRUE(cap.contains("TABLE -> APP_Client {id = 2}")) << "other tables keep the trace";
}

// ---- names, seed rows, schema ---------------------------------------------------

TEST_F(CoreTablesDb, apostrophe_in_a_stored_name_survives_filters_and_set_lists) {
    const std::string name = "O'Brien's laptop";
    TableWrapper<APP_Client, APP_Client_t> w("CoreTablesTest::client", nullptr);
    std::strcpy(w.getDataPtr()->name, name.c_str());
    ASSERT_EQ(0, w.rowInsert(true, nullptr)) << w.getErrorString();
    const int id = w.getDataPtr()->id;

    TableWrapper<APP_Client, APP_Client_t> r("CoreTablesTest::client", nullptr);
    r.setWhere("name = N'%s'", krdb::sqlText("o'brien's LAPTOP  ").c_str());
    ASSERT_EQ(0, r.openCursor(nullptr)) << r.getErrorString();
    ASSERT_EQ(0, r.fetchCursor(true, nullptr)) << "case- and trailing-blank-blind match";
    EXPECT_EQ(id, r.getDataPtr()->id);
    EXPECT_EQ(name, r.getDataPtr()->name);
    r.closeCursor(nullptr);

    r.setWhere("id = %d", id);
    ASSERT_EQ(0, r.rowUpdate("displayName = N'%s', name = N'%s'", krdb::sqlText("Bob's").c_str(),
                             krdb::sqlText("it's ' OR 1=1 --").c_str()));
    ASSERT_EQ(0, r.openCursor(nullptr));
    ASSERT_EQ(0, r.fetchCursor(true, nullptr));
    EXPECT_STREQ("Bob's", r.getDataPtr()->displayName);
    EXPECT_STREQ("it's ' OR 1=1 --", r.getDataPtr()->name);
    r.closeCursor(nullptr);
    r.setWhere("id <> %d", id);
    int code = 0;
    EXPECT_EQ(1, r.getRowsInTable(code, true, nullptr)) << "only the seeded client besides it";
}

TEST_F(CoreTablesDb, fresh_database_holds_the_local_orvane_and_the_server_client) {
    TableWrapper<APP_Client, APP_Client_t> c("CoreTablesTest::seed", nullptr);
    c.setWhere("id = %d", 2);
    int code = 0;
    EXPECT_EQ(1, c.getRowsInTable(code, true, nullptr));
    TableWrapper<APP_Orvane, APP_Orvane_t> o("CoreTablesTest::seed", nullptr);
    o.setWhere("id = %d", 2);
    ASSERT_EQ(0, o.openCursor(nullptr));
    ASSERT_EQ(0, o.fetchCursor(true, nullptr));
    EXPECT_EQ(2, o.getDataPtr()->clientId);
    o.closeCursor(nullptr);

    // New rows are numbered after the seeded ones.
    TableWrapper<APP_Client, APP_Client_t> n("CoreTablesTest::seed", nullptr);
    ASSERT_EQ(0, n.rowInsert(true, nullptr));
    EXPECT_GT(n.getDataPtr()->id, 2);
    TableWrapper<APP_Orvane, APP_Orvane_t> no("CoreTablesTest::seed", nullptr);
    no.getDataPtr()->parentId = 2;
    ASSERT_EQ(0, no.rowInsert(true, nullptr));
    EXPECT_GT(no.getDataPtr()->id, 2);

    // Completing an existing database keeps its rows and adds no second seed.
    std::string err;
    ASSERT_TRUE(krdb::createDatabase(path(), err)) << err;
    c.setWhere("id >= %d", 2);
    EXPECT_EQ(2, c.getRowsInTable(code, true, nullptr));
}

TEST_F(CoreTablesDb, keyed_tables_refuse_a_second_row_with_the_same_key_and_keyless_ones_do_not) {
    platform::EvLogCapture cap(0);
    TableWrapper<APP_GUID, APP_GUID_t> g("CoreTablesTest::guid", nullptr);
    std::strcpy(g.getDataPtr()->name, "cloud");
    std::strcpy(g.getDataPtr()->GUID, "A1");
    ASSERT_EQ(0, g.rowInsert(true, nullptr));
    std::strcpy(g.getDataPtr()->GUID, "B2");
    EXPECT_EQ(0, g.rowInsert(true, nullptr)) << "same name, other GUID: another key";
    EXPECT_EQ(DB_DUPLICATE_KEY, g.rowInsert(true, nullptr)) << "same name and GUID";
    EXPECT_TRUE(cap.contains("Insert into [APP_GUID] table failed.", "CoreTablesTest::guid"));

    TableWrapper<APP_wLAType, APP_wLAType_t> t("CoreTablesTest::type", nullptr);
    t.getDataPtr()->type = 33;
    ASSERT_EQ(0, t.rowInsert(true, nullptr));
    EXPECT_EQ(33, t.getDataPtr()->type) << "the caller's type is kept";
    EXPECT_EQ(DB_DUPLICATE_KEY, t.rowInsert(true, nullptr));

    TableWrapper<APP_OpWindowRule, APP_OpWindowRule_t> ow("CoreTablesTest::rule", nullptr);
    ow.getDataPtr()->id = 5;
    ASSERT_EQ(0, ow.rowInsert(true, nullptr));
    ASSERT_EQ(0, ow.rowInsert(true, nullptr)) << "two windows of one rule";
    TableWrapper<AddInSessionInfo, AddInSessionInfo_t> s("CoreTablesTest::session", nullptr);
    std::strcpy(s.getDataPtr()->guid, "g");
    ASSERT_EQ(0, s.rowInsert(true, nullptr));
    ASSERT_EQ(0, s.rowInsert(true, nullptr)) << "one session GUID twice";
    int code = 0;
    ow.setWhere("id = %d", 5);
    EXPECT_EQ(2, ow.getRowsInTable(code, true, nullptr));
}

}  // namespace
