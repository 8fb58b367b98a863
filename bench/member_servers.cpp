// A virtual server's member servers through the database-agent request
// (frame, own transaction, the whole-XML procedure and its cursor) beside
// the same two statements written directly, at 1,000 and at 100,000
// clients: a member is named by its client name or by its id, and the cost
// of a request must not follow the number of clients. On a server (the
// settings name it) the rows are added to its database through libpq and
// removed again, the raw side is the same statements on libpq, and the
// round trips per request print beside the times. Part of db_bench.
#include "PgBaseline.h"
#include "SqliteBaseline.h"

#include "agents/WlaBackupInterface.h"
#include "util/Settings.h"
#include "util/SettingsCatalog.h"

#include <unistd.h>

#include <memory>
#include <string>

extern "C" void* getLibraryInterface(int code);

namespace bench {
namespace {

constexpr int kServers = 100;       // virtual servers, ids kFirstServer...
constexpr int kFirstServer = 500000;
constexpr int kRequests = 2000;
constexpr unsigned long kMembersRequest = 0x1E8E592C;

// `clients` clients and as many filler client properties; each virtual
// server names one member by its name and one by its id.
std::string makeDatabase(const std::string& dir, int clients) {
    const std::string path = dir + "/appmgr-members-" + std::to_string(clients) + "-" + std::to_string(getpid()) + ".db";
    freshDatabase(path);
    RawConnection raw(path);
    raw.exec("BEGIN");
    RawStatement client = raw.prepare("INSERT INTO APP_Client (id, name, net_hostname) VALUES (?, ?, ?)");
    RawStatement prop = raw.prepare(
        "INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES (?, ?, 1, ?, 1, 0)");
    auto addClient = [&](int id) {
        client.bindInt(1, id);
        client.bindText(2, "client" + std::to_string(id));
        client.bindText(3, "host" + std::to_string(id));
        if (!client.stepDone()) die("fill clients");
        client.reset();
    };
    auto addProp = [&](int owner, const std::string& name, const std::string& value) {
        prop.bindInt(1, owner);
        prop.bindText(2, name);
        prop.bindText(3, value);
        if (!prop.stepDone()) die("fill properties");
        prop.reset();
    };
    for (int i = 0; i < clients; ++i) {
        addClient(10000 + i);
        addProp(10000 + i, "Active Physical Node", "client" + std::to_string(10000 + (i + 1) % clients));
    }
    for (int s = 0; s < kServers; ++s) {
        addClient(kFirstServer + s);
        addProp(kFirstServer + s, "Active Physical Node", "client" + std::to_string(10000 + (s * 7) % clients));
        addProp(kFirstServer + s, "Active Physical Node", std::to_string(10000 + (s * 13 + 1) % clients));
    }
    client.finalize();
    prop.finalize();
    raw.exec("COMMIT");
    return path;
}

// On a server: the same rows added to the settings' database in one
// transaction (each kind in one statement), and removed by removeRows.
std::string serverConnInfo() {
    std::string conninfo;
    platform::Settings::getString(platform::settings::kPgConnInfo, conninfo);
    return conninfo;
}

void removeRows(PgRawConnection& pg, int clients) {
    const std::string ids = "BETWEEN 10000 AND " + std::to_string(10000 + clients - 1) + " OR {c} BETWEEN " +
                            std::to_string(kFirstServer) + " AND " + std::to_string(kFirstServer + kServers - 1);
    auto in = [&](const std::string& c) {
        std::string t = c + " " + ids;
        t.replace(t.find("{c}"), 3, c);
        return t;
    };
    pg.exec("DELETE FROM APP_ClientProp WHERE " + in("componentNameId"));
    pg.exec("DELETE FROM APP_Client WHERE " + in("id"));
}

void fillServer(PgRawConnection& pg, int clients) {
    removeRows(pg, clients);  // what a run that was stopped left behind
    const std::string last = std::to_string(10000 + clients - 1), n = std::to_string(clients);
    const std::string servers = "generate_series(" + std::to_string(kFirstServer) + ", " +
                                std::to_string(kFirstServer + kServers - 1) + ") s";
    const std::string prop =
        "INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, created, modified) SELECT ";
    pg.exec("BEGIN");
    pg.exec("INSERT INTO APP_Client (id, name, net_hostname) SELECT g, 'client' || g, 'host' || g FROM "
            "generate_series(10000, " + last + ") g UNION ALL SELECT s, 'client' || s, 'host' || s FROM " + servers);
    pg.exec(prop + "g, 'Active Physical Node', 1, 'client' || (10000 + (g - 9999) % " + n +
            "), 1, 0 FROM generate_series(10000, " + last + ") g");
    pg.exec(prop + "s, 'Active Physical Node', 1, 'client' || (10000 + ((s - " + std::to_string(kFirstServer) +
            ") * 7) % " + n + "), 1, 0 FROM " + servers);
    pg.exec(prop + "s, 'Active Physical Node', 1, (10000 + ((s - " + std::to_string(kFirstServer) + ") * 13 + 1) % " +
            n + ")::text, 1, 0 FROM " + servers);
    pg.exec("COMMIT");
}

struct Cost {
    double lib, raw;
    double libTrips = 0, rawTrips = 0;  // per request, on a server
};

// The raw side on a server: the same two statements on libpq (a property
// names its member by name, or by id when it is all digits).
double rawOnServer(PgRawConnection& pg) {
    pg.prepare("vs_server", "SELECT id FROM APP_Client WHERE id = $1", {kPgInt8});
    pg.prepare("vs_members",
               "SELECT DISTINCT C.id, C.name FROM APP_ClientProp P JOIN APP_Client C ON C.name = P.attrVal"
               " OR (C.id = CASE WHEN P.attrVal COLLATE \"C\" ~ '^[0-9]{1,18}$' THEN CAST(P.attrVal AS bigint) END"
               " AND CAST(C.id AS text) = P.attrVal)"
               " WHERE P.componentNameId = $1 AND P.attrName = 'Active Physical Node' AND P.modified = 0"
               " AND C.id <> $1 ORDER BY C.id",
               {kPgInt8});
    PgParams p;
    const double t = best([&] {
        for (int i = 0; i < kRequests; ++i) {
            const int id = kFirstServer + i % kServers;
            p.clear();
            p.add(id);
            if (pg.run("vs_server", p).rows() != 1) die("raw server");
            PgResult m = pg.run("vs_members", p);
            std::string xml = "<App_GetVSMemberServersResp clientId=\"" + std::to_string(id) + "\">";
            for (int r = 0; r < m.rows(); ++r)
                xml += "<memberServers clientId=\"" + std::string(m.text(r, 0)) + "\" clientName=\"" + m.text(r, 1) +
                       "\"/>";
            if (xml.find("<memberServers ") == std::string::npos) die("raw member servers");
        }
    });
    pg.deallocate("vs_server");
    pg.deallocate("vs_members");
    return t;
}

Cost measure(const std::string& path) {
    std::unique_ptr<WlaBackupInterface> agent(static_cast<WlaBackupInterface*>(getLibraryInterface(14)));
    auto request = [](int i) {
        return "<App_GetVSMemberServersReq clientId=\"" + std::to_string(kFirstServer + i % kServers) + "\"/>";
    };
    Cost c{};
    c.lib = best([&] {
        for (int i = 0; i < kRequests; ++i) {
            std::string xml = request(i);
            check(static_cast<int>(agent->handleXMLRequest(0, kMembersRequest, xml)), "member servers");
            if (xml.find("<memberServers ") == std::string::npos) die("member servers: no member in " + xml);
        }
    });
    c.libTrips = lastTrips() / kRequests;
    if (g_onServer) {
        PgRawConnection pg(serverConnInfo());
        c.raw = rawOnServer(pg);
        c.rawTrips = lastTrips() / kRequests;
        return c;
    }
    RawConnection raw(path);
    c.raw = best([&] {
        RawStatement server = raw.prepare("SELECT id FROM APP_Client WHERE id = ?");
        RawStatement members = raw.prepare(
            "SELECT DISTINCT C.id, C.name FROM APP_ClientProp P JOIN APP_Client C ON C.name = P.attrVal"
            " OR (C.id = CAST(P.attrVal AS INTEGER) AND CAST(C.id AS TEXT) = P.attrVal)"
            " WHERE P.componentNameId = ?1 AND P.attrName = 'Active Physical Node' AND P.modified = 0 AND C.id <> ?1"
            " ORDER BY C.id");
        for (int i = 0; i < kRequests; ++i) {
            const int id = kFirstServer + i % kServers;
            server.bindInt(1, id);
            if (!server.stepRow()) die("raw server");
            server.reset();
            std::string xml = "<App_GetVSMemberServersResp clientId=\"" + std::to_string(id) + "\">";
            members.bindInt(1, id);
            while (members.stepRow())
                xml += "<memberServers clientId=\"" + std::to_string(members.columnInt(0)) +
                       "\" clientName=\"" + members.columnText(1) + "\"/>";
            members.reset();
            if (xml.find("<memberServers ") == std::string::npos) die("raw member servers");
        }
        server.finalize();
        members.finalize();
    });
    return c;
}

}  // namespace

constexpr int kSizes[2] = {1000, 100000};

void removeMemberServerRows() {
    if (!g_onServer) return;
    PgRawConnection pg(serverConnInfo());
    removeRows(pg, kSizes[1]);
}

void runMemberServers(const std::string& dir) {
    Cost at[2];
    const int* sizes = kSizes;
    for (int k = 0; k < 2; ++k) {
        if (g_onServer) {
            PgRawConnection pg(serverConnInfo());
            fillServer(pg, sizes[k]);
            try {
                at[k] = measure(std::string());
            } catch (const Refused& e) {
                removeRows(pg, sizes[k]);
                std::printf("%-62s skipped on PostgreSQL: %s\n", "member servers of a virtual server", e.what());
                std::fflush(stdout);
                return;
            }
            removeRows(pg, sizes[k]);
            continue;
        }
        const std::string path = makeDatabase(dir, sizes[k]);
        at[k] = measure(path);
        removeDatabase(path);
    }
    std::printf("\nMember servers of a virtual server (agent request, %d requests; %s)\n", kRequests,
                g_onServer ? "wall time, round trips per request" : "processor time");
    report(std::to_string(kRequests) + " member-server requests, 100,000 clients", at[1].lib, at[1].raw, "<= 1.5x",
           at[1].libTrips, at[1].rawTrips);
    std::printf("%-62s %9.1f us %9.1f us %6.2fx   %s\n", "per request at 1,000 / 100,000 clients (library)",
                at[0].lib / kRequests * 1e6, at[1].lib / kRequests * 1e6, at[1].lib / at[0].lib,
                "growth <= 1.5x");
    std::fflush(stdout);
}

}  // namespace bench
