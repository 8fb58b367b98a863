// The facade's conversion of version-5 password texts to the strong form,
// over the real password stand-in.
#include "../../support/TestPasswordKey.h"

#include "catalog/AdaptersInterfaceDB.h"
#include "event/EvLog.h"

namespace {

TEST(PasswordVersion, only_version5_texts_of_32_characters_or_more_are_converted) {
    TestPasswordKey key;
    AdaptersInterfaceDB facade;
    const std::string legacy = TestPasswordKey::stored("node pass", KRPassword::ENC_LEGACY5);
    ASSERT_GE(legacy.size(), 32u);
    struct Case {
        const char* what;
        std::string text;
        bool converted;
    } cases[] = {
        {"31 characters beginning with 5", "5" + std::string(30, 'A'), false},
        {"32 characters beginning with 4", "4" + std::string(31, 'A'), false},
        {"strong form", TestPasswordKey::stored("node pass", KRPassword::ENC_STRONG), false},
        {"empty", "", false},
        {"version 5", legacy, true},
    };
    for (const auto& c : cases) {
        platform::EvLogCapture cap(10);
        std::string text = c.text;
        EXPECT_EQ(0u, facade.getV3Password(text, nullptr)) << c.what;
        if (c.converted) {
            EXPECT_NE(c.text, text) << c.what;
            EXPECT_EQ(KRPassword::ENC_STRONG, KRPassword::storedType(text.c_str())) << c.what;
            EXPECT_EQ("node pass", TestPasswordKey::clear(text)) << c.what;
            EXPECT_FALSE(cap.contains("Nothing to do")) << c.what;
        } else {
            EXPECT_EQ(c.text, text) << c.what;
            EXPECT_TRUE(cap.contains("Password is not version 5.  Nothing to do", "getV3Password")) << c.what;
        }
    }
}

TEST(PasswordVersion, passwords_stored_by_an_earlier_build_leave_in_the_strong_form_with_their_clear_text) {
    AdaptersInterfaceDB facade;
    for (const StoredPassword& c : kStoredByEarlierBuild) {
        SCOPED_TRACE(c.form);
        TestPasswordKey key(c.keyHex);
        std::string text = c.stored;
        EXPECT_EQ(0u, facade.getV3Password(text, nullptr));
        EXPECT_EQ(KRPassword::ENC_STRONG, KRPassword::storedType(text.c_str()));
        EXPECT_EQ(c.type == KRPassword::ENC_STRONG, text == c.stored) << "only the version-5 form is converted";
        EXPECT_EQ(c.clear, TestPasswordKey::clear(text));
    }
}

TEST(PasswordVersion, a_failed_decryption_leaves_the_text_and_answers_the_password_code) {
    platform::EvLogCapture cap(1);
    AdaptersInterfaceDB facade;
    std::string altered;
    {
        TestPasswordKey key;
        altered = TestPasswordKey::stored("x", KRPassword::ENC_LEGACY5);
        altered[10] = altered[10] == 'A' ? 'B' : 'A';
        std::string text = altered;
        EXPECT_EQ(static_cast<unsigned>(KRPassword::E_CRYPTO), facade.getV3Password(text, nullptr));
        EXPECT_EQ(altered, text);
    }
    std::string text = altered;  // no key configured any more
    EXPECT_EQ(static_cast<unsigned>(KRPassword::E_KEY), facade.getV3Password(text, nullptr));
    EXPECT_EQ(altered, text);
    EXPECT_EQ(2u, cap.count("Error in decrypting password. Error code["));
}

}  // namespace
