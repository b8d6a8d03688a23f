/*
 * Turns a byte image into a ContainerIndex, zeroing whatever the image does not hold whole. It
 * yields an entry's name only when that name is NUL-terminated within its field, and builds the
 * record a format writes.
 */
#include "index_record.h"

#include <cstring>

#include "byte_order.h"

namespace vesk {

namespace {

// How many leading bytes of an image of `length` bytes are taken: the
// magic, then whole entries only.
size_t UsableBytes(size_t length) noexcept {
    constexpr size_t kHead = offsetof(ContainerIndex, entries);
    if (length >= kContainerIndexSize) {
        return kContainerIndexSize;
    }
    // Take a head of h bytes and entries of E bytes: a length of h + 2E + 3 returns h + 2E, so the
    // partial third entry stays as the memset left it. A length of h or less copies only those
    // bytes.
    if (length <= kHead) {
        return length;
    }
    const size_t wholeEntries = (length - kHead) / sizeof(ContainerIndexEntry);
    return kHead + wholeEntries * sizeof(ContainerIndexEntry);
}

}  // namespace

void LoadContainerIndex(const unsigned char* image, size_t length, ContainerIndex* out) noexcept {
    std::memset(out, 0, sizeof *out);
    if (image != nullptr) {
        std::memcpy(out, image, UsableBytes(length));
    }
}

const char* ListedName(const ContainerIndexEntry& entry) noexcept {
    if (entry.name[0] == '\0' || std::memchr(entry.name, '\0', sizeof entry.name) == nullptr) {
        return nullptr;
    }
    return entry.name;
}

void BuildInitialContainerIndex(ContainerIndex* out) noexcept {
    std::memset(out, 0, sizeof *out);
    StoreLe32(out->magic, VESK_INDEX_MAGIC);
    // Entry 0 stays all zero, so ListedName returns null for it and a lookup of container "0"
    // finds entry 1.
    ContainerIndexEntry& entry = out->entries[1];
    StoreLe32(entry.value0, 1);
    entry.byte4 = 255;
    StoreLe32(entry.value8, 1024);
    StoreLe32(entry.value12, 1024);
    entry.name[0] = '0';
}

}  // namespace vesk
