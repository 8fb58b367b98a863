// Whole operations of the interfaces (frame, own transaction, procedures,
// batches, row mapping) beside the same statements written directly on the
// SQLite C API over the same rows: seven operations at 100,000 rows per
// table, each at 1,000 and at 100,000 rows (per-call cost, which must not
// follow the size of the database), a procedure-backed lookup from 1, 2, 4
// and 8 threads with a writer committing beside them, the resident set
// over a million procedure calls, and the property read and the lookup
// from 1, 2, 4 and 8 processes. On a server (the settings name it) the
// rows are added to its database through libpq in one transaction and
// removed again, the raw side is the same statements on libpq, a careful
// raw client (one exchange where one suffices) runs beside it, and the
// round trips per call print beside the times. Part of db_bench; no test.
#include "PgBaseline.h"
#include "SqliteBaseline.h"

#include "applib/ApplProperty.h"
#include "catalog/AdaptersInterfaceDB.h"
#include "entities/clients/GlobalParamInterfaceDB.h"
#include "entities/instances/SCInterfaceDB.h"
#include "entities/clients/clientinterfacedb.h"
#include "db/layer/DBcodes.h"
#include "util/Settings.h"
#include "util/SettingsCatalog.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench {
namespace {

// Ids of the rows every size shares; the rest of each table is filler owned
// by other clients, backup sets and subclients.
constexpr int kClient = 1000;         // 200 properties
constexpr int kBackupSet = 500;       // the listed backup set
constexpr int kFirstDelClient = 2000; // clients of 100 subclients each, one per cascade run
constexpr int kDelClients = 9;        // three runs each of the library, raw and the careful raw client
constexpr int kFirstWriteSc = 900000; // empty subclients, one per staged write
constexpr int kWriteScs = 12;         // the same three sides, three runs each, and spares
constexpr int kLookupBase = 10100;   // 800 clients looked up, present at every size
constexpr int kWriteClient = 10011;  // a filler client whose one property is rewritten
constexpr int kProps = 200, kStaged = 1000, kCalls = 10000, kWrites = 200;

// The one-property write's statements as its procedure runs them: the owner
// looked up, the current row read, its value compared, the row ended and its
// successor inserted (history kept).
const char* const kOwnerSql = "SELECT 1 FROM APP_Client WHERE id = ?";
const char* const kCurrentSql =
    "SELECT id, attrVal, attrType FROM APP_ClientProp WHERE componentNameId = ? AND modified = 0 AND attrName = ?";
const char* const kEndSql = "UPDATE APP_ClientProp SET modified = ? WHERE id = ?";
const char* const kNewSql =
    "INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, created, modified, ccpId)"
    " VALUES (?, ?, 1, ?, ?, 0, 0)";
// Each call writes a value no call wrote before, so each one changes the row.
int g_writeValue = 0;
std::string nextValue() { return "value " + std::to_string(++g_writeValue); }

// The texts with $n for ?n, for libpq.
std::string numbered(const char* sql) {
    std::string s;
    int n = 0;
    for (const char* c = sql; *c; ++c) s += *c == '?' ? "$" + std::to_string(++n) : std::string(1, *c);
    return s;
}

void step(RawStatement& st) {
    if (!st.stepDone()) die(std::string("fill: ") + st.sql());
    st.reset();
}

std::string serverConnInfo() {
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

// A fresh database of `rows` rows per table (clients, application ids,
// client and subclient properties) holding the shared rows above.
// On a server they are added to its database (the path is empty).
std::string makeDatabase(const std::string& dir, int rows, int listed) {
    if (g_onServer) {
        fillServer(rows, listed);
        return std::string();
    }
    const std::string path = dir + "/appmgr-ops-" + std::to_string(rows) + "-" + std::to_string(listed) + "-" +
                             std::to_string(getpid()) + ".db";
    freshDatabase(path);
    RawConnection raw(path);
    raw.exec("BEGIN");
    raw.exec("INSERT OR IGNORE INTO simOperatingSystem (id, Name, Type, Version) VALUES (1, 'Win', 'Windows', '10'),"
             " (2, 'Linux', 'Unix', '5'), (3, 'NW', 'NetWare', '6')");
    RawStatement client = raw.prepare(
        "INSERT INTO APP_Client (id, name, net_hostname, simOperatingSystemId, GUID, releaseId) VALUES (?, ?, ?, ?, ?, 16)");
    RawStatement app = raw.prepare(
        "INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, subclientName, subclientStatus, GUID)"
        " VALUES (?, ?, 33, ?, ?, ?, 0, ?)");
    RawStatement cprop = raw.prepare(
        "INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES (?, ?, 1, ?, 1, 0)");
    RawStatement sprop = raw.prepare(
        "INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified, ccpId)"
        " VALUES (?, ?, 1, ?, 1, 0, 0)");
    for (int i = 0; i < rows; ++i) {
        const int id = 10000 + i;
        client.bindInt(1, i == 0 ? kClient : (i <= kDelClients ? kFirstDelClient + i - 1 : id));
        client.bindText(2, "client" + std::to_string(i));
        client.bindText(3, "host" + std::to_string(i) + ".example.com");
        client.bindInt(4, 1 + i % 3);
        client.bindText(5, "C-" + std::to_string(i));
        step(client);
    }
    // Application ids: `listed` subclients of the listed backup set, 100 for
    // each cascade client, one empty subclient per staged write, the rest filler.
    int appId = 1000000, made = 0;
    auto addApp = [&](int id, int clientId, int instance, int backupSet) {
        app.bindInt(1, id);
        app.bindInt(2, clientId);
        app.bindInt(3, instance);
        app.bindInt(4, backupSet);
        app.bindText(5, "sc" + std::to_string(id));
        app.bindText(6, "A-" + std::to_string(id));
        step(app);
        ++made;
    };
    for (int i = 0; i < listed; ++i) addApp(appId++, kClient, 7, kBackupSet);
    for (int c = 0; c < kDelClients; ++c)
        for (int i = 0; i < 100; ++i) addApp(appId++, kFirstDelClient + c, 70 + c, 600 + c);
    for (int i = 0; i < kWriteScs; ++i) addApp(kFirstWriteSc + i, kClient, 7, 501);
    while (made < rows) addApp(appId++, 10000 + made % rows, 100 + made % 50, 1000 + made / 10);
    // Client properties: 200 of the measured client, the rest filler; subclient properties all filler.
    for (int i = 0; i < rows; ++i) {
        cprop.bindInt(1, i < kProps ? kClient : 10000 + i % rows);
        cprop.bindText(2, "prop" + std::to_string(i));
        cprop.bindText(3, "value " + std::to_string(i));
        step(cprop);
        sprop.bindInt(1, 1000000 + i % rows);
        sprop.bindText(2, "prop" + std::to_string(i));
        sprop.bindText(3, "value " + std::to_string(i));
        step(sprop);
    }
    for (RawStatement* st : {&client, &app, &cprop, &sprop}) st->finalize();
    raw.exec("COMMIT");
    return path;
}

void dropDatabase(const std::string& path) {
    if (!g_onServer) return removeDatabase(path);
    PgRawConnection pg(serverConnInfo());
    removeRows(pg);
}

// Per-call seconds of each operation, library and raw, at one size; on a
// server the careful raw client's beside them (care, 0 where not run).
constexpr int kWorks = 7;
struct Costs {
    double lib[kWorks];
    double raw[kWorks];
    int calls[kWorks];
    double libTrips[kWorks];  // per call, on a server
    double rawTrips[kWorks];
    double care[kWorks];
    double careTrips[kWorks];
};
const char* const kWork[kWorks] = {
    "client property read, 200 properties, with its access check",
    "list of the subclients of a backup set (main facade)",
    "1,000-property subclient write through the staging path",
    "cascade delete of a client with 100 subclients",
    "facade lookup running a procedure (getSimOSType)",
    "a client's one-property setProperties (history kept)",
    "facade lookup of a client by GUID (getClientIdFromGUID)",
};
// The targets on a server, against the careful raw client.
const char* const kTarget[kWorks] = {"<= 1.3x", "<= 1.5x", "<= 1.5x", "<= 1.5x", "<= 1.3x", "<= 1.5x", "<= 1.3x"};

// The GUID lookup's statement as the library sends it (every column of the
// row) and as a careful client would (the id alone); the GUIDs looked up
// are those of the lookup clients (the fill's 'C-' and the row's number).
const char* const kGuidSql = "SELECT * FROM APP_Client WHERE GUID = ?";
const char* const kGuidIdSql = "SELECT id FROM APP_Client WHERE GUID = ?";
std::string lookupGuid(int i) { return "C-" + std::to_string(kLookupBase - 10000 + i % 800); }

// The statement getSimOSType's procedure runs, written directly.
const char* const kLookupSql =
    "SELECT O.id, O.Name, O.Version, O.Type, C.net_hostname, CAST(C.releaseId AS TEXT)"
    " FROM APP_Client C, simOperatingSystem O WHERE C.id = ? AND O.id = C.simOperatingSystemId";

// The raw side of the one-property write: one write of a value, made now
// (the row's insert), and the timed work: kWrites writes of property name.
std::function<void()> rawWrites(const std::function<void(const std::string&, const std::string&)>& write,
                                const std::string& name = "bench raw written property") {
    write(name, nextValue());
    return [write, name] {
        for (int i = 0; i < kWrites; ++i) write(name, nextValue());
    };
}

// The library's works that can run any number of times (the reads, the
// one-property write, which ends its row and writes the next, and on a
// server the staged write and the cascade, each on the next subclient or
// client of its own), kept to be run by turns with the raw sides (see
// rawOnServer); the others stay empty.
using Again = std::function<void()>[kWorks];

// The reads of the property read, as the library sends them: the agent row
// of the one agent type that matters, the global configuration, the
// client's current properties in the order of their ids.
const char* const kAgentSql = "SELECT id FROM APP_WLAName WHERE clientId = $1 AND appTypeId = $2";
const char* const kGlobalSql = "SELECT value FROM QVGlobalParam WHERE name = $1 AND modified = 0";
const char* const kPropsSql =
    "SELECT id, attrName, attrType, attrVal FROM APP_ClientProp WHERE componentNameId = $1 AND modified = 0 ORDER BY id";

// What a careful program written on libpq sends for the reads it shares
// with the process table (processTable): every statement prepared once
// with typed parameters, no transaction around a read, the property read's
// three statements in one pipeline (none needs another's rows): one
// exchange a call.
class CarefulReads {
public:
    explicit CarefulReads(PgRawConnection& pg) : m_pg(pg) {
        std::string lookup = numbered(kLookupSql);
        m_pg.prepare("care_agent", kAgentSql, {kPgInt4, kPgInt4});
        m_pg.prepare("care_global", kGlobalSql, {kPgText});
        m_pg.prepare("care_props", kPropsSql, {kPgInt4});
        m_pg.prepare("care_lookup", lookup, {kPgInt4});
        m_pg.prepare("care_guid", numbered(kGuidIdSql), {kPgText});
    }
    // The client's current properties to sink; the number delivered.
    int propertyRead(int client, PropertySink& s) {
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
    bool osLookup(int client) {
        m_one.clear();
        PgResult r = m_pg.run("care_lookup", m_one.add(client));
        if (r.rows() != 1) return false;
        std::string n = r.text(0, 1), v = r.text(0, 2);
        return true;
    }
    long long guidLookup(const std::string& guid) {
        m_one.clear();
        PgResult r = m_pg.run("care_guid", m_one.add(guid));
        return r.rows() == 1 ? r.int64(0, 0) : -1;
    }

private:
    PgRawConnection& m_pg;
    PgParams m_agent, m_global, m_props, m_one;
};

// The raw sides on a server. The library's statements on libpq, each
// prepared once with typed parameters, one exchange after another as the
// library sends them (the staged write on subclients 4-6, the cascade on
// clients 3-5, as on the embedded engine); with careful (the main table),
// beside them what a careful program would send for the same work: the
// reads of CarefulReads, the staged rows as arrays bound to one statement
// that also ends the rows they replace (subclients 8-10), the cascade's
// statements and its BEGIN and COMMIT in one pipeline (clients 6-8), the
// one-property write as one statement (its row locked, ended and followed
// by the new one); a single statement runs in a transaction of its own, so
// none of these sends a BEGIN. The list and getSimOSType have one statement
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
            p.clear();
            PgResult r = pg.run("ops_list", p.add(kBackupSet));
            for (int row = 0; row < r.rows(); ++row) {
                ids.push_back(static_cast<unsigned long>(r.int64(row, 0)));
                names.push_back(r.text(row, 1));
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
    // One statement: the owner, the current row locked, ended when its value
    // or type differs, its successor inserted (none when the owner is
    // missing or the value is the same).
    pg.prepare("care_write",
               "WITH owner AS (SELECT id FROM APP_Client WHERE id = $1),"
               " cur AS (SELECT id, attrVal, attrType FROM APP_ClientProp WHERE componentNameId = $1 AND modified = 0"
               " AND attrName = $2 FOR UPDATE),"
               " ended AS (UPDATE APP_ClientProp SET modified = $4 WHERE id IN (SELECT id FROM cur WHERE attrType <> 1"
               " OR attrVal <> $3 COLLATE \"C\") AND EXISTS (SELECT 1 FROM owner))"
               " INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, created, modified, ccpId)"
               " SELECT $1, $2, 1, $3, $4, 0, 0 FROM owner"
               " WHERE NOT EXISTS (SELECT 1 FROM cur WHERE attrType = 1 AND attrVal = $3 COLLATE \"C\")",
               {kPgInt4, kPgText, kPgText, kPgInt8});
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
        p.clear();
        if (pg.run("care_write", p.add(kWriteClient).add(name).add(value).add(1700000000)).affected() != 1)
            die("careful one-property write");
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

// count procedure lookups (getSimOSType) over the lookup clients in turn.
void lookupCalls(int count) {
    AdaptersInterfaceDB facade;
    std::string e;
    for (int i = 0; i < count; ++i) {
        unsigned long os = 0;
        std::string a, b, c;
        int type = 0;
        check(static_cast<int>(facade.getSimOSType(kLookupBase + i % 800, e, os, a, b, c, type, nullptr)), "getSimOSType");
    }
}

Costs measure(const std::string& path, int listed, bool print) {
    Costs k{};
    // The raw side on the embedded engine (on a server rawOnServer's).
    std::unique_ptr<RawConnection> raw(g_onServer ? nullptr : new RawConnection(path));
    ClientInterfaceDB clients(2, "");
    SCInterfaceDB subclients;
    AdaptersInterfaceDB facade;
    std::string err;
    const int reads = 200;
    Again again;

    // 1. Client property read.
    k.calls[0] = reads;
    k.lib[0] = best(again[0] = [&] {
        for (int i = 0; i < reads; ++i) {
            PropertySink s;
            check(static_cast<int>(clients.getProperties(kClient, 0, err, &s, nullptr)), "getProperties");
            if (s.n != kProps) die("getProperties saw " + std::to_string(s.n));
        }
    });
    // The same three statements: the client's agent row of the one agent
    // type that matters, its current properties (in the order of their ids,
    // as the library's read of the property table asks), the global
    // configuration.
    k.libTrips[0] = lastTrips() / k.calls[0];
    if (!g_onServer) k.raw[0] = best([&] {
        RawStatement agent = raw->prepare("SELECT id FROM APP_WLAName WHERE clientId = ? AND appTypeId = ?");
        RawStatement global = raw->prepare("SELECT value FROM QVGlobalParam WHERE name = ? AND modified = 0");
        RawStatement st = raw->prepare(
            "SELECT id, attrName, attrType, attrVal FROM APP_ClientProp WHERE componentNameId = ? AND modified = 0"
            " ORDER BY id");
        for (int i = 0; i < reads; ++i) {
            PropertySink s;
            agent.bindInt(1, kClient);
            agent.bindInt(2, 107);
            while (agent.stepRow()) {}
            agent.reset();
            global.bindStaticText(1, "WBA Configuration Parameters");
            while (global.stepRow()) {}
            global.reset();
            st.bindInt(1, kClient);
            while (st.stepRow())
                s.getPropertiesCallback(st.columnText(1), static_cast<unsigned long>(st.columnInt(2)), st.columnText(3), 0);
            st.reset();
            if (s.n != kProps) die("raw property read");
        }
        for (RawStatement* x : {&agent, &global, &st}) x->finalize();
    });

    // 2. Subclient list of a backup set.
    const int lists = listed >= 10000 ? 5 : 50;
    k.calls[1] = lists;
    k.lib[1] = best(again[1] = [&] {
        for (int i = 0; i < lists; ++i) {
            std::list<unsigned long> ids;
            std::list<std::string> names;
            std::list<bool> defaults;
            check(static_cast<int>(facade.getSubclientList(ids, names, defaults, err, 33, kBackupSet, nullptr, 0)),
                  "getSubclientList");
            if (static_cast<int>(ids.size()) != listed) die("getSubclientList saw " + std::to_string(ids.size()));
        }
    });
    k.libTrips[1] = lastTrips() / k.calls[1];
    if (!g_onServer) k.raw[1] = best([&] {
        RawStatement st = raw->prepare(
            "SELECT DISTINCT id, subclientName, subclientStatus FROM APP_Application WHERE backupSet = ?");
        for (int i = 0; i < lists; ++i) {
            std::list<unsigned long> ids;
            std::list<std::string> names;
            st.bindInt(1, kBackupSet);
            while (st.stepRow()) {
                ids.push_back(static_cast<unsigned long>(st.columnInt(0)));
                names.push_back(st.columnText(1));
            }
            st.reset();
            if (static_cast<int>(ids.size()) != listed) die("raw list");
        }
        st.finalize();
    });

    // 3. Staged 1,000-property write on an empty subclient: the library's
    // runs on subclients 0-2, the raw inserts on 4-6.
    std::vector<ApplProperty> props;
    for (int i = 0; i < kStaged; ++i) props.emplace_back("p" + std::to_string(i), 1, "v" + std::to_string(i), 0);
    std::list<const ApplProperty*> ptrs;
    for (const auto& p : props) ptrs.push_back(&p);
    k.calls[2] = 1;
    int sc = kFirstWriteSc;
    std::function<void()> stage = [&] {
        check(static_cast<int>(subclients.setProperties(sc++, ptrs, true, err, nullptr, nullptr)), "setProperties");
    };
    if (g_onServer) {
        again[2] = stage;  // by turns with the raw sides (rawOnServer)
    } else {
        k.lib[2] = best(stage);
        k.libTrips[2] = lastTrips() / k.calls[2];
    }
    sc = kFirstWriteSc + 4;
    if (!g_onServer) k.raw[2] = best([&] {
        raw->exec("BEGIN IMMEDIATE");
        RawStatement st = raw->prepare(
            "INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified, ccpId)"
            " VALUES (?, ?, ?, ?, ?, 0, 0)");
        for (const auto& p : props) {
            st.bindInt(1, sc);
            st.bindStaticText(2, p.getName().c_str());
            st.bindInt(3, p.getType());
            st.bindStaticText(4, p.getValue().c_str());
            st.bindInt(5, 1700000000);
            step(st);
        }
        st.finalize();
        raw->exec("COMMIT");
        ++sc;
    });

    // 4. Cascade delete of a client with 100 subclients: the library on
    // clients 0-2, the same statements written directly on clients 3-5: the
    // subclients marked and given their deconfigured time, the backup sets
    // and instances marked, the virtual-machine backup sets under the marked
    // backup sets looked up (there are none here, so nothing is
    // deconfigured), the client's '0' markers removed and its '1' markers
    // added where it has none.
    k.calls[3] = 1;
    int del = kFirstDelClient, libDel = kFirstDelClient;
    std::function<void()> cascade = [&] {
        check(static_cast<int>(facade.recursiveDelAppIds(libDel, libDel, 1, err, nullptr, 0)), "recursiveDelAppIds");
        ++libDel;
    };
    if (g_onServer) {
        again[3] = cascade;
    } else {
        k.lib[3] = best(cascade);
        k.libTrips[3] = lastTrips() / k.calls[3];
    }
    del = kFirstDelClient + 3;
    if (!g_onServer) k.raw[3] = best([&] {
        raw->exec("BEGIN IMMEDIATE");
        const char* statements[] = {
            "UPDATE APP_Application SET subclientStatus = subclientStatus | 2 WHERE clientId = ?1",
            "INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified, ccpId)"
            " SELECT id, 'Subclient Deconfigured Time', 10, ?2, ?2, 0, 0 FROM APP_Application AP WHERE clientId = ?1"
            " AND NOT EXISTS (SELECT 1 FROM APP_SubClientProp P WHERE P.componentNameId = AP.id"
            " AND P.attrName = 'Subclient Deconfigured Time' AND P.modified = 0)",
            "UPDATE APP_BackupSetName SET status = status | 2 WHERE id IN (SELECT backupSet FROM APP_Application WHERE clientId = ?1)",
            "SELECT VMClientId, ChildBackupSetId FROM APP_VMBackupSet"
            " WHERE ParentBackupSetId IN (SELECT backupSet FROM APP_Application WHERE clientId = ?1)",
            "UPDATE APP_InstanceName SET status = status | 2 WHERE id IN (SELECT instance FROM APP_Application WHERE clientId = ?1)"
            " AND id <> 1 AND (status & 2097152) = 0",
            "DELETE FROM APP_ClientProp WHERE componentNameId = ?1 AND attrType = 2 AND attrVal = '0' AND modified = 0"
            " AND (attrName IN ('sys:apptype: deleted ' || ?1, 'PlatformDeleted 4', 'deleted')"
            " OR attrName IN (SELECT 'sys:apptype: deleted ' || appTypeId FROM APP_Application WHERE clientId = ?1))",
            "INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, created, modified)"
            " SELECT ?1, name, 2, 1, ?2, 0 FROM (SELECT DISTINCT 'sys:apptype: deleted ' || appTypeId AS name"
            " FROM APP_Application WHERE clientId = ?1) WHERE NOT EXISTS (SELECT 1 FROM APP_ClientProp"
            " WHERE componentNameId = ?1 AND attrName = name AND attrVal = '1' AND modified = 0)",
            "INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, created, modified)"
            " SELECT ?1, 'PlatformDeleted 4', 2, 1, ?2, 0 WHERE EXISTS (SELECT 1 FROM APP_Application WHERE clientId = ?1)"
            " AND NOT EXISTS (SELECT 1 FROM APP_ClientProp WHERE componentNameId = ?1"
            " AND attrName = 'PlatformDeleted 4' AND attrVal = '1' AND modified = 0)",
            "INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, created, modified)"
            " SELECT ?1, 'deleted', 2, 1, ?2, 0 WHERE EXISTS (SELECT 1 FROM APP_Application WHERE clientId = ?1)"
            " AND NOT EXISTS (SELECT 1 FROM APP_ClientProp WHERE componentNameId = ?1"
            " AND attrName = 'deleted' AND attrVal = '1' AND modified = 0)",
        };
        for (const char* text : statements) {
            RawStatement st = raw->prepare(text);
            st.bindInt(1, del);
            st.bindInt(2, 1700000000);
            step(st);
            st.finalize();
        }
        raw->exec("COMMIT");
        ++del;
    });

    // 5. getSimOSType.
    k.calls[4] = kCalls;
    k.lib[4] = best(again[4] = [&] { lookupCalls(kCalls); });
    k.libTrips[4] = lastTrips() / k.calls[4];
    if (!g_onServer) k.raw[4] = best([&] {
        RawStatement st = raw->prepare(kLookupSql);
        for (int i = 0; i < kCalls; ++i) {
            st.bindInt(1, kLookupBase + i % 800);
            if (!st.stepRow()) die("raw os lookup");
            std::string n = st.columnText(1);
            std::string v = st.columnText(2);
            st.reset();
        }
        st.finalize();
    });
    // 6. One property of a client rewritten, history kept: its first write
    // (an insert) goes before the clock, so each timed call ends the current
    // row and inserts its successor. The raw side writes its own property.
    k.calls[5] = kWrites;
    auto write = [&] {
        const ApplProperty prop("bench written property", 1, nextValue(), 0);
        const std::list<const ApplProperty*> one{&prop};
        check(static_cast<int>(clients.setProperties(kWriteClient, one, true, err, nullptr, nullptr)), "setProperties");
    };
    write();
    k.lib[5] = best(again[5] = [&] {
        for (int i = 0; i < kWrites; ++i) write();
    });
    k.libTrips[5] = lastTrips() / k.calls[5];
    if (!g_onServer) {
        RawStatement owner = raw->prepare(kOwnerSql), current = raw->prepare(kCurrentSql);
        RawStatement end = raw->prepare(kEndSql), add = raw->prepare(kNewSql);
        k.raw[5] = best(rawWrites([&](const std::string& name, const std::string& value) {
            raw->exec("BEGIN IMMEDIATE");
            owner.bindInt(1, kWriteClient);
            if (!owner.stepRow()) die("raw owner");
            owner.reset();
            current.bindInt(1, kWriteClient);
            current.bindText(2, name);
            const bool found = current.stepRow();
            const int id = found ? current.columnInt(0) : 0;
            const bool changed = !found || current.columnText(1) != value || current.columnInt(2) != 1;
            current.reset();
            if (changed && found) {
                end.bindInt(1, 1700000000);
                end.bindInt(2, id);
                step(end);
            }
            if (changed) {
                add.bindInt(1, kWriteClient);
                add.bindText(2, name);
                add.bindText(3, value);
                add.bindInt(4, 1700000000);
                step(add);
            }
            raw->exec("COMMIT");
        }));
        for (RawStatement* x : {&owner, &current, &end, &add}) x->finalize();
    }
    // 7. A client looked up by its GUID.
    k.calls[6] = kCalls;
    k.lib[6] = best(again[6] = [&] {
        for (int i = 0; i < kCalls; ++i) {
            unsigned long id = 0;
            check(static_cast<int>(facade.getClientIdFromGUID(lookupGuid(i), id, err, nullptr)), "getClientIdFromGUID");
            if (id != static_cast<unsigned long>(kLookupBase + i % 800)) die("getClientIdFromGUID found " + std::to_string(id));
        }
    });
    k.libTrips[6] = lastTrips() / k.calls[6];
    if (!g_onServer) k.raw[6] = best([&] {
        RawStatement st = raw->prepare(kGuidSql);
        for (int i = 0; i < kCalls; ++i) {
            st.bindText(1, lookupGuid(i));
            if (!st.stepRow() || st.columnInt(0) != kLookupBase + i % 800) die("raw GUID lookup");
            st.reset();
        }
        st.finalize();
    });

    if (g_onServer) rawOnServer(k, listed, props, again, print);
    for (int w = 0; w < kWorks && print; ++w) {
        std::string work = kWork[w];
        if (w == 1) work = "list of " + std::to_string(listed) + " subclients of a backup set (main facade)";
        if (w == 4) work = std::to_string(kCalls) + " facade lookups running a procedure (getSimOSType)";
        if (w == 6) work = std::to_string(kCalls) + " facade lookups of a client by GUID (getClientIdFromGUID)";
        const char* target = g_onServer ? kTarget[w] : w == 4 || w == 6 ? "<= 1.3x" : "<= 1.5x";
        report(work, k.lib[w], k.raw[w], target, k.libTrips[w], k.rawTrips[w], k.care[w], k.careTrips[w]);
    }
    return k;
}

// Calls per second of getSimOSType from n threads (wall clock over the
// slowest thread), a writer committing a small transaction every
// millisecond beside them; busy answers are counted, not hidden. With raw,
// each thread runs the lookup's SELECT on its own connection instead: how
// far the engine itself scales on this machine (every read transaction
// takes the file's shared-memory locks, under one mutex per process). On a
// server the raw threads run it on libpq, the time per call is wall time
// and the round trips per call count those of all threads and the writer.
struct ThreadRun {
    double rate = 0, cpuPerCall = 0, trips = 0;
    int writes = 0, writerFailures = 0, failures = 0;
};

ThreadRun runThreads(int n, const std::string& path, bool raw) {
    // Read before the writer starts and after it ended: every exchange of
    // the run, the writer's too, and nothing else.
    const unsigned long long trips0 = exchanges();
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0}, writerFailures{0}, writes{0};
    std::thread writer([&] {
        GlobalParamInterfaceDB params;
        std::string e;
        int i = 0;
        while (!stop) {
            if (params.setProperty(ApplProperty("bench writer", 1, std::to_string(i++), 0), e, false, nullptr) != 0)
                ++writerFailures;
            ++writes;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const int per = 20000 / n * 2;
    std::vector<std::thread> readers;
    std::vector<double> cpu(static_cast<size_t>(n));
    // The clock runs from the moment every thread is ready to call (the raw
    // ones connected and prepared: a program on libpq keeps its connections
    // as the library's pool keeps its own) to the end of the slowest thread's
    // last call; what a thread then does as it ends is not counted.
    StartGate gate(n);
    auto startTogether = [&] { gate.arrive(); };
    std::vector<std::chrono::steady_clock::time_point> ends(static_cast<size_t>(n));
    for (int t = 0; t < n; ++t)
        readers.emplace_back([&, t] {
            struct Done {
                std::chrono::steady_clock::time_point& at;
                ~Done() { at = std::chrono::steady_clock::now(); }
            };
            if (raw && g_onServer) {
                PgRawConnection conn(serverConnInfo());
                std::string lookup = kLookupSql;
                lookup.replace(lookup.find('?'), 1, "$1");
                conn.prepare("ops_lookup", lookup, {kPgInt4});
                PgParams p;
                startTogether();
                Done done{ends[static_cast<size_t>(t)]};
                cpu[static_cast<size_t>(t)] = seconds([&] {
                    for (int i = 0; i < per; ++i) {
                        p.clear();
                        PgResult r = conn.run("ops_lookup", p.add(kLookupBase + (i * 7 + t) % 800));
                        if (r.rows() != 1) ++failures;
                        else std::string a = r.text(0, 1), b = r.text(0, 2);
                    }
                });
                return;
            }
            if (raw) {
                RawConnection conn(path);
                RawStatement st = conn.prepare(kLookupSql);
                startTogether();
                {
                Done done{ends[static_cast<size_t>(t)]};
                cpu[static_cast<size_t>(t)] = seconds([&] {
                    for (int i = 0; i < per; ++i) {
                        st.bindInt(1, kLookupBase + (i * 7 + t) % 800);
                        if (!st.stepRow()) ++failures;
                        std::string a = st.columnText(1);
                        std::string b = st.columnText(2);
                        st.reset();
                    }
                });
                }
                st.finalize();
                return;
            }
            AdaptersInterfaceDB facade;
            std::string e;
            startTogether();
            Done done{ends[static_cast<size_t>(t)]};
            cpu[static_cast<size_t>(t)] = seconds([&] {
                for (int i = 0; i < per; ++i) {
                    unsigned long os = 0;
                    std::string a, b, c;
                    int type = 0;
                    if (facade.getSimOSType(kLookupBase + (i * 7 + t) % 800, e, os, a, b, c, type, nullptr) != 0) ++failures;
                }
            });
        });
    gate.allArrived();
    const std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
    gate.release();
    for (auto& r : readers) r.join();
    const double wall = std::chrono::duration<double>(*std::max_element(ends.begin(), ends.end()) - t0).count();
    stop = true;
    writer.join();
    ThreadRun run;
    run.trips = static_cast<double>(exchanges() - trips0) / (per * n);
    run.rate = per * n / wall;
    for (double c : cpu) run.cpuPerCall += c;
    run.cpuPerCall = run.cpuPerCall / (per * n) * 1e6;
    run.writes = writes;
    run.writerFailures = writerFailures;
    run.failures = failures;
    return run;
}

// Each row is the best of three runs (a shared machine's other work only
// ever slows a run down); the failures are those of all three.
ThreadRun bestOfThree(int n, const std::string& path, bool raw, int& writes, int& writerFailures, int& failures) {
    ThreadRun best;
    for (int r = 0; r < 3; ++r) {
        ThreadRun run = runThreads(n, path, raw);
        writes += run.writes;
        writerFailures += run.writerFailures;
        failures += run.failures;
        if (run.rate > best.rate) best = run;
    }
    return best;
}

void threadTable(const std::string& path) {
    std::printf("\n%-10s %14s %14s %10s   %-6s   %14s %10s%s\n", "threads", "calls/s",
                g_onServer ? "wall us/call" : "cpu us/call", "scaling", "target", "raw calls/s", "raw scaling",
                g_onServer ? "  trips lib  trips raw" : "");
    double one = 0, rawOne = 0;
    for (int n : {1, 2, 4, 8}) {
        int writes = 0, writerFailures = 0, failures = 0, rawWrites = 0, rawWriterFailures = 0, rawFailures = 0;
        ThreadRun best = bestOfThree(n, path, false, writes, writerFailures, failures);
        ThreadRun raw = bestOfThree(n, path, true, rawWrites, rawWriterFailures, rawFailures);
        if (n == 1) {
            one = best.rate;
            rawOne = raw.rate;
        }
        const char* target = n == 4 ? ">= 3x" : n == 8 ? ">= 5x" : "-";
        std::printf("%-10d %14.0f %14.1f %9.2fx   %-6s   %14.0f %9.2fx", n, best.rate, best.cpuPerCall, best.rate / one,
                    target, raw.rate, raw.rate / rawOne);
        if (g_onServer) std::printf(" %10.2f %10.2f", best.trips, raw.trips);
        std::printf("   (best of 3 runs; over all 3: writer commits: %d, "
                    "failed writes: %d, failed calls: %d; raw failed calls: %d)\n",
                    writes, writerFailures + rawWriterFailures, failures, rawFailures);
        std::fflush(stdout);
    }
}


// Resident set before and after a million procedure calls (after a warm-up),
// on either engine: a leak of a few bytes a call shows only over that many.
void callMemory() {
    const int count = 1000000;
    lookupCalls(20000);
    long before = residentKb();
    const double t = seconds([&] { lookupCalls(count); });
    long after = residentKb();
    std::printf("%-62s %10.1f MB %10.1f MB %+7.1f MB  %s",
                "resident set over 1,000,000 procedure calls",
                before / 1024.0, after / 1024.0, (after - before) / 1024.0, "flat (within +1 MB)");
    if (g_onServer) std::printf("   %.1f s, %.2f round trips per call", t, lastTrips() / count);
    std::printf("\n");
}

// The procedure lookup alone on 1,000 rows per table, beside its raw
// statement: for a profiler (a warm-up, then 20,000 calls of each side).
void lookupsAlone(const std::string& dir) {
    const std::string small = makeDatabase(dir, 1000, 1000);
    const int count = 20000;
    lookupCalls(1000);
    const double lib = seconds([&] { lookupCalls(count); });
    const double libTrips = lastTrips();
    std::string sql = kLookupSql;
    std::unique_ptr<PgRawConnection> pg;
    std::unique_ptr<RawConnection> lite;
    if (g_onServer) {
        sql.replace(sql.find('?'), 1, "$1");
        pg.reset(new PgRawConnection(serverConnInfo()));
        pg->prepare("ops_lookup", sql, {kPgInt4});
    } else {
        lite.reset(new RawConnection(small));
    }
    auto rawCalls = [&](int count) {
        if (pg) {
            PgParams p;
            for (int i = 0; i < count; ++i) {
                p.clear();
                PgResult r = pg->run("ops_lookup", p.add(kLookupBase + i % 800));
                if (r.rows() != 1) die("raw os lookup");
                std::string n = r.text(0, 1), v = r.text(0, 2);
            }
            return;
        }
        RawStatement st = lite->prepare(kLookupSql);
        for (int i = 0; i < count; ++i) {
            st.bindInt(1, kLookupBase + i % 800);
            if (!st.stepRow()) die("raw os lookup");
            std::string n = st.columnText(1), v = st.columnText(2);
            st.reset();
        }
        st.finalize();
    };
    rawCalls(1000);
    const double rw = seconds([&] { rawCalls(count); });
    report(std::to_string(count) + " facade lookups running a procedure (getSimOSType)", lib, rw, "<= 1.3x",
           libTrips / count, lastTrips() / count);
    pg.reset();
    lite.reset();
    dropDatabase(small);
}

// The part itself (runWholeOperations removes a server's rows when a call fails).
void wholeOperations(const std::string& dir, const std::string& only) {
    if (only == "lookup") return lookupsAlone(dir);
    const bool all = only.empty() || only == "ops";
    if (g_onServer)
        std::printf("\nWhole operations, 100,000 rows per table (wall time, best of 3, the sides by turns; round trips "
                    "per call): raw lib shape sends the library's statements one exchange each, the careful raw client "
                    "one exchange where one suffices\n");
    else
        std::printf("\nWhole operations, 100,000 rows per table (processor time of the calling thread)\n");
    reportHeader(g_onServer ? "raw lib shape" : "raw SQLite");
    const std::string big = makeDatabase(dir, 100000, 10000);
    measure(big, 10000, true);

    // The size table: the same work on 1,000 and 100,000 rows per table,
    // 1,000 subclients listed in both.
    if (all || only == "sizes") {
        const std::string small = makeDatabase(dir, 1000, 1000);
        Costs s = measure(small, 1000, false);
        dropDatabase(small);
        const std::string big2 = makeDatabase(dir, 100000, 1000);
        Costs b = measure(big2, 1000, false);
        dropDatabase(big2);
        std::printf("\nPer-call cost by database size (library; raw beside it)\n");
        std::printf("%-62s %12s %12s %7s %12s %12s %7s   %s\n", "work", "1,000 rows", "100,000 rows", "growth",
                    "raw 1,000", "raw 100,000", "growth", g_onServer ? "target                  trips lib   trips raw" : "target");
        for (int w = 0; w < kWorks; ++w) {
            std::string work = w == 1 ? "list of 1,000 subclients of a backup set (main facade)" : kWork[w];
            double ls = s.lib[w] / s.calls[w] * 1e6, lb = b.lib[w] / b.calls[w] * 1e6;
            double rs = s.raw[w] / s.calls[w] * 1e6, rb = b.raw[w] / b.calls[w] * 1e6;
            std::printf("%-62s %9.1f us %9.1f us %6.2fx %9.1f us %9.1f us %6.2fx   %s", work.c_str(), ls, lb, lb / ls,
                        rs, rb, rb / rs, "library growth <= 1.5x");
            if (g_onServer) std::printf(" %9.2f %11.2f", b.libTrips[w], b.rawTrips[w]);
            std::printf("\n");
        }
        if (g_onServer) makeDatabase(dir, 100000, 10000);  // the rows the tables below read
        else krdb::setDatabasePath(big);
    }
    if (all || only == "threads") threadTable(big);
    if (all || only == "callmemory") callMemory();
    dropDatabase(big);
}

// ---- the process table --------------------------------------------------

// One measured process's calls of op ("props": the property read; "os":
// getSimOSType) on side ("lib": the library; "raw": the careful raw
// client) for ms, after a warm-up: "<calls> <failed> <busy> <seconds>".
std::string scaleCalls(const std::string& op, const std::string& side, int ms, int process) {
    std::unique_ptr<PgRawConnection> pg;
    std::unique_ptr<CarefulReads> reads;
    std::unique_ptr<ClientInterfaceDB> clients;
    std::unique_ptr<AdaptersInterfaceDB> facade;
    std::function<unsigned(int)> call;
    const bool props = op == "props";
    if (side == "raw") {
        pg.reset(new PgRawConnection(serverConnInfo()));
        reads.reset(new CarefulReads(*pg));
        call = [&, props, process](int i) -> unsigned {
            if (props) {
                PropertySink s;
                return reads->propertyRead(kClient, s) == kProps ? 0 : 1;
            }
            return reads->osLookup(kLookupBase + (i * 7 + process) % 800) ? 0 : 1;
        };
    } else {
        clients.reset(new ClientInterfaceDB(2, ""));
        facade.reset(new AdaptersInterfaceDB);
        call = [&, props, process](int i) -> unsigned {
            std::string e;
            if (props) {
                PropertySink s;
                const unsigned rc = clients->getProperties(kClient, 0, e, &s, nullptr);
                return rc != 0 ? rc : s.n == kProps ? 0 : 1;
            }
            unsigned long os = 0;
            std::string a, b, c;
            int type = 0;
            return facade->getSimOSType(kLookupBase + (i * 7 + process) % 800, e, os, a, b, c, type, nullptr);
        };
    }
    for (int i = 0; i < 20; ++i) call(i);  // connections opened, statements prepared
    readyAndWait();
    unsigned long long calls = 0, failed = 0, busy = 0;
    const auto t0 = std::chrono::steady_clock::now(), until = t0 + std::chrono::milliseconds(ms);
    for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
        const unsigned rc = call(i);
        ++calls;
        if (rc != 0) ++failed;
        if (rc == static_cast<unsigned>(DB_ERR_BUSY)) ++busy;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    char line[128];
    std::snprintf(line, sizeof line, "%llu %llu %llu %.6f\n", calls, failed, busy, seconds);
    return line;
}

struct Scale {
    double rate = 0;  // calls per second, summed over the processes
    unsigned long long failed = 0, busy = 0;
};

// n processes running op on side at once, on the database at path (empty:
// the settings' server).
Scale scaleRun(int n, const std::string& op, const std::string& side, int ms, const std::string& path) {
    std::vector<MeasuredProcess> ps;
    for (int p = 0; p < n; ++p)
        ps.push_back(startMeasured("scale " + op + " " + side + " " + std::to_string(ms) + " " + std::to_string(p), path));
    letAllGo(ps);
    Scale s;
    for (MeasuredProcess& p : ps) {
        const std::string out = finishMeasured(p);
        unsigned long long calls = 0, failed = 0, busy = 0;
        double seconds = 0;
        if (std::sscanf(out.c_str(), "%llu %llu %llu %lf", &calls, &failed, &busy, &seconds) != 4 || seconds <= 0)
            die("a measured process wrote: " + out);
        s.rate += static_cast<double>(calls) / seconds;
        s.failed += failed;
        s.busy += busy;
    }
    return s;
}

}  // namespace

void scaleWorker(const std::vector<std::string>& args) {
    if (args.size() != 5) _exit(2);
    const std::string line = scaleCalls(args[1], args[2], std::stoi(args[3]), std::stoi(args[4]));
    if (dprintf(kMeasuredFd, "%s", line.c_str()) < 0) _exit(3);
}

void runProcesses(const std::string& dir, double seconds) {
    const bool server = krdb::configuredEngine() == krdb::Engine::PostgreSQL;
    g_onServer = server;
    const std::string path = makeDatabase(dir, 1000, 1000);
    const int ms = static_cast<int>(seconds * 1000);
    std::printf("\nProcesses on %s: calls per second summed over the processes (each %.0f s, all at once; the median "
                "of 3 runs), the library beside the careful raw client%s; gain: over one process (target at 8 for the "
                "property read: at least 0.9 of raw's gain); failed: over all runs\n",
                server ? "PostgreSQL" : "SQLite", seconds, server ? "" : " (on a server only)");
    std::printf("%-10s %12s %7s %12s %7s %7s   %12s %7s %12s %7s %7s   %s\n", "processes", "props lib", "gain",
                "props raw", "gain", "lib/raw", "os lib", "gain", "os raw", "gain", "lib/raw", "failed (busy)");
    Scale one[4], eight[4];
    for (int n : {1, 2, 4, 8}) {
        // Each cell three times, the cells by turns, the median kept: a
        // stretch of a busy machine moves one run, not the figure.
        Scale cell[4];  // props lib, props raw, os lib, os raw
        std::vector<Scale> runs[4];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) {
                const bool raw = c % 2 == 1;
                if (raw && !server) continue;
                runs[c].push_back(scaleRun(n, c < 2 ? "props" : "os", raw ? "raw" : "lib", ms, path));
            }
        for (int c = 0; c < 4; ++c) {
            if (runs[c].empty()) continue;
            std::sort(runs[c].begin(), runs[c].end(), [](const Scale& a, const Scale& b) { return a.rate < b.rate; });
            cell[c] = runs[c][1];
            for (const Scale& s : runs[c]) {  // the failures of all three
                if (&s == &runs[c][1]) continue;
                cell[c].failed += s.failed;
                cell[c].busy += s.busy;
            }
            if (n == 1) one[c] = cell[c];
            if (n == 8) eight[c] = cell[c];
        }
        auto rate = [&](int c, char* b, size_t size) {
            if (cell[c].rate <= 0) std::snprintf(b, size, "%12s %7s", "-", "-");
            else std::snprintf(b, size, "%12.0f %6.2fx", cell[c].rate, cell[c].rate / one[c].rate);
            return b;
        };
        auto ratio = [&](int lib, char* b, size_t size) {
            if (cell[lib + 1].rate <= 0) std::snprintf(b, size, "%7s", "-");
            else std::snprintf(b, size, "%6.2fx", cell[lib].rate / cell[lib + 1].rate);
            return b;
        };
        char b[4][40], r[2][16];
        unsigned long long failed = 0, busy = 0;
        for (const Scale& s : cell) {
            failed += s.failed;
            busy += s.busy;
        }
        std::printf("%-10d %s %s %s   %s %s %s   %llu (%llu)\n", n, rate(0, b[0], sizeof b[0]),
                    rate(1, b[1], sizeof b[1]), ratio(0, r[0], sizeof r[0]), rate(2, b[2], sizeof b[2]),
                    rate(3, b[3], sizeof b[3]), ratio(2, r[1], sizeof r[1]), failed, busy);
        std::fflush(stdout);
    }
    if (server && one[0].rate > 0 && one[1].rate > 0 && eight[1].rate > 0)
        std::printf("property read at 8 processes: the library's gain over raw's %.2f (target >= 0.9)\n",
                    (eight[0].rate / one[0].rate) / (eight[1].rate / one[1].rate));
    dropDatabase(path);
}

void removeOperationRows() {
    if (!g_onServer) return;
    PgRawConnection pg(serverConnInfo());
    removeRows(pg);
}

void runWholeOperations(const std::string& dir, const std::string& only) {
    try {
        wholeOperations(dir, only);
    } catch (const Refused&) {
        if (g_onServer) dropDatabase(std::string());  // a failed call leaves no rows behind
        throw;
    }
}

}  // namespace bench
