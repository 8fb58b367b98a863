// Stand-in for the platform's shared-memory helper over System V segments:
// create (mode 0600, exclusive), attach to an existing one, detach and remove.
// The object remembers what it attached and detaches the rest when destroyed.
#pragma once
#include <cstddef>
#include <map>
#include <sys/types.h>

class KRSharedMemUtil {
public:
    // Error code of createSharedMemory when a segment with the key exists.
    static constexpr int kAlreadyExists = 183;
    // Error code of getSharedMemory for a segment it refuses (see there).
    static constexpr int kNotOwnedSafely = 5;

    KRSharedMemUtil() = default;
    virtual ~KRSharedMemUtil();

    // A new segment of `size` bytes for `key`, attached; its id goes to
    // `handle`. Null with `errorCode` set on failure (183: it exists already,
    // otherwise the errno value).
    void* createSharedMemory(key_t key, int& handle, size_t size, int& errorCode);
    // The existing segment for `key`, attached; null with `errorCode` (errno)
    // otherwise, or kNotOwnedSafely for a segment that is not this process
    // owner's (owner and creator), has a mode other than 0600 or is smaller
    // than `minSize` bytes: such a segment is never attached.
    void* getSharedMemory(key_t key, int& errorCode, size_t minSize = 0);
    // Detaches `address` and removes its segment. The segment is found from the
    // attach this object made; `handle` is used only for an address it did not
    // attach. True when both steps succeeded; otherwise `errorCode` is errno.
    bool deleteSharedMemory(void* address, int& errorCode, int handle);

    KRSharedMemUtil(const KRSharedMemUtil&) = delete;
    KRSharedMemUtil& operator=(const KRSharedMemUtil&) = delete;

private:
    std::map<void*, int> m_attached;  // address -> segment id
};
