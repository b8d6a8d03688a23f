// Little-endian stores for the token's byte-exact records, independent of
// the host's byte order.
#pragma once

#include <cstdint>

namespace vesk {

inline void StoreLe32(unsigned char* out, uint32_t value) noexcept {
    out[0] = static_cast<unsigned char>(value);
    out[1] = static_cast<unsigned char>(value >> 8);
    out[2] = static_cast<unsigned char>(value >> 16);
    out[3] = static_cast<unsigned char>(value >> 24);
}

}  // namespace vesk
