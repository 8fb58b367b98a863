// Tests of the password stand-in: real AES-256-GCM under a key from a
// temporary key file named by [Security] sPasswordKeyFile.
#include "../../support/TestPasswordKey.h"

#include "util/KRPassword.h"
#include "event/EvLog.h"
#include "util/Settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// mkstemp replaces the six X characters with a unique suffix and creates the file with mode 0600,
// the starting point for the tests that loosen the mode. The content goes in byte for byte, with
// no newline added, so its length is exactly what the key reader sees. The caller has to remove
// the file.
std::string writeTempFile(const std::string& content) {
    char path[] = "/tmp/krpw_keyXXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(static_cast<ssize_t>(content.size()), write(fd, content.data(), content.size()));
    close(fd);
    return path;
}

// A key file in the raw form: 32 bytes, the length of an AES-256 key.
const std::string kRawKey(32, '\x42');

// mkfifo fails on a path that exists, so the file made by mkstemp is removed first and only its
// unique name is reused.
std::string fifoPath() {
    char path[] = "/tmp/krpw_fifoXXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    close(fd);
    std::remove(path);
    EXPECT_EQ(0, mkfifo(path, 0600));
    return path;
}

// Returns the path it was given, so that it can wrap writeTempFile inside a table initializer.
std::string withMode(const std::string& path, mode_t mode) {
    EXPECT_EQ(0, chmod(path.c_str(), mode));
    return path;
}
// The same key length as text: 64 hex digits for 32 bytes, followed by a newline that the reader
// has to accept as well.
const std::string kHexKey =
    "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff\n";

class KRPasswordTest : public ::testing::Test {
protected:
    // A test that needs no key, or another one, has to undo or replace this setting itself.
    void SetUp() override { useKey(kRawKey); }
    // The setting lives in the process and not in the fixture, so it is removed here to keep one
    // test's key path from reaching the next test.
    void TearDown() override {
        for (auto& f : m_files) std::remove(f.c_str());
        platform::Settings::unset("Security", "sPasswordKeyFile");
    }
    // Can be called again within a test to switch keys. The setting then names the newest file,
    // while the earlier ones stay on disk until TearDown. enc and dec construct a new KRPassword
    // for each call, so the next call works under the new key.
    void useKey(const std::string& content) {
        m_files.push_back(writeTempFile(content));
        platform::Settings::set("Security", "sPasswordKeyFile", m_files.back());
    }
    // The size passed in is the buffer's capacity. A failure comes back as "<fail:reason>" instead
    // of stopping the test, so the caller's comparison fails and prints the reason.
    std::string enc(int type, const char* clear) {
        KRPassword p;
        char buf[2049];
        unsigned long size = sizeof buf;
        if (!p.encryptAs(type, clear, buf, &size)) return "<fail:" + p.getLastError() + ">";
        return buf;
    }
    // err is filled on success and failure alike, but out is written only on success, so after a
    // failure it still holds the caller's earlier value.
    bool dec(const std::string& stored, std::string& out, std::string* err = nullptr) {
        KRPassword p;
        char buf[2049];
        unsigned long size = 2048;
        int rc = p.decrypt(stored.c_str(), buf, &size);
        if (err) *err = p.getLastError();
        if (rc) out = buf;
        return rc != 0;
    }
    std::vector<std::string> m_files;
};

TEST_F(KRPasswordTest, round_trips_both_forms_and_tags_them) {
    for (int type : {KRPassword::ENC_STRONG, KRPassword::ENC_LEGACY5}) {
        // The last text mixes bytes beyond ASCII, a percent sequence and a newline, which would
        // come back changed if the text were cut, converted or used as a format.
        for (const char* clear : {"a", "secret pass", "päss\xE2\x82\xAC%s\n"}) {
            std::string stored = enc(type, clear);
            EXPECT_EQ(type, KRPassword::storedType(stored.c_str())) << stored;
            // A one-letter password such as "a" can turn up in the encoded text by chance, so only
            // the longer texts are searched for.
            if (std::strlen(clear) > 4) {
                EXPECT_EQ(std::string::npos, stored.find(clear));
            }
            std::string back;
            ASSERT_TRUE(dec(stored, back)) << stored;
            EXPECT_EQ(clear, back);
        }
    }
}

