// The size class of an RSA modulus, counted by its significant bytes the
// way the software public-key operation counts it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk {

// VESK_SIZE_CLASS_BITS of the modulus's significant bytes.
uint32_t ModulusSizeClass(const unsigned char* modulus, size_t length) noexcept;

}  // namespace vesk
