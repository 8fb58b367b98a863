// System V bodies of the shared-memory helper stand-in declared in KRSharedMemUtil.h.
#include "util/KRSharedMemUtil.h"

#include <cerrno>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

namespace {
constexpr int kMode = 0600;
}

KRSharedMemUtil::~KRSharedMemUtil() {
    // Only detaches: a segment outlives this object until someone removes it.
    for (auto& a : m_attached) shmdt(a.first);
}

void* KRSharedMemUtil::createSharedMemory(key_t key, int& handle, size_t size, int& errorCode) {
    int id = shmget(key, size, IPC_CREAT | IPC_EXCL | kMode);
    if (id == -1) {
        errorCode = errno == EEXIST ? kAlreadyExists : errno;
        return nullptr;
    }
    void* address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        errorCode = errno;
        shmctl(id, IPC_RMID, nullptr);  // ours and unusable: do not leave it behind
        return nullptr;
    }
    handle = id;
    m_attached[address] = id;
    errorCode = 0;
    return address;
}

void* KRSharedMemUtil::getSharedMemory(key_t key, int& errorCode, size_t minSize) {
    int id = shmget(key, 0, 0);
    if (id == -1) {
        errorCode = errno;
        return nullptr;
    }
    // A segment found by key may have been made by someone else: only one
    // that this process's owner made and owns, readable by nobody else and
    // large enough, is used.
    struct shmid_ds ds;
    if (shmctl(id, IPC_STAT, &ds) != 0) {
        errorCode = errno;
        return nullptr;
    }
    uid_t me = geteuid();
    if (ds.shm_perm.uid != me || ds.shm_perm.cuid != me || (ds.shm_perm.mode & 0777) != kMode ||
        ds.shm_segsz < minSize) {
        errorCode = kNotOwnedSafely;
        return nullptr;
    }
    void* address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        errorCode = errno;
        return nullptr;
    }
    m_attached[address] = id;
    errorCode = 0;
    return address;
}

bool KRSharedMemUtil::deleteSharedMemory(void* address, int& errorCode, int handle) {
    int id = handle;
    auto it = m_attached.find(address);
    if (it != m_attached.end()) {
        id = it->second;
        m_attached.erase(it);
    }
    bool ok = true;
    if (!address || shmdt(address) != 0) {
        errorCode = address ? errno : EINVAL;
        ok = false;
    }
    if (shmctl(id, IPC_RMID, nullptr) != 0) {
        if (ok) errorCode = errno;
        ok = false;
    }
    return ok;
}
