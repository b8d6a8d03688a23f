// The size class of an RSA modulus, counted by its significant bytes the
// way the software public-key operation counts it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk {

// 512 for up to 64 significant bytes, 1024 for 65 to 128, 2048 above.
uint32_t ModulusSizeClass(const unsigned char* modulus, size_t length) noexcept;

}  // namespace vesk
