// Portable bodies of the Windows-style functions declared in WinCompat.h.
#include "util/WinCompat.h"

#include <cerrno>
#include <cstring>
#include <pthread.h>
#include <strings.h>

// Maps a few Windows-style calls onto the POSIX and C library; the string copies check their
// arguments first and, given a usable destination, leave it terminated on failure as well as on
// success.
int _stricmp(const char* a, const char* b) {
    return strcasecmp(a, b);
}

unsigned int GetLastError() {
    return static_cast<unsigned int>(errno);
}

uint64_t GetCurrentThreadId() {
    return static_cast<uint64_t>(pthread_self());
}

int strcpy_s(char* dest, size_t destSize, const char* src) {
    if (!dest || destSize == 0) return EINVAL;
    if (!src) {
        dest[0] = '\0';
        return EINVAL;
    }
    size_t len = std::strlen(src);
    // Equal is already too long, since the terminator needs a byte: four characters take a
    // destSize of 5.
    if (len >= destSize) {
        dest[0] = '\0';
        return ERANGE;
    }
    std::memcpy(dest, src, len + 1);
    return 0;
}

int strncpy_s(char* dest, size_t destSize, const char* src, size_t count) {
    if (!dest || destSize == 0) return EINVAL;
    if (!src) {
        dest[0] = '\0';
        return EINVAL;
    }
    // Under _TRUNCATE the scan stops at destSize, enough to see a misfit: with destSize 4,
    // "abcdef" gives len 4 and "abc" is stored.
    size_t len = strnlen(src, count == _TRUNCATE ? destSize : count);
    if (len >= destSize) {
        if (count != _TRUNCATE) {
            dest[0] = '\0';
            return ERANGE;
        }
        std::memcpy(dest, src, destSize - 1);
        dest[destSize - 1] = '\0';
        return STRUNCATE;
    }
    std::memcpy(dest, src, len);
    dest[len] = '\0';
    return 0;
}
