// The rows search-cloud tests seed, written as the cloud operations find
// them: component-property rows (clouds, nodes, roles, node settings) and
// the search-server cores of a cloud's members.
#pragma once
#include "TestDatabase.h"

#include <string>

class CloudRowsFixture : public TestDatabase {
protected:
    // A current APP_ComponentProp row of data type 7 with its long value and
    // its text (put into the statement as written: double its quotes).
    void row(int id, int type, int component, int property, int value, const std::string& text = "") {
        sql("INSERT INTO APP_ComponentProp (id, componentType, componentId, propertyTypeId, dataType, longVal,"
            " longlongVal, stringVal, created, modified) VALUES (" +
            std::to_string(id) + ", " + std::to_string(type) + ", " + std::to_string(component) + ", " +
            std::to_string(property) + ", 7, " + std::to_string(value) + ", 0, '" + text + "', 1, 0)");
    }
    // A core of the cloud on the client (Orvane 2), enabled and empty; its
    // name as written (double its quotes).
    void core(int coreId, int cloudId, int clientId, const std::string& name = "c") {
        sql("INSERT INTO DMSSearchServerCoreInfo (CoreId, CoreName, OrvaneId, CloudId, ClientId, CreateTime, SoftState,"
            " Enabled, Attributes, ServiceLink, CoreRoles, CollectionSize, FreeSpace, OccupiedSpace, skippedItems,"
            " failedItems, numFiles, numEmails, status, CloudType, PortNo, modifiedTime, TotalSpace) VALUES (" +
            std::to_string(coreId) + ", '" + name + "', 2, " + std::to_string(cloudId) + ", " + std::to_string(clientId) +
            ", '2030-01-01 00:00:00.000', 0, 1, 0, '', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)");
    }
};
