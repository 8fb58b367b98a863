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
// The server's side (its rows, the raw sides on libpq) is in
// whole_operations_server.cpp, the process table in
// whole_operations_processes.cpp; what they share in WholeOperations.h.
#include "WholeOperations.h"
#include "PgRelay.h"
#include "SqliteBaseline.h"

#include "catalog/AdaptersInterfaceDB.h"
#include "entities/clients/GlobalParamInterfaceDB.h"
#include "entities/instances/SCInterfaceDB.h"
#include "entities/clients/clientinterfacedb.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace bench {
namespace {

void step(RawStatement& st) {
    if (!st.stepDone()) die(std::string("fill: ") + st.sql());
    st.reset();
}

// The staged write's raw side on the embedded engine: the rows inserted
// into the subclient's properties in one transaction (a function of its
// own, so that a profiler can count it).
__attribute__((noinline)) void stagedInserts(RawConnection& raw, int subclient, const std::vector<ApplProperty>& props) {
    raw.exec("BEGIN IMMEDIATE");
    RawStatement st = raw.prepare(
        "INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified, ccpId)"
        " VALUES (?, ?, ?, ?, ?, 0, 0)");
    for (const auto& p : props) {
        st.bindInt(1, subclient);
        st.bindStaticText(2, p.getName().c_str());
        st.bindInt(3, p.getType());
        st.bindStaticText(4, p.getValue().c_str());
        st.bindInt(5, 1700000000);
        step(st);
    }
    st.finalize();
    raw.exec("COMMIT");
}

// Copies the write-ahead log's pages into the database file. A commit that
// finds the log past its bound copies every page in it, its own and those
// of the writes before it, so in a loop of the library's writes beside raw
// ones the side whose commit lands there pays for both sides' pages (which
// side it is follows from how many pages each writes, not from its own
// work). Each staged write ends with this instead, paying for its own pages.
void checkpoint(RawConnection& raw) { raw.exec("PRAGMA wal_checkpoint"); }

}  // namespace

// A fresh database of `rows` rows per table (clients, application ids,
// client and subclient properties) holding the shared rows (WholeOperations.h).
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