TEST_F(KRPasswordTest, passwords_stored_by_an_earlier_build_decrypt_under_their_key_only) {
    for (const auto& c : kStoredByEarlierBuild) {
        SCOPED_TRACE(c.form);
        EXPECT_EQ(c.type, KRPassword::storedType(c.stored));
        useKey(std::string(c.keyHex) + "\n");
        std::string back, err;
        ASSERT_TRUE(dec(c.stored, back, &err)) << err;
        EXPECT_EQ(c.clear, back);
        // The same stored text has to fail once the key changes, which shows that the success
        // above depended on the key and not on the text alone.
        useKey(kRawKey);
        EXPECT_FALSE(dec(c.stored, back)) << "another key";
    }
}

TEST_F(KRPasswordTest, encrypt_defaults_to_the_strong_form_with_a_fresh_nonce) {
    KRPassword p;
    char a[2049], b[2049];
    unsigned long sa = sizeof a, sb = sizeof b;
    ASSERT_TRUE(p.encrypt("same", a, &sa));
    ASSERT_TRUE(p.encryptStrong("same", b, &sb));
    EXPECT_EQ(1, KRPassword::storedType(a));
    EXPECT_EQ(1, KRPassword::storedType(b));
    // Equal passwords under one key have to give different stored texts, because each encryption
    // takes its own nonce. A repeated nonce would make the two strings match.
    EXPECT_STRNE(a, b);
    // On return the size holds the length of the text without its terminating zero, no longer the
    // capacity passed in.
    EXPECT_EQ(std::strlen(a), sa);
}

TEST_F(KRPasswordTest, empty_password_is_stored_as_3_without_a_key) {
    // Takes away the key that SetUp configured: an empty password has to work in both directions
    // without one.
    platform::Settings::unset("Security", "sPasswordKeyFile");
    EXPECT_EQ("3", enc(1, ""));
    EXPECT_EQ("3", enc(5, ""));
    // Starts as a non-empty value, so that a decrypt which reports success without delivering
    // anything is noticed.
    std::string back = "x";
    ASSERT_TRUE(dec("3", back));
    EXPECT_EQ("", back);
    EXPECT_EQ(3, KRPassword::storedType("3"));
}

TEST_F(KRPasswordTest, hex_key_file_is_accepted) {
    useKey(kHexKey);
    std::string back;
    ASSERT_TRUE(dec(enc(1, "hexkeyed"), back));
    EXPECT_EQ("hexkeyed", back);
}

TEST_F(KRPasswordTest, wrong_key_fails) {
    std::string stored = enc(1, "secret");
    // This is a well-formed key of 32 bytes, so the failure has to come from the decryption and
    // not from loading the key. The message check tells the two apart.
    useKey(std::string(32, '\x43'));
    std::string back, err;
    EXPECT_FALSE(dec(stored, back, &err));
    EXPECT_NE(std::string::npos, err.find("cannot be decrypted")) << err;
}

TEST_F(KRPasswordTest, altered_or_relabelled_text_fails) {
    std::string stored = enc(1, "secret");
    std::string back;
    std::string flipped = stored;
    // Picks a letter that is sure to differ from the present one: 'A' becomes 'B', and anything
    // else becomes 'A'.
    flipped[5] = flipped[5] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(dec(flipped, back));
    std::string relabelled = stored;
    // Only the leading form mark changes and the rest stays intact, so a text cannot be passed off
    // as the other form.
    relabelled[0] = '5';
    EXPECT_FALSE(dec(relabelled, back));
    EXPECT_FALSE(dec(stored.substr(0, stored.size() - 4), back));
    EXPECT_FALSE(dec("S!!!!", back));
    EXPECT_FALSE(dec("plain", back));
    EXPECT_FALSE(dec("", back));
}

