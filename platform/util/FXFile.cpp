// Removes files for the file-object stand-in.
#include "util/FXFile.h"

#include <cerrno>
#include <unistd.h>

int FXFile::RemoveFile(const char* path) { return ::unlink(path) == 0 ? 0 : errno; }
