// Byte fills and copies for the software RSA. BytesFill is also the wipe
// for number temporaries, so it fills through a volatile function pointer:
// the optimiser cannot see what the call does and may not drop a fill of an
// array that is never read again.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk {

void BytesFill(void* area, unsigned char value, size_t count) noexcept;
void BytesCopy(void* destination, const void* source, size_t count) noexcept;

// A fixed local array that is wiped with BytesFill on every return path.
template <typename T, size_t N>
struct WipedArray {
    T v[N];
    WipedArray() = default;
    WipedArray(const WipedArray&) = delete;
    WipedArray& operator=(const WipedArray&) = delete;
    ~WipedArray() { BytesFill(v, 0, sizeof v); }
};

}  // namespace vesk
