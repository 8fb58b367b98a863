// Stand-in for the platform's owning buffer holder: a heap buffer of a
// number of elements, freed with the holder.
#pragma once
#include <cstddef>
#include <cstring>
#include <new>

template <typename T>
class CAutoMemory {
public:
    CAutoMemory() : m_ptr(nullptr), m_size(0) {}
    explicit CAutoMemory(size_t count) : m_ptr(nullptr), m_size(0) { Allocate(count); }
    ~CAutoMemory() { Free(); }
    CAutoMemory(const CAutoMemory&) = delete;
    CAutoMemory& operator=(const CAutoMemory&) = delete;

    // Replaces the buffer by a zeroed one of `count` elements; false when the
    // memory cannot be had (the holder is then empty).
    bool Allocate(size_t count) {
        Free();
        if (count == 0) return true;
        m_ptr = new (std::nothrow) T[count]();
        if (!m_ptr) return false;
        m_size = count;
        return true;
    }
    void Free() {
        delete[] m_ptr;
        m_ptr = nullptr;
        m_size = 0;
    }
    T* Ptr() { return m_ptr; }
    // The buffer when the holder has a size, else null.
    const T* Ptr_const() const { return m_size ? m_ptr : nullptr; }
    size_t Size() const { return m_size; }

private:
    T* m_ptr;
    size_t m_size;
};
