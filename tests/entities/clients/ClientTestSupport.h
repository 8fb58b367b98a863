// Fixture of the client interface tests: a fresh database with a password
// key, two operating systems, and the object the factory hands out for code 4.
#pragma once
#include "../../support/TestDatabase.h"
#include "../../support/TestPasswordKey.h"

#include "db/engine/sqlite/SqliteEngine.h"
#include "db/tsql/Tsql.h"
#include "entities/clients/clientinterfacedb.h"


#include <memory>
#include <optional>
#include <string>

extern "C" void* getLibraryInterface(int code);

class ClientTest : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        key.emplace();
        clients.reset(static_cast<ClientInterface*>(getLibraryInterface(4)));
        db = dynamic_cast<ClientInterfaceDB*>(clients.get());
        ASSERT_NE(nullptr, db);
        sql("INSERT INTO simOperatingSystem (id, Name) VALUES (31, 'Linux'), (32, 'Windows');");
    }
    void TearDown() override {
        clients.reset();
        key.reset();
        TestDatabase::TearDown();
    }
    // The first column of the first row a query answers on the committed
    // data, as text ("<none>" without a row, "<null>" for null).
    std::string value(const std::string& query) {
        const owndb::Result r = owndb::query(path(), query);
        if (!r.rows.empty()) return owndb::joined({r.rows[0].at(0)}, "", "<null>");
        if (r.ok) return "<none>";
        ADD_FAILURE() << r.error << "\n" << query;
        return "<error>";
    }
    long long number(const std::string& query) { return std::stoll(value(query)); }
    // A client record with every text set (apostrophes included).
    static _AppClientInfo record(const std::string& name) {
        _AppClientInfo c;
        c.clientName = name;
        c.clientNetHostName = name + ".host'net";
        c.hbHostname = "cs'host";
        c.clientPassword = "pa's'word";
        c.clientDescription = "it's " + name;
        c.jobResultDir = "/jobs/" + name;
        c.operatingSystemId = 31;
        c.krdPort = 8400;
        c.evtmgrPort = 8401;
        c.releaseId = 14;
        c.status = 0;
        c.spaceCheckFlags = 1;
        c.GUID = "guid-" + name;
        return c;
    }
    // Creates the client through the interface and returns its id.
    unsigned long create(_AppClientInfo c, const char* dir0 = "", const char* dir1 = "", const char* dir2 = "") {
        ClientPlatformInfo p[3];
        p[0].platformType = 1, p[0].installDir = dir0;
        p[1].platformType = 2, p[1].installDir = dir1;
        p[2].platformType = 3, p[2].installDir = dir2;
        std::string e;
        EXPECT_EQ(0u, clients->create(c, p, e, nullptr)) << e;
        return c.clientId;
    }

    std::optional<TestPasswordKey> key;
    std::unique_ptr<ClientInterface> clients;
    ClientInterfaceDB* db = nullptr;
    std::string err = "untouched";
};
