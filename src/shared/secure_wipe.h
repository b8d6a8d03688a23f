// The one wipe of the library and the token library: zeroes memory so that
// the optimiser cannot drop the stores, even for a buffer that is never read
// again. WipedArray holds a fixed local array and wipes it on every return
// path. Header-only so that both libraries take it without sharing objects.
#pragma once

#include <cstddef>
#include <cstring>

namespace vesk {

inline void SecureWipe(void* area, size_t count) noexcept {
    if (area == nullptr || count == 0) {
        return;
    }
    std::memset(area, 0, count);
#if defined(__GNUC__) || defined(__clang__)
    // The empty statement claims to read the zeroed memory, so the memset
    // above is not a dead store.
    __asm__ __volatile__("" : : "r"(area) : "memory");
#else
    volatile unsigned char* p = static_cast<volatile unsigned char*>(area);
    for (size_t i = 0; i < count; ++i) {
        p[i] = 0;
    }
#endif
}

// `WipedArray<T, N> a;` leaves the elements unset; `WipedArray<T, N> a{};`
// zero-fills them first.
template <typename T, size_t N>
struct WipedArray {
    T v[N];
    WipedArray() = default;
    WipedArray(const WipedArray&) = delete;
    WipedArray& operator=(const WipedArray&) = delete;
    ~WipedArray() { SecureWipe(v, sizeof v); }
};

}  // namespace vesk
