// Reads whole files for the file-helper stand-in.
#include "util/CZuFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
CZuError systemError(const char* what, const char* path, int code) {
    return CZuError(-(code ? code : EIO), std::string(what) + " " + path + ": " + std::strerror(code ? code : EIO));
}
}  // namespace

CZuError CZuFile::ReadWholeFile(const char* path, char*& buffer, size_t& size) {
    buffer = nullptr;
    size = 0;
    // Opened without waiting: opening a FIFO for reading would wait for a
    // writer, and a device may wait for whatever it stands for. Only a
    // regular file is read, and for it the reads go back to blocking.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return systemError("cannot open", path, errno);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int code = errno;
        ::close(fd);
        return systemError("cannot read", path, code);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return systemError("not a regular file:", path, EINVAL);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int code = errno;
        ::close(fd);
        return systemError("cannot read", path, code);
    }
    // The file may change while it is read: read until its end, growing the
    // array as needed, whatever its size said.
    size_t capacity = static_cast<size_t>(st.st_size) + 1;
    char* data = new char[capacity];
    size_t used = 0;
    for (;;) {
        if (used + 1 == capacity) {
            char* bigger = new char[capacity * 2];
            std::memcpy(bigger, data, used);
            delete[] data;
            data = bigger;
            capacity *= 2;
        }
        const ssize_t n = ::read(fd, data + used, capacity - 1 - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int code = errno;
            delete[] data;
            ::close(fd);
            return systemError("cannot read", path, code);
        }
        if (n == 0) break;
        used += static_cast<size_t>(n);
    }
    ::close(fd);
    data[used] = '\0';
    buffer = data;
    size = used;
    return CZuError();
}
