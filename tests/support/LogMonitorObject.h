// A test database with the library's log-monitoring object (code 13), taken
// through the exported factory as a host takes it.
#pragma once

#include "TestDatabase.h"

#include "logmonitor/LogMonitorInterfaceDB.h"

#include <gtest/gtest.h>

#include <memory>

extern "C" void* getLibraryInterface(int code);

class LogMonitorObject : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        object.reset(static_cast<LogMonitorInterface*>(getLibraryInterface(13)));
        lm = dynamic_cast<LogMonitorInterfaceDB*>(object.get());
        ASSERT_NE(nullptr, lm);
    }

    std::unique_ptr<LogMonitorInterface> object;
    LogMonitorInterfaceDB* lm = nullptr;
};
