// Fixture of the backup-set interface tests: a fresh database with clients,
// one agent type, two instances, backup sets hung off them through their
// application ids, access rules for remote client 3, names sensitive for the
// backup-set property table (51), and the object the factory hands out for
// code 7.
//
//   backup set  client  instance  application ids
//   30 Set A      4        1      100
//   31 Set B      4        1      101 (and 98 of client 8, the lowest id)
//   32 Set B      4        2      102
//   33 Lone       -        -      none
//   40 Five       5        1      103
//   41 Seven      7        1      104
#pragma once
#include "../PropertyTestSupport.h"
#include "../../support/TestDatabase.h"

#include "entities/appids/BSInterfaceDB.h"

#include <memory>
#include <string>

extern "C" void* getLibraryInterface(int code);

class BackupSetTest : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        sets.reset(static_cast<BSInterface*>(getLibraryInterface(7)));
        db = dynamic_cast<BSInterfaceDB*>(sets.get());
        ASSERT_NE(nullptr, db);
        sql("INSERT INTO APP_Client (id, name) VALUES (3, 'remote-host'), (4, 'c4'), (5, 'c5'), (7, 'c7'), (8, 'c8');"
            "INSERT INTO APP_wLAType (type, name) VALUES (33, 'Windows File System');"
            "INSERT INTO APP_InstanceName (id, name, status) VALUES (1, 'Default', 0), (2, 'Second', 0);"
            "INSERT INTO APP_BackupSetName (id, name, refTime, modified, status, ccpId, ccpTime, origOVId, GUID)"
            " VALUES (30, 'Set A', 0, 11, 8, 1, 2, 3, 'g-30'), (31, 'Set B', 0, 12, 0, 0, 0, 0, 'g-31'),"
            " (32, 'Set B', 0, 13, 0, 0, 0, 0, 'g-32'), (33, 'Lone', 0, 14, 0, 0, 0, 0, ''),"
            " (40, 'Five', 0, 15, 0, 0, 0, 0, ''), (41, 'Seven', 0, 16, 0, 0, 0, 0, '');"
            "INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, subclientName,"
            " subclientStatus, modified) VALUES (98, 8, 33, 1, 31, 'x', 0, 0), (100, 4, 33, 1, 30, 'a', 0, 0),"
            " (101, 4, 33, 1, 31, 'b', 0, 0), (102, 4, 33, 2, 32, 'c', 0, 0), (103, 5, 33, 1, 40, 'd', 0, 0),"
            " (104, 7, 33, 1, 41, 'e', 0, 0);"
            "INSERT INTO AppAccessRule (remoteClientId, clientId, accessType) VALUES (3, 4, 1), (3, 5, 2), (3, 7, 0);"
            "INSERT INTO APP_CredProps (id, tableId, attrUserName, attrPwdName, flags) VALUES"
            " (1, 51, 'BS User', 'BS Password', 16), (2, 51, '', 'BS Custom', 48), (3, 31, '', 'Agent Only', 16);");
        access.reset(new proptest::InstalledAccess());
    }
    // A text from the committed database.
    std::string scalar(const std::string& query) { return proptest::scalar(path(), query); }

    std::unique_ptr<BSInterface> sets;
    BSInterfaceDB* db = nullptr;
    std::unique_ptr<proptest::InstalledAccess> access;
    std::string err = "untouched";
};
