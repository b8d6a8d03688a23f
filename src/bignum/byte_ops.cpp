/*
 * Calls memset or memcpy only for a nonzero count, so a zero count never reaches them, whatever
 * the pointers are.
 */
#include "bignum/byte_ops.h"

#include <cstring>

namespace vesk {

void BytesFill(void* area, unsigned char value, size_t count) noexcept {
    if (count != 0) {
        std::memset(area, value, count);
    }
}

void BytesCopy(void* destination, const void* source, size_t count) noexcept {
    if (count != 0) {
        std::memcpy(destination, source, count);
    }
}

}  // namespace vesk
