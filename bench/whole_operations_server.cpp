// The whole operations on a server (the settings name it): the rows each
// size measures added to its database through libpq in one transaction and
// removed again, the raw sides (the library's statements on libpq, and a
// careful raw client that sends one exchange where one suffices) timed by
// turns with the library's work. Part of db_bench; no test.
#include "WholeOperations.h"

#include "util/Settings.h"
#include "util/SettingsCatalog.h"

#include <memory>
#include <string>
#include <vector>

namespace bench {
namespace {

// The texts with $n for ?n, for libpq.
std::string numbered(const char* sql) {
    std::string s;
    int n = 0;
    for (const char* c = sql; *c; ++c) s += *c == '?' ? "$" + std::to_string(++n) : std::string(1, *c);
    return s;
}

}  // namespace

std::string serverConnInfo() {
    if (!g_relayConnInfo.empty()) return g_relayConnInfo;
    std::string conninfo;
    platform::Settings::getString(platform::settings::kPgConnInfo, conninfo);
    return conninfo;
}

// On a server: the rows a fill adds and what the operations measured add
// beside them (the staged properties, the cascade's markers, the writer's
// parameter), taken away whatever size the fill had.
constexpr int kMaxRows = 100000;
void removeRows(PgRawConnection& pg) {
    const std::string clients = "= " + std::to_string(kClient) + " OR {c} BETWEEN " + std::to_string(kFirstDelClient) +
                                " AND " + std::to_string(kFirstDelClient + kDelClients - 1) + " OR {c} BETWEEN 10000 AND " +
                                std::to_string(10000 + kMaxRows - 1);
    const std::string apps = "BETWEEN " + std::to_string(kFirstWriteSc) + " AND " + std::to_string(kFirstWriteSc + kWriteScs - 1) +
                             " OR {c} BETWEEN 1000000 AND " + std::to_string(1000000 + kMaxRows);
    auto where = [](const std::string& c, std::string ids) {
        for (size_t i; (i = ids.find("{c}")) != std::string::npos;) ids.replace(i, 3, c);
        return " WHERE " + c + " " + ids;
    };
    pg.exec("DELETE FROM APP_SubClientProp" + where("componentNameId", apps));
    pg.exec("DELETE FROM APP_Application" + where("id", apps));
    pg.exec("DELETE FROM APP_ClientProp" + where("componentNameId", clients));
    pg.exec("DELETE FROM APP_Client" + where("id", clients));
    pg.exec("DELETE FROM QVGlobalParam WHERE name = 'bench writer'");
    pg.exec("DELETE FROM simOperatingSystem WHERE (id, Name) IN ((1, 'Win'), (2, 'Linux'), (3, 'NW'))");
}

// The rows makeDatabase writes, written by the server from series in one
// transaction (what a run that was stopped left behind removed first).
void fillServer(int rows, int listed) {
    PgRawConnection pg(serverConnInfo());
    removeRows(pg);
    const std::string n = std::to_string(rows);
    auto series = [](long long from, long long to) {
        return "generate_series(" + std::to_string(from) + ", " + std::to_string(to) + ") g";
    };
    const std::string app = "INSERT INTO APP_Application (appTypeId, id, clientId, instance, backupSet, subclientName,"
                            " subclientStatus, GUID) SELECT 33, ";
    pg.exec("BEGIN");
    pg.exec("INSERT INTO simOperatingSystem (id, Name, Type, Version) VALUES (1, 'Win', 'Windows', '10'),"
            " (2, 'Linux', 'Unix', '5'), (3, 'NW', 'NetWare', '6') ON CONFLICT DO NOTHING");
    pg.exec("INSERT INTO APP_Client (id, name, net_hostname, simOperatingSystemId, GUID, releaseId) SELECT CASE WHEN g = 0"
            " THEN " + std::to_string(kClient) + " WHEN g <= " + std::to_string(kDelClients) + " THEN " +
            std::to_string(kFirstDelClient - 1) + " + g ELSE 10000 + g END, 'client' || g, 'host' || g ||"
            " '.example.com', 1 + g % 3, 'C-' || g, 16 FROM " + series(0, rows - 1));
    // Application ids in makeDatabase's order: the listed subclients, 100 for
    // each cascade client, the staged writes' empty subclients, the filler.
    const int delFirst = 1000000 + listed, fillerMade = listed + kDelClients * 100 + kWriteScs;
    pg.exec(app + "g, " + std::to_string(kClient) + ", 7, " + std::to_string(kBackupSet) +
            ", 'sc' || g, 0, 'A-' || g FROM " + series(1000000, 1000000 + listed - 1));
    pg.exec(app + "g, " + std::to_string(kFirstDelClient) + " + (g - " + std::to_string(delFirst) + ") / 100, 70 + (g - " +
            std::to_string(delFirst) + ") / 100, 600 + (g - " + std::to_string(delFirst) + ") / 100, 'sc' || g, 0, 'A-' || g FROM " +
            series(delFirst, delFirst + kDelClients * 100 - 1));
    pg.exec(app + "g, " + std::to_string(kClient) + ", 7, 501, 'sc' || g, 0, 'A-' || g FROM " +
            series(kFirstWriteSc, kFirstWriteSc + kWriteScs - 1));
    const std::string ahead = std::to_string(kWriteScs);  // g counts the rows made; its id is this much below
    if (fillerMade < rows)  // (the staged ones have ids of their own)
        pg.exec(app + "1000000 + g - " + ahead + ", 10000 + g % " + n + ", 100 + g % 50, 1000 + g / 10, 'sc' || (1000000 + g - " +
                ahead + "), 0, 'A-' || (1000000 + g - " + ahead + ") FROM " + series(fillerMade, rows - 1));
    pg.exec("INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, created, modified) SELECT CASE WHEN g < " +
            std::to_string(kProps) + " THEN " + std::to_string(kClient) + " ELSE 10000 + g % " + n +
            " END, 'prop' || g, 1, 'value ' || g, 1, 0 FROM " + series(0, rows - 1));
    pg.exec("INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified, ccpId) SELECT"
            " 1000000 + g % " + n + ", 'prop' || g, 1, 'value ' || g, 1, 0, 0 FROM " + series(0, rows - 1));
    pg.exec("COMMIT");
    // Statistics of the rows just written, as the server's own analysis would
    // gather them soon after: plans are chosen for the size measured.
    pg.exec("ANALYZE APP_Client, APP_Application, APP_ClientProp, APP_SubClientProp");
}

// The reads of the property read, as the library sends them: the agent row
// of the one agent type that matters, the global configuration, the
// client's current properties in the order of their ids.
const char* const kAgentSql = "SELECT id FROM APP_WLAName WHERE clientId = $1 AND appTypeId = $2";
const char* const kGlobalSql = "SELECT value FROM QVGlobalParam WHERE name = $1 AND modified = 0";
const char* const kPropsSql =
    "SELECT id, attrName, attrType, attrVal FROM APP_ClientProp WHERE componentNameId = $1 AND modified = 0 ORDER BY id";

CarefulReads::CarefulReads(PgRawConnection& pg) : m_pg(pg) {
    std::string lookup = numbered(kLookupSql);
    m_pg.prepare("care_agent", kAgentSql, {kPgInt4, kPgInt4});
    m_pg.prepare("care_global", kGlobalSql, {kPgText});
    m_pg.prepare("care_props", kPropsSql, {kPgInt4});
    m_pg.prepare("care_lookup", lookup, {kPgInt4});
    m_pg.prepare("care_guid", numbered(kGuidIdSql), {kPgText});
}

int CarefulReads::propertyRead(int client, PropertySink& s) {
    m_agent.clear();
    m_global.clear();
    m_props.clear();
    m_agent.add(client).add(107);
    m_global.add(std::string("WBA Configuration Parameters"));
    m_props.add(client);
    std::vector<PgResult> r =
        m_pg.pipeline({{"care_agent", &m_agent}, {"care_global", &m_global}, {"care_props", &m_props}});
    const PgResult& props = r[2];
    for (int row = 0; row < props.rows(); ++row)
        s.getPropertiesCallback(props.text(row, 1), static_cast<unsigned long>(props.int64(row, 2)),
                                props.text(row, 3), 0);
    return s.n;
}

CarefulWrites::CarefulWrites(PgRawConnection& pg) : m_pg(pg) {
    m_pg.prepare("care_lock", "SELECT pg_catalog.pg_advisory_xact_lock(pg_catalog.hashtextextended($1, 0))", {kPgText});
    m_pg.prepare("care_locked_write", kCarefulWriteSql, {kPgInt4, kPgText, kPgText, kPgInt8});
}

bool CarefulWrites::write(int client, const std::string& name, const std::string& value, long long time,
                          const char* oneKey) {
    m_lock.clear();
    m_write.clear();
    m_lock.add(oneKey ? std::string(oneKey) : "APP_ClientProp:" + std::to_string(client) + ":" + name);
    m_write.add(client).add(name).add(value).add(time);
    std::vector<PgResult> r =
        m_pg.pipeline({{"BEGIN", nullptr}, {"care_lock", &m_lock}, {"care_locked_write", &m_write}, {"COMMIT", nullptr}});
    return r[2].affected() == 1;
}

bool CarefulReads::osLookup(int client) {
    m_one.clear();
    PgResult r = m_pg.run("care_lookup", m_one.add(client));
    if (r.rows() != 1) return false;
    std::string n = r.text(0, 1), v = r.text(0, 2);
    return true;
}

long long CarefulReads::guidLookup(const std::string& guid) {
    m_one.clear();
    PgResult r = m_pg.run("care_guid", m_one.add(guid));
    return r.rows() == 1 ? r.int64(0, 0) : -1;
}

// The raw sides on a server. The library's statements on libpq, each
// prepared once with typed parameters, one exchange after another as the
// library sends them (the staged write on subclients 4-6, the cascade on
// clients 3-5, as on the embedded engine); with careful (the main table),
// beside them what a careful program would send for the same work: the
// reads of CarefulReads, the staged rows as arrays bound to one statement
// that also ends the rows they replace (subclients 8-10), the cascade's
// statements and its BEGIN and COMMIT in one pipeline (clients 6-8), the
// one-property write as CarefulWrites sends it where several hosts write
// (one pipeline: BEGIN, a lock on the property, one statement that ends its
// row and adds the next, COMMIT); a single read runs in a transaction of its
// own, so no read sends a BEGIN. The list and getSimOSType have one statement
// already: the careful side is the raw one (its figures are printed again).
// Wall time moves with whatever else the machine runs: where the library's
// work can run again, the sides run by turns, three of each, so that a
// busy stretch falls on all of them, and each keeps its best.
void rawOnServer(Costs& k, int listed, const std::vector<ApplProperty>& props, const Again& again, bool careful) {
    PgRawConnection pg(serverConnInfo());
    PgParams p;
    auto timed = [&](int w, const std::function<void()>& raw, const std::function<void()>& care) {
        const std::function<void()>* sides[3] = {again[w] ? &again[w] : nullptr, &raw,
                                                 careful && care ? &care : nullptr};
        double best[3] = {0, 0, 0}, trips[3] = {0, 0, 0};
        for (int round = 0; round < 3; ++round)
            for (int side = 0; side < 3; ++side) {
                if (!sides[side]) continue;
                const double t = seconds(*sides[side]);
                if (round == 0 || t < best[side]) best[side] = t;
                trips[side] = lastTrips();
            }
        if (sides[0]) {
            k.lib[w] = best[0];
            k.libTrips[w] = trips[0] / k.calls[w];
        }
        k.raw[w] = best[1];
        k.rawTrips[w] = trips[1] / k.calls[w];
        k.care[w] = sides[2] ? best[2] : careful ? best[1] : 0;
        k.careTrips[w] = (sides[2] ? trips[2] : trips[1]) / k.calls[w];
    };

    pg.prepare("ops_agent", kAgentSql, {kPgInt4, kPgInt4});
    pg.prepare("ops_global", kGlobalSql, {kPgText});
    pg.prepare("ops_props", kPropsSql, {kPgInt4});
    std::unique_ptr<CarefulReads> reads(careful ? new CarefulReads(pg) : nullptr);
    timed(0, [&] {
        for (int i = 0; i < k.calls[0]; ++i) {
            PropertySink s;
            p.clear();
            pg.run("ops_agent", p.add(kClient).add(107));
            p.clear();
            pg.run("ops_global", p.add(std::string("WBA Configuration Parameters")));
            p.clear();
            PgResult r = pg.run("ops_props", p.add(kClient));
            for (int row = 0; row < r.rows(); ++row)
                s.getPropertiesCallback(r.text(row, 1), static_cast<unsigned long>(r.int64(row, 2)), r.text(row, 3), 0);
            if (s.n != kProps) die("raw property read");
        }
    }, [&] {
        for (int i = 0; i < k.calls[0]; ++i) {
            PropertySink s;
            if (reads->propertyRead(kClient, s) != kProps) die("careful property read");
        }
    });

    pg.prepare("ops_list", "SELECT DISTINCT id, subclientName, subclientStatus FROM APP_Application WHERE backupSet = $1",
               {kPgInt4});
    timed(1, [&] {
        for (int i = 0; i < k.calls[1]; ++i) {
            std::list<unsigned long> ids;
            std::list<std::string> names;
            std::list<bool> defaults;
            p.clear();
            PgResult r = pg.run("ops_list", p.add(kBackupSet));
            for (int row = 0; row < r.rows(); ++row) {
                ids.push_back(static_cast<unsigned long>(r.int64(row, 0)));
                names.push_back(r.text(row, 1));
                defaults.push_back((r.int64(row, 2) & 0x8) != 0);
            }
            if (static_cast<int>(ids.size()) != listed) die("raw list");
        }
    }, nullptr);

    pg.prepare("ops_stage",
               "INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified, ccpId)"
               " VALUES ($1, $2, $3, $4, $5, 0, 0)",
               {kPgInt4, kPgText, kPgInt4, kPgText, kPgInt8});
    // One statement: the rows as three arrays; a current row of the same
    // name whose type or value differs is ended, and a row is inserted for
    // each name with no current row of that value (all of it on the
    // statement's one snapshot). The value compared as it is written.
    pg.prepare("care_stage",
               "WITH v AS (SELECT * FROM unnest($2::text[], $3::int4[], $4::text[]) AS v(n, t, val)),"
               " ended AS (UPDATE APP_SubClientProp P SET modified = $5 FROM v WHERE P.componentNameId = $1"
               " AND P.modified = 0 AND P.attrName = v.n AND (P.attrType <> v.t OR P.attrVal <> v.val COLLATE \"C\"))"
               " INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified, ccpId)"
               " SELECT $1, v.n, v.t, v.val, $5, 0, 0 FROM v WHERE NOT EXISTS (SELECT 1 FROM APP_SubClientProp P"
               " WHERE P.componentNameId = $1 AND P.modified = 0 AND P.attrName = v.n AND P.attrType = v.t"
               " AND P.attrVal = v.val COLLATE \"C\")",
               {kPgInt4, kPgTextArray, kPgInt4Array, kPgTextArray, kPgInt8});
    int sc = kFirstWriteSc + 4, careSc = kFirstWriteSc + 8;
    timed(2, [&] {
        pg.exec("BEGIN");
        for (const auto& prop : props) {
            p.clear();
            pg.run("ops_stage", p.add(sc).add(prop.getName()).add(prop.getType()).add(prop.getValue()).add(1700000000));
        }
        pg.exec("COMMIT");
        ++sc;
    }, [&] {
        std::vector<std::string> names, types, values;
        for (const auto& prop : props) {
            names.push_back(prop.getName());
            types.push_back(std::to_string(prop.getType()));
            values.push_back(prop.getValue());
        }
        p.clear();
        p.add(careSc).add(pgArray(names)).add(pgArray(types)).add(pgArray(values)).add(1700000000);
        if (pg.run("care_stage", p).affected() != static_cast<long long>(props.size())) die("careful staged write");
        ++careSc;
    });

    // The cascade's statements as on the embedded engine ($1 the client, $2 the time).
    const char* const cascade[] = {
        "UPDATE APP_Application SET subclientStatus = subclientStatus | 2 WHERE clientId = $1",
        "INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified, ccpId)"
        " SELECT id, 'Subclient Deconfigured Time', 10, $2, $2, 0, 0 FROM APP_Application AP WHERE clientId = $1"
        " AND NOT EXISTS (SELECT 1 FROM APP_SubClientProp P WHERE P.componentNameId = AP.id"
        " AND P.attrName = 'Subclient Deconfigured Time' AND P.modified = 0)",
        "UPDATE APP_BackupSetName SET status = status | 2 WHERE id IN (SELECT backupSet FROM APP_Application WHERE clientId = $1)",
        "SELECT VMClientId, ChildBackupSetId FROM APP_VMBackupSet"
        " WHERE ParentBackupSetId IN (SELECT backupSet FROM APP_Application WHERE clientId = $1)",
        "UPDATE APP_InstanceName SET status = status | 2 WHERE id IN (SELECT instance FROM APP_Application WHERE clientId = $1)"
        " AND id <> 1 AND (status & 2097152) = 0",
        "DELETE FROM APP_ClientProp WHERE componentNameId = $1 AND attrType = 2 AND attrVal = '0' AND modified = 0"
        " AND (attrName IN ('sys:apptype: deleted ' || $1, 'PlatformDeleted 4', 'deleted')"
        " OR attrName IN (SELECT 'sys:apptype: deleted ' || appTypeId FROM APP_Application WHERE clientId = $1))",
        "INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, created, modified)"
        " SELECT $1, name, 2, 1, $2, 0 FROM (SELECT DISTINCT 'sys:apptype: deleted ' || appTypeId AS name"
        " FROM APP_Application WHERE clientId = $1) D WHERE NOT EXISTS (SELECT 1 FROM APP_ClientProp"
        " WHERE componentNameId = $1 AND attrName = D.name AND attrVal = '1' AND modified = 0)",
        "INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, created, modified)"
        " SELECT $1, 'PlatformDeleted 4', 2, 1, $2, 0 WHERE EXISTS (SELECT 1 FROM APP_Application WHERE clientId = $1)"
        " AND NOT EXISTS (SELECT 1 FROM APP_ClientProp WHERE componentNameId = $1"
        " AND attrName = 'PlatformDeleted 4' AND attrVal = '1' AND modified = 0)",
        "INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, created, modified)"
        " SELECT $1, 'deleted', 2, 1, $2, 0 WHERE EXISTS (SELECT 1 FROM APP_Application WHERE clientId = $1)"
        " AND NOT EXISTS (SELECT 1 FROM APP_ClientProp WHERE componentNameId = $1"
        " AND attrName = 'deleted' AND attrVal = '1' AND modified = 0)",
    };
    const int statements = static_cast<int>(sizeof cascade / sizeof cascade[0]);
    for (int i = 0; i < statements; ++i)
        pg.prepare("ops_cascade" + std::to_string(i), cascade[i], {kPgInt4, kPgInt8});
    int del = kFirstDelClient + 3, careDel = kFirstDelClient + 6;
    timed(3, [&] {
        pg.exec("BEGIN");
        for (int i = 0; i < statements; ++i) {
            p.clear();
            pg.run("ops_cascade" + std::to_string(i), p.add(del).add(1700000000));
        }
        pg.exec("COMMIT");
        ++del;
    }, [&] {
        p.clear();
        p.add(careDel).add(1700000000);
        std::vector<PgStep> steps{{"BEGIN"}};
        for (int i = 0; i < statements; ++i) steps.push_back({"ops_cascade" + std::to_string(i), &p});
        steps.push_back({"COMMIT"});
        if (pg.pipeline(steps)[1].affected() != 100) die("careful cascade");
        ++careDel;
    });

    pg.prepare("ops_lookup", numbered(kLookupSql), {kPgInt4});
    timed(4, [&] {
        for (int i = 0; i < k.calls[4]; ++i) {
            p.clear();
            PgResult r = pg.run("ops_lookup", p.add(kLookupBase + i % 800));
            if (r.rows() != 1) die("raw os lookup");
            std::string n = r.text(0, 1);
            std::string v = r.text(0, 2);
        }
    }, nullptr);

    pg.prepare("ops_owner", numbered(kOwnerSql), {kPgInt4});
    pg.prepare("ops_current", numbered(kCurrentSql), {kPgInt4, kPgText});
    pg.prepare("ops_end", numbered(kEndSql), {kPgInt8, kPgInt4});
    pg.prepare("ops_new", numbered(kNewSql), {kPgInt4, kPgText, kPgText, kPgInt8});
    std::unique_ptr<CarefulWrites> writes(careful ? new CarefulWrites(pg) : nullptr);
    timed(5, rawWrites([&](const std::string& name, const std::string& value) {
        pg.exec("BEGIN");
        p.clear();
        if (pg.run("ops_owner", p.add(kWriteClient)).rows() != 1) die("raw owner");
        p.clear();
        PgResult r = pg.run("ops_current", p.add(kWriteClient).add(name));
        const bool found = r.rows() == 1;
        const bool changed = !found || r.text(0, 1) != value || r.int64(0, 2) != 1;
        if (changed && found) {
            p.clear();
            pg.run("ops_end", p.add(1700000000).add(static_cast<int>(r.int64(0, 0))));
        }
        if (changed) {
            p.clear();
            pg.run("ops_new", p.add(kWriteClient).add(name).add(value).add(1700000000));
        }
        pg.exec("COMMIT");
    }), careful ? rawWrites([&](const std::string& name, const std::string& value) {
        if (!writes->write(kWriteClient, name, value, 1700000000)) die("careful one-property write");
    }, "bench careful written property") : std::function<void()>());

    pg.prepare("ops_guid", numbered(kGuidSql), {kPgText});
    timed(6, [&] {
        for (int i = 0; i < k.calls[6]; ++i) {
            p.clear();
            PgResult r = pg.run("ops_guid", p.add(lookupGuid(i)));
            if (r.rows() != 1 || r.int64(0, 0) != kLookupBase + i % 800) die("raw GUID lookup");
        }
    }, [&] {
        for (int i = 0; i < k.calls[6]; ++i)
            if (reads->guidLookup(lookupGuid(i)) != kLookupBase + i % 800) die("careful GUID lookup");
    });
}

void removeOperationRows() {
    if (!g_onServer) return;
    PgRawConnection pg(serverConnInfo());
    removeRows(pg);
}

}  // namespace bench