TEST_F(KRPasswordTest, missing_key_setting_or_file_or_bad_key_fails_with_a_reason) {
    struct Case {
        const char* name;
        bool setting;
        std::string path;
        // Part of the message expected both in getLastError and in the captured log.
        const char* reason;
    } cases[] = {
        {"no setting", false, "", "not configured"},
        {"no file", true, "/nonexistent/dir/key", "Cannot open"},
        {"short key", true, writeTempFile("short"), "32 bytes or 64"},
        {"bad hex", true, writeTempFile(std::string(64, 'g')), "32 bytes or 64"},
        // A FIFO would block the read forever; a key others can read or write is no secret.
        {"fifo", true, fifoPath(), "is not a regular file"},
        {"directory", true, "/tmp", "is not a regular file"},
        {"group readable", true, withMode(writeTempFile(kRawKey), 0640), "mode 0640"},
        {"others writable", true, withMode(writeTempFile(kRawKey), 0602), "mode 0602"},
    };
    for (auto& c : cases) {
        if (c.setting) platform::Settings::set("Security", "sPasswordKeyFile", c.path);
        else platform::Settings::unset("Security", "sPasswordKeyFile");
        // The reason reaches the debug log at every level (level 0 here).
        platform::EvLogCapture log(0);
        KRPassword p;
        char buf[2049];
        unsigned long size = sizeof buf;
        EXPECT_EQ(0, p.encrypt("secret", buf, &size)) << c.name;
        EXPECT_NE(std::string::npos, p.getLastError().find(c.reason)) << c.name << ": "
                                                                      << p.getLastError();
        EXPECT_EQ(KRPassword::E_KEY, p.getLastErrorCode()) << c.name;
        EXPECT_TRUE(log.contains(c.reason, "KRPassword")) << c.name;
        // The size is both input and output, so the capacity is set again before the buffer is
        // reused.
        size = sizeof buf;
        // The expected code is E_KEY here too: a key that cannot be loaded is reported as such,
        // not as a text that cannot be decrypted.
        EXPECT_EQ(0, p.decrypt("SAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", buf, &size)) << c.name;
        EXPECT_EQ(KRPassword::E_KEY, p.getLastErrorCode()) << c.name;
        // These files are not in m_files, so the loop removes them itself. The trailing slash in
        // "/tmp/" matters: it leaves out the directory case, whose path is "/tmp" itself.
        if (!c.path.empty() && c.path[0] == '/' && c.path.rfind("/tmp/", 0) == 0)
            std::remove(c.path.c_str());
    }
}

TEST_F(KRPasswordTest, re_encodes_a_held_password_in_the_selected_form) {
    std::string stored = enc(1, "moved");
    KRPassword p;
    ASSERT_TRUE(p.putEncPwd(stored.c_str()));
    char buf[2049];
    unsigned long size = sizeof buf;
    // The held password was stored in form 1 and is asked for in form 5, so it has to be encoded
    // anew instead of being handed back as it came.
    ASSERT_TRUE(p.getEncPwd(buf, &size, 5));
    EXPECT_EQ(5, KRPassword::storedType(buf));
    std::string back;
    ASSERT_TRUE(dec(buf, back));
    EXPECT_EQ("moved", back);
    EXPECT_EQ(0u, p.getLastErrorCode());
    size = sizeof buf;
    // 7 is no known form, which counts as bad input rather than as a failed encryption.
    EXPECT_FALSE(p.getEncPwd(buf, &size, 7));
    EXPECT_EQ(KRPassword::E_INPUT, p.getLastErrorCode());
    EXPECT_FALSE(p.putEncPwd("not stored"));
    EXPECT_EQ(KRPassword::E_INPUT, p.getLastErrorCode());
    size = sizeof buf;
    // The text carries a valid form mark, so it gets past the check that turns "not stored" away
    // with E_INPUT and fails in the decryption with E_CRYPTO.
    EXPECT_FALSE(p.decrypt(("5" + std::string(40, 'A')).c_str(), buf, &size));
    EXPECT_EQ(KRPassword::E_CRYPTO, p.getLastErrorCode());
}

TEST_F(KRPasswordTest, too_small_buffer_fails) {
    KRPassword p;
    // Eight bytes cannot hold the form mark, the nonce, the authentication tag and the encrypted
    // text, so the call has to refuse instead of cutting the result.
    char buf[8];
    unsigned long size = sizeof buf;
    EXPECT_EQ(0, p.encrypt("secret", buf, &size));
    EXPECT_NE(std::string::npos, p.getLastError().find("too small"));
    EXPECT_EQ(KRPassword::E_BUFFER, p.getLastErrorCode());
}

}  // namespace
