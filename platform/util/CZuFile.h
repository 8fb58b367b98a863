// Stand-in for the platform's file helper: reading a whole file into memory.
#pragma once
#include "util/CZuError.h"

#include <cstddef>

class CZuFile {
public:
    // Reads the regular file at path whole into a new array (the content
    // followed by a zero byte, so a text can be used as one); the caller
    // frees it with delete[]. On success buffer and size hold the content;
    // a failure (missing, not a regular file, unreadable) is an error for
    // which IsError() is true, with the system's text, and leaves buffer
    // null and size 0. Never waits on what is not a regular file: a FIFO
    // or a device is refused at once, whether or not anything feeds it.
    static CZuError ReadWholeFile(const char* path, char*& buffer, size_t& size);
};
