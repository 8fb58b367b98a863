// Stand-in for the database-access library's 64-bit id split: tables whose
// columns are 32-bit integers keep a 64-bit id (a job id) as its high and
// low halves, each holding its 32 bits as a signed int.
#pragma once
#include <cstdint>

// The halves of `value`: high its upper 32 bits, low its lower 32 bits.
inline void dLongToLongDB(long long value, int& high, int& low) {
    const uint64_t bits = static_cast<uint64_t>(value);
    high = static_cast<int>(static_cast<uint32_t>(bits >> 32));
    low = static_cast<int>(static_cast<uint32_t>(bits));
}

// The 64-bit value whose halves dLongToLongDB gave: longToDlongDB(h, l) ==
// value for every value.
inline long long longToDlongDB(int high, int low) {
    return static_cast<long long>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) |
                                  static_cast<uint32_t>(low));
}
