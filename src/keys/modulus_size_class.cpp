#include "modulus_size_class.h"

namespace vesk {

uint32_t ModulusSizeClass(const unsigned char* modulus, size_t length) noexcept {
    size_t leadingZeros = 0;
    while (leadingZeros < length && modulus[leadingZeros] == 0) {
        ++leadingZeros;
    }
    const size_t significant = length - leadingZeros;
    if (significant <= 64) {
        return 512;
    }
    return significant <= 128 ? 1024 : 2048;
}

}  // namespace vesk