namespace {

const char* const kWork[kWorks] = {
    "client property read, 200 properties, with its access check",
    "list of the subclients of a backup set (main facade)",
    "1,000-property subclient write through the staging path",
    "cascade delete of a client with 100 subclients",
    "facade lookup running a procedure (getSimOSType)",
    "a client's one-property setProperties (history kept)",
    "facade lookup of a client by GUID (getClientIdFromGUID)",
};
// The targets on a server, against the careful raw client: on loopback,
// and through the delaying relay (where the exchanges are most of the cost).
const char* const kTarget = "<= 1.3x";
const char* const kRelayTarget = "<= 1.2x";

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
    // Through the relay an exchange costs a millisecond: a tenth of the lookups.
    const int calls = g_relayConnInfo.empty() ? kCalls : kCalls / 10;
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
        // The operation's three lists, its default flags from the status.
        for (int i = 0; i < lists; ++i) {
            std::list<unsigned long> ids;
            std::list<std::string> names;
            std::list<bool> defaults;
            st.bindInt(1, kBackupSet);
            while (st.stepRow()) {
                ids.push_back(static_cast<unsigned long>(st.columnInt(0)));
                names.push_back(st.columnText(1));
                defaults.push_back((st.columnInt(2) & 0x8) != 0);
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
        checkpoint(*raw);
        k.lib[2] = best([&] {
            stage();
            checkpoint(*raw);
        });
        k.libTrips[2] = lastTrips() / k.calls[2];
    }
    sc = kFirstWriteSc + 4;
    if (!g_onServer) k.raw[2] = best([&] {
        stagedInserts(*raw, sc++, props);
        checkpoint(*raw);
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
    k.calls[4] = calls;
    k.lib[4] = best(again[4] = [&] { lookupCalls(calls); });
    k.libTrips[4] = lastTrips() / k.calls[4];
    if (!g_onServer) k.raw[4] = best([&] {
        RawStatement st = raw->prepare(kLookupSql);
        for (int i = 0; i < calls; ++i) {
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
    k.calls[6] = calls;
    k.lib[6] = best(again[6] = [&] {
        for (int i = 0; i < calls; ++i) {
            unsigned long id = 0;
            check(static_cast<int>(facade.getClientIdFromGUID(lookupGuid(i), id, err, nullptr)), "getClientIdFromGUID");
            if (id != static_cast<unsigned long>(kLookupBase + i % 800)) die("getClientIdFromGUID found " + std::to_string(id));
        }
    });
    k.libTrips[6] = lastTrips() / k.calls[6];
    if (!g_onServer) k.raw[6] = best([&] {
        RawStatement st = raw->prepare(kGuidSql);
        for (int i = 0; i < calls; ++i) {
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
        if (w == 4) work = std::to_string(calls) + " facade lookups running a procedure (getSimOSType)";
        if (w == 6) work = std::to_string(calls) + " facade lookups of a client by GUID (getClientIdFromGUID)";
        const char* target = !g_relayConnInfo.empty() ? kRelayTarget
                             : g_onServer             ? kTarget
                             : w == 4 || w == 6       ? "<= 1.2x"
                                                      : "<= 1.3x";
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
    // The property read and the GUID lookup of the library alone (their raw
    // sides are in the whole operations' table): what a profiler counts per
    // call of ClientInterfaceDB::getProperties and getClientIdFromGUID.
    ClientInterfaceDB clients(2, "");
    AdaptersInterfaceDB facade;
    std::string err;
    auto reads = [&](int n) {
        for (int i = 0; i < n; ++i) {
            PropertySink s;
            check(static_cast<int>(clients.getProperties(kClient, 0, err, &s, nullptr)), "getProperties");
            if (s.n != kProps) die("getProperties saw " + std::to_string(s.n));
        }
    };
    auto guids = [&](int n) {
        for (int i = 0; i < n; ++i) {
            unsigned long id = 0;
            check(static_cast<int>(facade.getClientIdFromGUID(lookupGuid(i), id, err, nullptr)), "getClientIdFromGUID");
        }
    };
    reads(100);
    guids(1000);
    const double r = seconds([&] { reads(count / 10); }), g = seconds([&] { guids(count); });
    std::printf("%-62s %10.1f us a call (library alone)\n", "client property read, 200 properties", r / (count / 10) * 1e6);
    std::printf("%-62s %10.1f us a call (library alone)\n", "facade lookup of a client by GUID (getClientIdFromGUID)",
                g / count * 1e6);
    // On the embedded engine, the staged write: six of the library on
    // subclients of their own, six raw (the same rows inserted directly,
    // stagedInserts), the first of each a warm-up; each ends copying its
    // own pages from the write-ahead log (checkpoint).
    if (!g_onServer) {
        SCInterfaceDB subclients;
        std::vector<ApplProperty> props;
        for (int i = 0; i < kStaged; ++i) props.emplace_back("p" + std::to_string(i), 1, "v" + std::to_string(i), 0);
        std::list<const ApplProperty*> ptrs;
        for (const auto& p : props) ptrs.push_back(&p);
        RawConnection raw(small);
        checkpoint(raw);
        double lib = 0, rw = 0;
        for (int i = 0; i < kWriteScs / 2; ++i) {
            const double l = seconds([&] {
                check(static_cast<int>(subclients.setProperties(kFirstWriteSc + i, ptrs, true, err, nullptr, nullptr)),
                      "setProperties");
                checkpoint(raw);
            });
            const double w = seconds([&] {
                stagedInserts(raw, kFirstWriteSc + kWriteScs / 2 + i, props);
                checkpoint(raw);
            });
            if (i > 0) lib += l, rw += w;
        }
        report("1,000-property subclient write through the staging path", lib, rw, "<= 1.3x");
    }
    dropDatabase(small);
}

// On a server, the first table again with the library and both raw sides
// connected through a relay that holds every exchange 0.5 ms each way
// (PgRelay.h), as a server on another machine would: what an exchange more
// or less costs shows there. The lookups run a tenth as many calls.
void relayTable(const std::string& dir) {
    const int delay = 500;
    PgRelay relay(serverConnInfo(), delay);
    if (!relay.ok()) {
        std::printf("\nWhole operations through a delaying relay: skipped (%s)\n", relay.why().c_str());
        return;
    }
    std::printf("\nWhole operations through a relay adding %.1f ms each way, 100,000 rows per table (as above)\n",
                delay / 1000.0);
    reportHeader("raw lib shape");
    g_relayConnInfo = relay.conninfo();
    krdb::setDatabasePath(relay.conninfo());
    struct Back {
        ~Back() {
            krdb::setDatabasePath(std::string());
            g_relayConnInfo.clear();
            // A COMMIT the library holds for a connection's next send goes
            // out within milliseconds: let it go before the relay ends.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    } back;
    measure(makeDatabase(dir, 100000, 10000), 10000, true);
}

// The part itself (runWholeOperations removes a server's rows when a call fails).
void wholeOperations(const std::string& dir, const std::string& only) {
    if (only == "lookup") return lookupsAlone(dir);
    if (only == "relay") {
        if (!g_onServer) die("the relay's table runs on a server");
        relayTable(dir);
        return dropDatabase(std::string());
    }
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
    if (g_onServer && (all || only == "whole")) {
        relayTable(dir);
        makeDatabase(dir, 100000, 10000);  // the rows the tables below read
    }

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

}  // namespace

void runWholeOperations(const std::string& dir, const std::string& only) {
    try {
        wholeOperations(dir, only);
    } catch (const Refused&) {
        if (g_onServer) dropDatabase(std::string());  // a failed call leaves no rows behind
        throw;
    }
}

}  // namespace bench
