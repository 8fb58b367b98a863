// Stand-in for the platform's file object: removing a file.
#pragma once

class FXFile {
public:
    // Removes the directory entry at path (a link itself, never what it
    // leads to). 0, or the system's errno.
    static int RemoveFile(const char* path);
};
