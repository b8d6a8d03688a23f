#include "bignum/bytes.h"

#include <cstring>

namespace vesk {
namespace {
// A word store that may alias whatever the area holds (digits, bytes).
typedef uint32_t __attribute__((may_alias)) AliasWord;
}  // namespace

void BytesFill(void* area, unsigned char value, size_t count) noexcept {
    // Whole 32-bit words where the area allows, then single bytes; every
    // store is volatile, so none of them may be elided.
    auto* bytes = static_cast<volatile unsigned char*>(area);
    size_t i = 0;
    if (reinterpret_cast<uintptr_t>(area) % alignof(AliasWord) == 0) {
        const AliasWord word = 0x01010101u * value;
        auto* words = static_cast<volatile AliasWord*>(area);
        for (; i + sizeof(AliasWord) <= count; i += sizeof(AliasWord)) words[i / sizeof(AliasWord)] = word;
    }
    for (; i < count; ++i) bytes[i] = value;
}

void BytesCopy(void* destination, const void* source, size_t count) noexcept {
    if (count != 0) std::memcpy(destination, source, count);
}

}  // namespace vesk
