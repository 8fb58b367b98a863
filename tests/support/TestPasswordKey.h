// Test helper: a password key file of its own for the lifetime of the
// object, named by [Security] sPasswordKeyFile, so that stored passwords can
// be made and read; the setting is unset and the file removed afterwards.
#pragma once
#include "util/KRPassword.h"
#include "util/Settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

// Passwords stored by an earlier build, frozen from its output, each with the
// key it was made under (64 hex digits) and the clear text it holds. A round
// trip passes whatever the stored format is; these fail when a change of the
// format would strand the passwords already in a database.
struct StoredPassword {
    const char* form;
    int type;  // KRPassword::storedType of the text
    const char* keyHex;
    const char* stored;
    const char* clear;
};
const StoredPassword kStoredByEarlierBuild[] = {
    {"strong (version 3)", KRPassword::ENC_STRONG,
     "2da0e3c60de45a3bf7d1a4da81806b3f4d300112c98b3c528cd9d31e8ab3d8dd",
     "SmpVcVphcYJlBUFQvxOlIeOu6dWra4WL1pToGj50TC2g7DY7P50PH8zrjOlAaXyP66bqRxA==",
     "Strong form: p\xC3\xA4ss w0rd!"},
    {"version 5", KRPassword::ENC_LEGACY5,
     "504963274c5518703102cdab508791b65bdd801816ecd63d1aff65296a65d6b8",
     "5IPs9M3jok/SadQ7yHkHlEmbGOpNb/GiWVYHBBTYBh1z9nG/zp7xCrSIsPpSKrIWG", "legacy-5 'quoted' %s"},
};

class TestPasswordKey {
public:
    // key: the key file's content, 32 raw bytes or 64 hex digits.
    explicit TestPasswordKey(const std::string& key = std::string(32, '\x37')) {
        char path[] = "/tmp/appmgr-test-key-XXXXXX";
        int fd = mkstemp(path);
        EXPECT_GE(fd, 0);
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
