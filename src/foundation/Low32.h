// The 32-bit form of a wider number, for the columns and procedure
// parameters that hold 32 bits: its low 32 bits read as a signed int. A
// value that fits is unchanged; a wider one wraps as the column would.
#pragma once
#include <cstdint>
#include <type_traits>

template <class T>
constexpr int low32(T value) {
    static_assert(std::is_integral<T>::value || std::is_enum<T>::value, "low32 takes whole numbers only");
    return static_cast<int>(static_cast<uint32_t>(value));
}

// A job id as the job tables hold it: the low 32 bits, signed.
constexpr int job32(long long jobId) { return low32(jobId); }
