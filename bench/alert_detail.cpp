// An alert's detail whose entity tree names 2,000 clients, through the
// console's alert request on the factory's facade object: processor time per
// request (the best of three) and the peak memory of one request above what
// the process held before it. The entity names are put in by one pass over
// the tree, so the cost follows the tree's size. Part of db_bench.
#include "SqliteBaseline.h"

#include "catalog/AdaptersInterface.h"

#include <unistd.h>

#include <memory>
#include <string>

extern "C" void* getLibraryInterface(int code);

namespace bench {
namespace {

constexpr int kEntities = 2000;
constexpr int kFirstClient = 1000;
constexpr unsigned long kAlertDetailRequest = 0x10003ED;

// kEntities clients and one alert whose tree names each of them once.
std::string makeDatabase(const std::string& dir) {
    const std::string path = dir + "/appmgr-alerts-" + std::to_string(getpid()) + ".db";
    freshDatabase(path);
    RawConnection raw(path);
    raw.exec("BEGIN");
    RawStatement client = raw.prepare("INSERT INTO APP_Client (id, name) VALUES (?, ?)");
    std::string tree = "<KRGui_OrvaneTreeNode>";
    for (int i = 0; i < kEntities; ++i) {
        const int id = kFirstClient + i;
        const std::string name = "client" + std::to_string(id);
        client.bindInt(1, id);
        client.bindText(2, name);
        if (!client.stepDone()) die("fill clients");
        client.reset();
        tree += "<entity clientId=\"" + std::to_string(id) + "\" level=\"3\"/>";
    }
    tree += "</KRGui_OrvaneTreeNode>";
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

void runAlertDetail(const std::string& dir) {
    const std::string path = makeDatabase(dir);
    std::unique_ptr<AdaptersInterface> facade(static_cast<AdaptersInterface*>(getLibraryInterface(1)));
    detail(*facade);  // the statements and messages set up once
    const double t = best([&] { detail(*facade); });
    const long peakKb = peakGrowthKb([&] { detail(*facade); });
    std::printf("%-62s %10.1f ms %10.1f MB peak\n",
                ("alert detail naming " + std::to_string(kEntities) + " entities").c_str(), t * 1e3,
                peakKb / 1024.0);
    std::fflush(stdout);
    removeDatabase(path);
}

}  // namespace bench
