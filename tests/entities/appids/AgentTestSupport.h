// Fixture of the agent interface tests: a fresh database with clients 7 and
// 8, a few agent types, and the object the factory hands out for code 5.
#pragma once
#include "../../support/TestDatabase.h"

#include "db/layer/DBtable.h"
#include "entities/appids/AppTypeInterfaceDB.h"

#include "Db/Tbl/APP_WLAName.h"

#include <memory>
#include <string>

extern "C" void* getLibraryInterface(int code);

class AgentTest : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        agents.reset(static_cast<AppTypeInterface*>(getLibraryInterface(5)));
        db = dynamic_cast<AppTypeInterfaceDB*>(agents.get());
        ASSERT_NE(nullptr, db);
        sql("INSERT INTO APP_Client (id, name) VALUES (7, 'c7'), (8, 'c8'), (9, 'c9');"
            "INSERT INTO APP_wLAType (type, name) VALUES (33, 'Windows File System'), (29, 'Linux File System'),"
            " (22, 'O''Brien''s Database'), (600, 'SRM Server'), (605, 'SRM Proxy');"
            "INSERT INTO UMUsers (id, name) VALUES (1, 'admin'), (5, 'searcher');");
    }
    // Rows of the binding X matching a condition, counted on no transaction.
    template <class X>
    int count(const std::string& where) {
        X t(nullptr);
        t.setWhere("%s", where.c_str());
        int code = 0;
        int n = t.getRowsInTable(&code, true);
        EXPECT_GE(n, 0) << "count failed with " << code;
        return n;
    }
    // Creates an agent row through the interface and returns its id.
    int agent(unsigned long clientId, unsigned long appTypeId, unsigned long ccpId = 0, unsigned long ccpTime = 0) {
        std::string e;
        EXPECT_EQ(0u, agents->create(clientId, appTypeId, ccpId, ccpTime, e, nullptr)) << e;
        APP_WLAName newest(nullptr);
        newest.setWhere("clientId = %lu AND appTypeId = %lu", clientId, appTypeId);
        newest.setOrderBy("id DESC");
        int rc = getOneRow(&newest, false, -1, 0);
        EXPECT_TRUE(rc == 0 || rc == 1004) << rc;
        return newest.getDataPtr()->id;
    }

    std::unique_ptr<AppTypeInterface> agents;
    AppTypeInterfaceDB* db = nullptr;
    std::string err = "untouched";
};
