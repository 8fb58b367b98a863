// The digest stand-in: the known MD5 vectors as 32 lower-case hex digits,
// a null text as the empty one, and small buffers cut, never overrun.
#include "util/Md5Digest.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(Md5Digest, known_vectors_and_buffer_sizes) {
    struct Case {
        const char* text;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"it's", nullptr},
    };
    for (const Case& c : cases) {
        char out[33];
        EXPECT_EQ(32, build_MD5_msg(c.text, out, sizeof out)) << c.text;
        EXPECT_EQ(32u, std::strlen(out));
        if (c.digest) {
            EXPECT_STREQ(c.digest, out);
        }
    }
    char out[33];
    build_MD5_msg(nullptr, out, sizeof out);
    EXPECT_STREQ("d41d8cd98f00b204e9800998ecf8427e", out);

    char small[8];
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(6, build_MD5_msg("abc", small, 7));
    EXPECT_STREQ("900150", small);
    EXPECT_EQ('x', small[7]);
    EXPECT_EQ(0, build_MD5_msg("abc", small, 0));
}
