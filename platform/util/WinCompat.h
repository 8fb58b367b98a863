// Stand-in for the platform's portable spellings of a few Windows functions:
// case-insensitive comparison, the last error, the thread id and the bounded
// string copies. The library's code is written against these names.
#pragma once
#include <cstddef>
#include <cstdint>

// strncpy_s count meaning "copy what fits and cut the rest".
#ifndef _TRUNCATE
#define _TRUNCATE (static_cast<size_t>(-1))
#endif
// strncpy_s result when the copy was cut under _TRUNCATE.
#ifndef STRUNCATE
#define STRUNCATE 80
#endif

// strcasecmp of the two texts: negative, zero or positive.
int _stricmp(const char* a, const char* b);
// The calling thread's errno.
unsigned int GetLastError();
// pthread_self() of the calling thread.
uint64_t GetCurrentThreadId();

// Bounded copies. On a null pointer, a zero size or a text that does not fit,
// the destination (when there is one) is set to the empty text and a non-zero
// errno value is returned (EINVAL or ERANGE); 0 on success. strncpy_s copies
// at most `count` characters; with count _TRUNCATE it copies what fits and
// returns STRUNCATE when it had to cut.
int strcpy_s(char* dest, size_t destSize, const char* src);
int strncpy_s(char* dest, size_t destSize, const char* src, size_t count);

template <size_t N>
int strcpy_s(char (&dest)[N], const char* src) {
    return strcpy_s(dest, N, src);
}
template <size_t N>
int strncpy_s(char (&dest)[N], const char* src, size_t count) {
    return strncpy_s(dest, N, src, count);
}
