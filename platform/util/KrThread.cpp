// The kernel's id of the calling thread behind KrThread::getCurrentThreadID.
#include "util/KrThread.h"

#include <sys/syscall.h>
#include <unistd.h>

unsigned int KrThread::getCurrentThreadID() {
    return static_cast<unsigned int>(syscall(SYS_gettid));
}
