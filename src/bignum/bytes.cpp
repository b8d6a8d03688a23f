#include "bignum/bytes.h"

#include <cstring>

namespace vesk {
namespace {
// memset called through a volatile pointer: the compiler cannot know what
// the call does, so it cannot drop a fill of an array that dies after it.
void* (*volatile const gFill)(void*, int, size_t) = std::memset;
}  // namespace

void BytesFill(void* area, unsigned char value, size_t count) noexcept {
    if (count != 0) gFill(area, value, count);
}

void BytesCopy(void* destination, const void* source, size_t count) noexcept {
    if (count != 0) std::memcpy(destination, source, count);
}

}  // namespace vesk
