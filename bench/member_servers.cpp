// A virtual server's member servers through the database-agent request
// (frame, own transaction, the whole-XML procedure and its cursor) beside
// the same two statements written directly, at 1,000 and at 100,000
// clients: a member is named by its client name or by its id, and the cost
// of a request must not follow the number of clients. Part of db_bench.
#include "SqliteBaseline.h"

#include "agents/WlaBackupInterface.h"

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

struct Cost {
    double lib, raw;
};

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

void runMemberServers(const std::string& dir) {
    Cost at[2];
    const int sizes[2] = {1000, 100000};
    for (int k = 0; k < 2; ++k) {
        const std::string path = makeDatabase(dir, sizes[k]);
        at[k] = measure(path);
        removeDatabase(path);
    }
    std::printf("\nMember servers of a virtual server (agent request, %d requests; processor time)\n", kRequests);
    report(std::to_string(kRequests) + " member-server requests, 100,000 clients", at[1].lib, at[1].raw, "<= 1.5x");
    std::printf("%-62s %9.1f us %9.1f us %6.2fx   %s\n", "per request at 1,000 / 100,000 clients (library)",
                at[0].lib / kRequests * 1e6, at[1].lib / kRequests * 1e6, at[1].lib / at[0].lib,
                "growth <= 1.5x");
    std::fflush(stdout);
}

}  // namespace bench
