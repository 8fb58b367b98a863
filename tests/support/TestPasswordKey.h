// Test helper: a password key file of its own for the lifetime of the
// object, named by [Security] sPasswordKeyFile, so that stored passwords can
// be made and read; the setting is unset and the file removed afterwards.
#pragma once
#include "app/KRPassword.h"
#include "util/Settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

class TestPasswordKey {
public:
    TestPasswordKey() {
        char path[] = "/tmp/appmgr-test-key-XXXXXX";
        int fd = mkstemp(path);
        EXPECT_GE(fd, 0);
        const std::string key(32, '\x37');
        EXPECT_EQ(static_cast<ssize_t>(key.size()), write(fd, key.data(), key.size()));
        close(fd);
        m_path = path;
        platform::Settings::set("Security", "sPasswordKeyFile", m_path);
    }
    ~TestPasswordKey() {
        platform::Settings::unset("Security", "sPasswordKeyFile");
        std::remove(m_path.c_str());
    }
    TestPasswordKey(const TestPasswordKey&) = delete;
    TestPasswordKey& operator=(const TestPasswordKey&) = delete;

    // The stored form of clear in the given form (KRPassword::ENC_LEGACY5 or ENC_STRONG).
    static std::string stored(const std::string& clear, int form) {
        KRPassword p;
        char buf[2049];
        unsigned long size = sizeof buf;
        EXPECT_EQ(1, p.encryptAs(form, clear.c_str(), buf, &size)) << p.getLastError();
        return buf;
    }
    // The clear text of a stored form, or "<fail>".
    static std::string clear(const std::string& stored) {
        KRPassword p;
        char buf[2049];
        unsigned long size = 2048;
        return p.decrypt(stored.c_str(), buf, &size) == 1 ? std::string(buf) : std::string("<fail>");
    }

private:
    std::string m_path;
};
