// Stand-in for the platform's UTF-aware operating-system calls: file names
// are UTF-8 texts, passed to the system as they are.
#pragma once
#include <cstdio>

class CZuUTFOSAPI {
public:
    // The C library's fopen of a UTF-8 path: the open stream, or null with
    // errno set. The caller closes the stream with fclose.
    static FILE* fopen(const char* path, const char* mode) { return std::fopen(path, mode); }
};
