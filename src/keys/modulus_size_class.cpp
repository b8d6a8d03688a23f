/*
 * Skips the modulus's leading zero bytes and passes the count of the rest to VESK_SIZE_CLASS_BITS;
 * an all-zero modulus passes 0.
 */
#include "modulus_size_class.h"

#include "vesk.h"

namespace vesk {

uint32_t ModulusSizeClass(const unsigned char* modulus, size_t length) noexcept {
    size_t leadingZeros = 0;
    while (leadingZeros < length && modulus[leadingZeros] == 0) {
        ++leadingZeros;
    }
    return VESK_SIZE_CLASS_BITS(length - leadingZeros);
}

}  // namespace vesk
