// The fixture the subclient-content tests share: a real database, the
// factory's subclient object (code 8), and the rows those tests build on.
#pragma once
#include "TestDatabase.h"

#include "entities/instances/SCInterfaceDB.h"

#include <memory>
#include <string>

extern "C" void* getLibraryInterface(int code);

class SubclientContentFixture : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        sc.reset(static_cast<SCInterface*>(getLibraryInterface(8)));
        ASSERT_NE(nullptr, sc);
    }
    // Clients 5, 6 and 7 of releases 13, 11 and 12 (the release decides
    // which pseudo entries a client gets and whether a write is allowed).
    void clientsByRelease() {
        sql("INSERT INTO APP_Client (id, name, net_hostname, simOperatingSystemId, releaseId) VALUES"
            " (5, 'c5', 'h5', 1, 13), (6, 'c6', 'h6', 1, 11), (7, 'c7', 'h7', 1, 12)");
    }
    // A current subclient property of attribute type 1.
    void prop(int owner, const std::string& name, const std::string& value) {
        sql("INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES (" +
            std::to_string(owner) + ",'" + name + "', 1, '" + value + "', 1, 0)");
    }

    std::unique_ptr<SCInterface> sc;
};
