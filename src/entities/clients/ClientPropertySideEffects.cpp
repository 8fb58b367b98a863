// Side effects of the snapshot-driver and geo-location client properties
// (see ClientPropertySideEffects.h).
#include "entities/clients/ClientPropertySideEffects.h"

#include "applib/ClientApplicationList.h"
#include "applib/MsExchangeSubclient.h"
#include "applib/MsSqlSubclient.h"
#include "applib/Subclient.h"
#include "event/EvEventWrapper.h"
#include "xmlmsg/Messages.h"

#include "Db/Proc/AppPlanDeferEntityAssociationSetV2.h"
#include "Db/Proc/AppPruneGeoLocations.h"
#include "Db/Proc/AppSetAdditionalSettingsForEntity.h"
#include "Db/Proc/PlanRuleGetFieldsValuesForEntityV2.h"

#include <strings.h>

#include <list>

namespace clientprops {

namespace {

// Agent types whose block-level subclients the snapshot driver touches:
// file system (33), SQL Server (81), Exchange database (53).
constexpr unsigned long kFileSystemAgent = 33;
constexpr unsigned long kSqlServerAgent = 81;
constexpr unsigned long kExchangeAgent = 53;
// Entity type of a client for additional settings and plans.
constexpr int kClientEntity = 3;
// Geo-location versions kept by the prune.
constexpr int kGeoVersionsKept = 10;
// The country is found in the message by the hash of its name; isSet and getstring must be given
// the same key, so it is held here once.
const uint32_t kCountryField = xmlmsg::nameHash24("country");

int asId(unsigned long id) { return static_cast<int>(id); }

// Retires the full-backup reference time; SPOS mode 2 then becomes 1.
void forceFull(OperationFrame& f, Subclient& sc, unsigned long subclientId, bool resetSpos, void* tran) {
    // A nonzero result is only logged: a subclient that cannot be reset does not stop the ones
    // after it.
    int rc = sc.removeBackupTime(1, tran);
    if (rc == 0)
        f.error("Forcing next backup to a full subclientid[%d], error [%d]", asId(subclientId), 0);
    else
        f.error("Failed to remove full backup reference time for subclientid[%d], error [%d]", asId(subclientId), rc);
    // Runs whether or not the reference time was removed. Callers ask for it only when they read
    // mode 2, so a subclient in mode 1 or with plain block-level backup keeps its setting.
    if (resetSpos) sc.setUseBlockLevelSPOSBackup(1, tran);
}

// Decides by agent type which settings count. A file-system subclient qualifies by its block-level
// flag or, failing that, by SPOS mode 2; the other agents qualify by SPOS mode 1 or 2 alone. A
// type that is neither 33 nor 81 takes the Exchange path, so a new agent type in the caller's list
// needs its own branch here.
void forceFullIfBlockLevel(OperationFrame& f, unsigned long agentType, unsigned long subclientId, void* tran) {
    // Starting at 0 means that a getter which delivers nothing matches no mode and the subclient
    // is left alone; the getters' results are not looked at.
    unsigned long blockLevel = 0, spos = 0;
    if (agentType == kFileSystemAgent) {
        Subclient sc(subclientId);
        sc.getUseBlockLevelBackup(blockLevel, tran);
        // The flag wins: the SPOS mode is then neither read nor changed.
        if (blockLevel == 1) {
            forceFull(f, sc, subclientId, false, tran);
            return;
        }
        sc.getUseBlockLevelSPOSBackup(spos, tran);
        if (spos == 2) forceFull(f, sc, subclientId, true, tran);
        return;
    }
    // Mode 1 forces a full and stays 1, mode 2 forces a full and is set to 1, and other modes do
    // nothing.
    auto bySposMode = [&](Subclient& sc) {
        sc.getUseBlockLevelSPOSBackup(spos, tran);
        if (spos == 1 || spos == 2) forceFull(f, sc, subclientId, spos == 2, tran);
    };
    if (agentType == kSqlServerAgent) {
        MsSqlSubclient sql(subclientId);
        bySposMode(sql);
    } else {
        MsExchangeSubclient exchange(subclientId, false);
        bySposMode(exchange);
    }
}

// Every ' becomes &apos;, then every " becomes '.
std::string sanitised(const std::string& value) {
    std::string out;
    out.reserve(value.size() + 16);
    // The order matters: apostrophes already in the text are escaped before double quotes turn
    // into apostrophes, or the two could not be told apart. For example, b="it's" becomes
    // b='it&apos;s'.
    for (char c : value) {
        if (c == '\'') out += "&apos;";
        else out += c;
    }
    for (char& c : out)
        if (c == '"') c = '\'';
    return out;
}

// The country additional setting and the region tagging; both run on no
// transaction and only log.
void setCountryAndRegion(unsigned long clientId, const std::string& value) {
    App::GeoLocation geo;
    // Text that does not parse, or that has no country, skips only the setting; the region step
    // below still runs.
    if (geo.unserialize(value) == 0 && geo.isSet(6, 0, kCountryField)) {
        const std::string country = geo.getstring(6, 6, 0, kCountryField);
        if (!country.empty()) {
            SprocWrapper<AppSetAdditionalSettingsForEntity, AppSetAdditionalSettingsForEntity_t> set("setProperties",
                                                                                                     nullptr);
            set.getCursor()->setValues(asId(clientId), kClientEntity, "Country", "HubrikDB.Client", "STRING",
                                       country.c_str(), 1, "");
            SideRead read("setProperties");
            int rc = read.getOneRow(set, [&](const AppSetAdditionalSettingsForEntity_t& r) { return r.errorCode; });
            const std::string text = read.text();
            if (rc == 0)
                EvEventWrapper::DebugSrc("setProperties", "Successfully set additional key Country value[%s] to "
                                         "client[%d]", country.c_str(), asId(clientId));
            else
                EvEventWrapper::DebugSrc("setProperties", "Error: Failed to set additional key Country to client[%d], "
                                         "error code[%d], error[%s].", asId(clientId), rc, text.c_str());
        }
    }
    AppPlanDeferEntityAssociationSetV2 defer(nullptr);
    defer.setValues(kClientEntity, asId(clientId), 0, 0, 2, 1, 1);
    int rc = SideRead("setProperties").getOneRow(defer, [](const auto&) {});
    if (rc != 0) {
        EvEventWrapper::DebugSrc("setProperties",
                                 "AppPlanDeferEntityAssociationSetV2 stored procedure execution failed. Error code [%d].",
                                 rc);
        return;
    }
    // When the deferral affected no row, the rules procedure is run at once for the client; its
    // status is logged and goes no further.
    if (defer.getDataPtr()->rowsAffected < 1) {
        PlanRuleGetFieldsValuesForEntityV2 rules(nullptr);
        rules.setValues(asId(clientId), kClientEntity, 0, 0, "");
        int status = SideRead("setProperties").getOneRow(rules, [](const auto&) {});
        EvEventWrapper::DebugSrc("setProperties", "Tagging region to the client [%d]. Status code [%d].",
                                 asId(clientId), status);
    }
}

}  // namespace

// Rebinds the wrapper that the main write used, so the caller must have copied that write's answer
// out first, as setProperties does with errCode, hasChanged and errString.
int writeExtra(OperationFrame& f, ClientPropWrite& write, unsigned long clientId, bool preservePIT, int now,
               const char* name, int type, const std::string& value) {
    write.getCursor()->setValues(static_cast<int>(clientId), preservePIT ? 1 : 0, now, name, type, value.c_str());
    return f.getOneRow(write, [](const AppInsertClientProp_t&) {});
}

bool isSnapshotDriver(const std::string& name, const std::string& value) {
    return strcasecmp(name.c_str(), "Tarnel installed") == 0 && value == "2";
}

void forceFullBackups(OperationFrame& f, unsigned long clientId, void* callerTran) {
    ClientApplicationList apps;
    std::list<unsigned long> instances, backupSets, subclients;
    std::list<std::string> names;
    std::list<int> numbers;
    for (unsigned long agentType : {kFileSystemAgent, kSqlServerAgent, kExchangeAgent}) {
        // A failed list skips only its own branch: here one agent type, further down one instance
        // or one backup set. The names and numbers are there because the calls ask for them; they
        // are not read.
        if (apps.getInstanceList(clientId, agentType, instances, names, nullptr, 1) != 0) continue;
        for (unsigned long instanceId : instances) {
            if (apps.getBackupSetList(backupSets, names, numbers, clientId, agentType, instanceId, nullptr, 1) != 0)
                continue;
            for (unsigned long backupSetId : backupSets) {
                if (apps.getSubclientList(subclients, names, agentType, backupSetId, nullptr, 1) != 0) continue;
                for (unsigned long subclientId : subclients)
                    forceFullIfBlockLevel(f, agentType, subclientId, callerTran);
            }
        }
    }
}

bool isGeoLocation(const std::string& name) { return strcasecmp(name.c_str(), "Client Geo Location") == 0; }

int applyGeoLocation(OperationFrame& f, ClientPropWrite& write, unsigned long clientId, int now,
                     const std::string& value, bool changed) {
    f.error("Client Geo Location - [%s]", logXML(value).c_str());
    // An unchanged value skips the prune and the tagging but still reaches the quote test below.
    if (changed) {
        SprocWrapper<AppPruneGeoLocations, AppPruneGeoLocations_t> prune(f.name(), f.tran());
        prune.getCursor()->setValues(asId(clientId), kGeoVersionsKept);
        std::string dropped;
        int rc = prune.getXMLFromCursor(dropped, nullptr, false, false);
        if (rc != 0)
            f.error("Failed to prune GeoLocation records for clientId [%d] with errorCode [%d]", asId(clientId), rc);
        // Gets the value as it came in, before the sanitising below.
        setCountryAndRegion(clientId, value);
    }
    // Only a double quote triggers the rewrite; a value with apostrophes alone stays as stored.
    if (value.find('"') == std::string::npos) return 0;
    const std::string clean = sanitised(value);
    EvEventWrapper::DebugLvl("setProperties", 10, "Sanitized XML is - [%s]", logXML(clean).c_str());
    return writeExtra(f, write, clientId, false, now, "Client Geo Location", 1, clean);
}

}  // namespace clientprops
