#include "foundation/CursorWrapper.h"

#include <cstdio>
#include <vector>

namespace krdb {

std::string formatForDb(const char* format, va_list ap) {
    // Most texts fit a small buffer: formatted once, no measuring pass.
    char small[256];
    va_list first;
    va_copy(first, ap);
    int fits = std::vsnprintf(small, sizeof small, format, first);
    va_end(first);
    if (fits >= 0 && static_cast<size_t>(fits) < sizeof small) return std::string(small);
    va_list copy;
    va_copy(copy, ap);
    size_t n = DBsizeof(format, copy);
    va_end(copy);
    size_t size = 2 * (n + 25);
    std::vector<char> buffer(size);
    DBsprintf(buffer.data(), size, format, ap);
    return std::string(buffer.data());
}

namespace {
// Frees the bindings the thread kept when it ends. Their buffers are freed
// with them, never handed to the thread's own, which may be gone already.
struct SpareOwner {
    std::vector<SpareSlot*> slots;
    ~SpareOwner();
};
thread_local bool t_sparesEnded = false;
SpareOwner& spareOwner() {
    thread_local SpareOwner owner;
    return owner;
}
SpareOwner::~SpareOwner() {
    t_sparesEnded = true;
    for (SpareSlot* slot : slots) {
        DBtable* spare = slot->spare;
        slot->spare = nullptr;
        slot->enrolled = false;
        if (!spare) continue;
        spare->dropBuffers();
        delete spare;
    }
}
}  // namespace

void keepSpare(SpareSlot& slot, DBtable* binding) {
    if (slot.spare || t_sparesEnded) {
        delete binding;
        return;
    }
    if (!slot.enrolled) {
        try {
            spareOwner().slots.push_back(&slot);
        } catch (...) {
            delete binding;  // not kept: nothing would free it
            return;
        }
        slot.enrolled = true;
    }
    binding->endUse();
    slot.spare = binding;
}

}  // namespace krdb
