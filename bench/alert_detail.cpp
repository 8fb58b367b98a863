// An alert's detail whose entity tree names 2,000 clients, through the
// console's alert request on the factory's facade object: processor time per
// request (the best of three) and the peak memory of one request above what
// the process held before it. The entity names are put in by one pass over
// the tree, so the cost follows the tree's size. On a server (the settings
// name it) the rows are added to its database through libpq and removed
// again; the round trips of one request print beside its time. Part of
// db_bench.
#include "PgBaseline.h"
#include "SqliteBaseline.h"

#include "catalog/AdaptersInterface.h"
#include "util/Settings.h"
#include "util/SettingsCatalog.h"

#include <unistd.h>

#include <memory>
#include <string>

extern "C" void* getLibraryInterface(int code);

namespace bench {
namespace {

constexpr int kEntities = 2000;
constexpr int kFirstClient = 1000;
constexpr unsigned long kAlertDetailRequest = 0x10003ED;

const char* const kAlertRequest =
    "<KRGui_AlertCreateReq ownerId=\"4\"><alertDetail><alert><alert name=\"Disk\"/></alert>"
    "</alertDetail></KRGui_AlertCreateReq>";

std::string entityTree() {
    std::string tree = "<KRGui_OrvaneTreeNode>";
    for (int i = 0; i < kEntities; ++i)
        tree += "<entity clientId=\"" + std::to_string(kFirstClient + i) + "\" level=\"3\"/>";
    return tree + "</KRGui_OrvaneTreeNode>";
}

// On a server: the same rows in the settings' database (removeRows takes them away).
void removeRows(PgRawConnection& pg) {
    pg.exec("DELETE FROM NTalertRequest WHERE notificationId = 1");
    pg.exec("DELETE FROM NTnotificationRule WHERE id = 1");
    pg.exec("DELETE FROM APP_Client WHERE id BETWEEN " + std::to_string(kFirstClient) + " AND " +
            std::to_string(kFirstClient + kEntities - 1));
}

void fillServer(PgRawConnection& pg) {
    removeRows(pg);  // what a run that was stopped left behind
    pg.exec("BEGIN");
    pg.exec("INSERT INTO APP_Client (id, name) SELECT g, 'client' || g FROM generate_series(" +
            std::to_string(kFirstClient) + ", " + std::to_string(kFirstClient + kEntities - 1) + ") g");
    PgParams p;
    pg.prepare("alert_rule",
               "INSERT INTO NTnotificationRule (id, notificationName, notifOwner, status, xmlEntityList) "
               "VALUES (1, 'Disk', 4, 0, $1)",
               {kPgText});
    p.add(entityTree());
    pg.run("alert_rule", p);
    pg.deallocate("alert_rule");
    pg.prepare("alert_request", "INSERT INTO NTalertRequest (notificationId, request) VALUES (1, $1)", {kPgText});
    p.clear();
    p.add(std::string(kAlertRequest));
    pg.run("alert_request", p);
    pg.deallocate("alert_request");
    pg.exec("COMMIT");
}

// kEntities clients and one alert whose tree names each of them once.
std::string makeDatabase(const std::string& dir) {
    const std::string path = dir + "/appmgr-alerts-" + std::to_string(getpid()) + ".db";
    freshDatabase(path);
    RawConnection raw(path);
    raw.exec("BEGIN");
    RawStatement client = raw.prepare("INSERT INTO APP_Client (id, name) VALUES (?, ?)");
    for (int i = 0; i < kEntities; ++i) {
        const int id = kFirstClient + i;
        client.bindInt(1, id);
        client.bindText(2, "client" + std::to_string(id));
        if (!client.stepDone()) die("fill clients");
        client.reset();
    }
    const std::string tree = entityTree();
    client.finalize();
    RawStatement rule = raw.prepare(
        "INSERT INTO NTnotificationRule (id, notificationName, notifOwner, status, xmlEntityList) "
        "VALUES (1, 'Disk', 4, 0, ?)");
    rule.bindText(1, tree);
    if (!rule.stepDone()) die("store the alert");
    rule.finalize();
    raw.exec("INSERT INTO NTalertRequest (notificationId, request) VALUES (1, "
             "'<KRGui_AlertCreateReq ownerId=\"4\"><alertDetail><alert><alert name=\"Disk\"/></alert>"
             "</alertDetail></KRGui_AlertCreateReq>')");
    raw.exec("COMMIT");
    return path;
}

void detail(AdaptersInterface& facade) {
    std::string xml = "<KRGui_AlertDetailReq alertId=\"1\"/>";
    std::string err;
    check(static_cast<int>(facade.controlALertsSystem(2, 7, 9, kAlertDetailRequest, xml, err, nullptr)),
          "alert detail");
    const std::string last = "clientName=&quot;client" + std::to_string(kFirstClient + kEntities - 1) + "&quot;";
    if (xml.find(last) == std::string::npos) die("alert detail: the last entity is not named");
}

}  // namespace

void removeAlertDetailRows() {
    if (!g_onServer) return;
    std::string conninfo;
    platform::Settings::getString(platform::settings::kPgConnInfo, conninfo);
    PgRawConnection pg(conninfo);
    removeRows(pg);
}

void runAlertDetail(const std::string& dir) {
    std::unique_ptr<PgRawConnection> pg;
    std::string path;
    if (g_onServer) {
        std::string conninfo;
        platform::Settings::getString(platform::settings::kPgConnInfo, conninfo);
        pg.reset(new PgRawConnection(conninfo));
        fillServer(*pg);
    } else {
        path = makeDatabase(dir);
    }
    std::unique_ptr<AdaptersInterface> facade(static_cast<AdaptersInterface*>(getLibraryInterface(1)));
    try {
        detail(*facade);  // the statements and messages set up once
        const double t = best([&] { detail(*facade); });
        const double trips = lastTrips();
        // A forked child would share the server connections: the peak is the embedded engine's alone.
        const long peakKb = g_onServer ? -1 : peakGrowthKb([&] { detail(*facade); });
        const std::string work = "alert detail naming " + std::to_string(kEntities) + " entities";
        if (g_onServer)
            std::printf("%-62s %10.1f ms %13s %9.2f round trips\n", work.c_str(), t * 1e3, "", trips);
        else
            std::printf("%-62s %10.1f ms %10.1f MB peak\n", work.c_str(), t * 1e3, peakKb / 1024.0);
    } catch (const Refused& e) {
        if (!g_onServer) die(e.what());
        std::printf("%-62s skipped on PostgreSQL: %s\n", "alert detail of 2,000 entities", e.what());
    }
    std::fflush(stdout);
    if (pg) removeRows(*pg);
    else removeDatabase(path);
}

}  // namespace bench
