// Zeroes memory in a way the optimiser cannot drop: for PIN copies and
// other secrets that must not outlive a call.
#pragma once

#include <cstddef>

namespace vesk {

void SecureWipe(void* area, size_t count) noexcept;

// Owns a fixed buffer of secret bytes and wipes it on every return path.
template <size_t N>
struct WipedBuffer {
    unsigned char bytes[N] = {};
    WipedBuffer() = default;
    WipedBuffer(const WipedBuffer&) = delete;
    WipedBuffer& operator=(const WipedBuffer&) = delete;
    ~WipedBuffer() { SecureWipe(bytes, N); }
};

}  // namespace vesk
