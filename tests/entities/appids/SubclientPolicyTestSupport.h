// Fixture of the subclient-policy tests: a fresh database with a seeded
// policy and two backup sets to associate with it, one on a laptop client
// (status 0x1000, release 14) and one on an ordinary client (release 15),
// and the object the factory hands out for code 7.
//
//   policy 10 "Gold" (status 128), subclients of client 2 (the central one):
//     200 default   status 8        storage 11/12  content /data, "Plain" = p1, pipeline (1, 2, 3)
//     201 Office    status 0x20000  storage 13/14
//     202 Archive   status 0        storage 15/16  retention and turbo subclient
//   backup set 20 "LaptopSet", client 4:  300 default (status 8 | 0x0100), 301 Old (deleted)
//   backup set 21 "DeskSet",   client 5:  310 default (status 8)
//   backup set 22 "Gold": an ordinary backup set of the policy's name
//   agents 60 (client 4) and 61 (client 5) of the file-system group 22;
//   client 4 is on indexing v2; agent 60 has "Enable Archive" = 0
#pragma once
#include "../PropertyTestSupport.h"
#include "../../support/TestDatabase.h"

#include "entities/appids/BSInterfaceDB.h"

#include <memory>
#include <string>
#include <vector>

extern "C" void* getLibraryInterface(int code);

class SubclientPolicyTest : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        sets.reset(static_cast<BSInterface*>(getLibraryInterface(7)));
        ASSERT_NE(nullptr, sets);
        sql("INSERT INTO APP_Client (id, name, status, releaseId) VALUES (4, 'laptop', 4096, 14),"
            " (5, 'desk', 0, 15);"
            "INSERT INTO APP_wLAType (type, name) VALUES (33, 'Windows File System');"
            "INSERT INTO APP_InstanceName (id, name, status) VALUES (1, 'Default', 0);"
            "INSERT INTO APP_BackupSetName (id, name, refTime, modified, status, ccpId, ccpTime, origOVId, GUID)"
            " VALUES (10, 'Gold', 1, 1, 128, 0, 0, 2, 'g-10'), (20, 'LaptopSet', 1, 1, 0, 0, 0, 2, 'g-20'),"
            " (21, 'DeskSet', 1, 1, 0, 0, 0, 2, 'g-21'), (22, 'Gold', 1, 1, 0, 0, 0, 2, 'g-22');"
            "INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, appNumber, dataArchGrpID,"
            " logArchGrpID, refTime, modified, subclientName, subclientStatus, ccpId, ccpTime, origOVId, GUID) VALUES"
            " (200, 2, 33, 1, 10, 0, 11, 12, 1, 1, 'default', 8, 0, 0, 2, 'a'),"
            " (201, 2, 33, 1, 10, 0, 13, 14, 1, 1, 'Office', 131072, 0, 0, 2, 'b'),"
            " (202, 2, 33, 1, 10, 0, 15, 16, 1, 1, 'Archive', 0, 0, 0, 2, 'c'),"
            " (300, 4, 33, 1, 20, 0, 1, 1, 1, 1, 'default', 264, 0, 0, 2, 'd'),"
            " (301, 4, 33, 1, 20, 0, 1, 1, 1, 1, 'Old', 4, 0, 0, 2, 'e'),"
            " (310, 5, 33, 1, 21, 0, 1, 1, 1, 1, 'default', 8, 0, 0, 2, 'f');"
            "INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified, ccpId)"
            " VALUES (200, 'Plain', 1, 'p1', 5, 0, 0),"
            " (202, 'Subclient Policy Has Retention', 2, '1', 5, 0, 0), (202, 'Is Turbo Subclient', 2, '1', 5, 0, 0),"
            " (202, 'Keep older Synth Full Versions', 7, '5', 5, 0, 0),"
            " (300, 'Plain', 1, 'own', 3, 0, 0), (300, 'Local', 1, 'mine', 3, 0, 0);"
            "INSERT INTO APP_ScFilterFile (componentNameId, type, fileName, created, modified, ccpId)"
            " VALUES (200, 1, '/data', 5, 0, 0), (300, 1, '/own', 3, 0, 0);"
            "INSERT INTO archpipeconfig (appNumber, compressWhere, numNWAgents, NWWriteSpeed) VALUES (200, 1, 2, 3);"
            "INSERT INTO APP_WLAName (id, clientId, appTypeId, status) VALUES (60, 4, 33, 0), (61, 5, 33, 0);"
            "INSERT INTO APP_AppTypeGroupAssoc (typeOfGroup, appGroupId, appTypeId) VALUES (0, 22, 33);"
            "INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, created, modified, ccpId)"
            " VALUES (4, 'IndexingV2', 2, '1', 1, 0, 0);"
            "INSERT INTO APP_WLAProp (componentNameId, attrName, attrType, attrVal, created, modified, ccpId)"
            " VALUES (60, 'Enable Archive', 2, '0', 1, 0, 0);");
    }

    // A text from the committed database ("" for no row).
    std::string scalar(const std::string& query) { return proptest::scalar(path(), query); }
    // Rows of a query on the committed database, joined by ';'.
    std::string rows(const std::string& query) {
        std::string all;
        for (const std::string& r : queryRows(query)) all += (all.empty() ? "" : ";") + r;
        return all;
    }
    // The current subclient properties of one subclient, "name=value" by name.
    std::string currentProps(int subclientId) {
        return rows("SELECT attrName || '=' || attrVal FROM APP_SubClientProp WHERE modified = 0 AND componentNameId = " +
                    std::to_string(subclientId) + " ORDER BY attrName");
    }
    void associate(unsigned long backupSetId, unsigned long policyId = 10) {
        std::string e;
        ASSERT_EQ(0u, sets->setSubclientPolicyId(backupSetId, policyId, e, nullptr)) << e;
    }
    void setGlobalParam(const std::string& value) {
        sql("DELETE FROM QVGlobalParam WHERE name = 'DisableAppUpdateAssocBsetSP';"
            "INSERT INTO QVGlobalParam (name, value, created, modified) VALUES ('DisableAppUpdateAssocBsetSP', '" +
            value + "', 1, 0);");
    }

    std::unique_ptr<BSInterface> sets;
    std::string err = "untouched";
};
