// Builds container-index images byte by byte from the record's published
// offsets, independently of the library's own record type.
#pragma once

#include <cstring>
#include <string>

#include "fake_token.h"

namespace storage_test {

constexpr size_t kIndexSize = 956;

inline size_t NameOffset(size_t entry) { return 4 + 136 * entry + 16; }

// A 956-byte record with the magic and the given names ("" leaves an entry
// empty), entry 0 first.
inline ztfake::Bytes IndexImage(std::initializer_list<std::string> names,
                                uint32_t magic = 0xA1A2A3A4u) {
    ztfake::Bytes image(kIndexSize, 0);
    for (int i = 0; i < 4; ++i) {
        image[i] = static_cast<uint8_t>(magic >> (8 * i));
    }
    size_t entry = 0;
    for (const std::string& name : names) {
        std::memcpy(&image[NameOffset(entry++)], name.data(), name.size());
    }
    return image;
}

}  // namespace storage_test
