// Tests of the Windows-style shims, the string helper and the error object.
#include "util/CZuError.h"
#include "util/FXString.h"
#include "util/WinCompat.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <pthread.h>
#include <thread>

TEST(WinCompat, case_insensitive_comparison_ignores_only_ascii_case) {
    EXPECT_EQ(0, _stricmp("Cloud User ID", "cLOUD uSER id"));
    // Case must be folded before comparing: by raw ASCII codes 'a' (97) would sort after 'A' (65)
    // and the result would be positive. Folded, the third letter decides, c before d.
    EXPECT_LT(_stricmp("abc", "ABD"), 0);
    EXPECT_GT(_stricmp("b", "A"), 0);
    EXPECT_EQ(0, FXString::CompareNoCase("DR Subclient", "dr SUBCLIENT"));
    EXPECT_NE(0, FXString::CompareNoCase("DR Subclient", "DR Subclient "));
}

TEST(WinCompat, last_error_is_errno_and_thread_id_is_per_thread) {
    // errno is set right before the call, since a library call in between could change it.
    errno = ENOENT;
    EXPECT_EQ(static_cast<unsigned>(ENOENT), GetLastError());
    uint64_t mine = GetCurrentThreadId();
    EXPECT_EQ(static_cast<uint64_t>(pthread_self()), mine);
    uint64_t other = 0;
    // join() makes the other thread's write to other visible before it is read below.
    std::thread([&] { other = GetCurrentThreadId(); }).join();
    EXPECT_NE(mine, other);
}

TEST(WinCompat, bounded_copies_copy_what_fits_and_empty_the_target_otherwise) {
    struct Case {
        const char* src;
        size_t count;  // 0: strcpy_s
        int rc;
        const char* out;
    } cases[] = {
        {"abc", 0, 0, "abc"},
        {"abcdefgh", 0, ERANGE, ""},   // 8 chars + zero do not fit in 8
        {"abcdefg", 0, 0, "abcdefg"},  // exactly fits
        {"abcdefgh", 3, 0, "abc"},
        {"ab", 5, 0, "ab"},
        {"abcdefghij", 9, ERANGE, ""},
        {"abcdefghij", _TRUNCATE, STRUNCATE, "abcdefg"},
        {"abc", _TRUNCATE, 0, "abc"},
        {nullptr, 0, EINVAL, ""},
    };
    for (const auto& c : cases) {
        char buf[8];
        // The fill leaves no zero byte in buf, so a copy that forgets the terminator or leaves the
        // target untouched shows up in the string comparison.
        std::memset(buf, 'X', sizeof buf);
        // The array form supplies the size, 8. "abcdefghij" with count 9 needs 10 bytes and fails,
        // while _TRUNCATE keeps 7 characters plus the zero.
        int rc = c.count == 0 ? strcpy_s(buf, c.src) : strncpy_s(buf, c.src, c.count);
        EXPECT_EQ(c.rc, rc) << (c.src ? c.src : "(null)") << " " << c.count;
        EXPECT_STREQ(c.out, buf) << (c.src ? c.src : "(null)") << " " << c.count;
    }
    EXPECT_EQ(EINVAL, strcpy_s(nullptr, 4, "a"));
}

TEST(CZuError, is_error_only_for_negative_codes) {
    for (int32_t code : {-1, INT32_MIN}) EXPECT_TRUE(CZuError(code).IsError()) << code;
    for (int32_t code : {0, 1, INT32_MAX}) EXPECT_FALSE(CZuError(code).IsError()) << code;
    EXPECT_FALSE(CZuError().IsError());
}

TEST(CZuError, assignment_shares_the_details) {
    CZuError a(-5, "disk gone");
    CZuError b;
    b = a;
    EXPECT_EQ(-5, b.GetErrorCode());
    EXPECT_EQ("disk gone", b.GetMessage());
    // Equal pointers show that both objects hold one details object, not two equal copies.
    EXPECT_EQ(a.details().get(), b.details().get());
}
