// Tests of the password wrapper over the real password stand-in.
#include "util/KRPassword.h"
#include "foundation/PasswordWrapper.h"
#include "util/Settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// Round-trips passwords through PasswordWrapper under a throwaway key, checking the stored forms,
// the empty password and the null answers. The fixture writes a key file before each test and
// points the Security setting at it, so encryption and decryption share that process-wide setting.
// A test may call useKey again midway to change keys. TearDown then removes each file made and
// clears the setting.
class PasswordWrapperTest : public ::testing::Test {
protected:
    void SetUp() override { useKey(std::string(32, '\x11')); }
    void TearDown() override {
        for (auto& f : m_files) std::remove(f.c_str());
        platform::Settings::unset("Security", "sPasswordKeyFile");
    }
    void useKey(const std::string& key) {
        // A writable array, because mkstemp replaces the X's in place; afterwards path holds the
        // real file name.
        char path[] = "/tmp/pwwrap_keyXXXXXX";
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(static_cast<ssize_t>(key.size()), write(fd, key.data(), key.size()));
        close(fd);
        m_files.push_back(path);
        platform::Settings::set("Security", "sPasswordKeyFile", path);
    }
    std::vector<std::string> m_files;
};

}  // namespace

TEST_F(PasswordWrapperTest, encrypt_then_decrypt_gives_the_password_back) {
    for (const char* clear : {"s3cret", "with blank and %s", ""}) {
        PasswordWrapper enc(clear);
        const char* stored = enc.encrypt();
        ASSERT_NE(nullptr, stored) << clear;
        // Braces are needed here: with parentheses this line would declare a function taking a
        // std::string named stored.
        PasswordWrapper dec{std::string(stored)};
        const char* back = dec.decrypt();
        ASSERT_NE(nullptr, back) << clear;
        EXPECT_STREQ(clear, back);
    }
    PasswordWrapper strong("x");
    ASSERT_NE(nullptr, strong.strongEncrypt());
    EXPECT_EQ(KRPassword::ENC_STRONG, KRPassword::storedType(strong.strongEncrypt()));
}

TEST_F(PasswordWrapperTest, empty_password_is_3_and_3_decrypts_to_empty) {
    PasswordWrapper enc("");
    ASSERT_NE(nullptr, enc.encrypt());
    EXPECT_STREQ("3", enc.encrypt());
    PasswordWrapper dec("3");
    ASSERT_NE(nullptr, dec.decrypt());
    EXPECT_STREQ("", dec.decrypt());
}

TEST_F(PasswordWrapperTest, undecryptable_texts_give_null) {
    PasswordWrapper enc("s3cret");
    std::string stored = enc.encrypt();
    // The text in stored was made under the \x11 key, so from here it must fail to decrypt
    // although its form is intact.
    useKey(std::string(32, '\x22'));  // another key
    for (const std::string& text : {stored, std::string("plain text"), std::string("S") + "AAAA"}) {
        PasswordWrapper dec(text);
        EXPECT_EQ(nullptr, dec.decrypt()) << text;
    }
}

TEST_F(PasswordWrapperTest, re_encodes_to_the_legacy_form_and_back) {
    PasswordWrapper enc("moving");
    std::string strong = enc.encrypt();
    PasswordWrapper re(strong);
    // The wrapper holds the encrypted text, not "moving", so the result must still decrypt to the
    // clear password.
    const char* legacy = re.getEncPassword(KRPassword::ENC_LEGACY5);
    ASSERT_NE(nullptr, legacy);
    EXPECT_EQ(KRPassword::ENC_LEGACY5, KRPassword::storedType(legacy));
    PasswordWrapper dec{std::string(legacy)};
    ASSERT_NE(nullptr, dec.decrypt());
    EXPECT_STREQ("moving", dec.decrypt());
    // Text that was never encrypted has nothing to re-encode, so null is expected.
    PasswordWrapper notStored("plain");
    EXPECT_EQ(nullptr, notStored.getEncPassword(KRPassword::ENC_STRONG));
}
