// ContainerIndex: the record the host keeps in data file 1, a magic and
// seven entries, each naming one key container. The library reads only the
// names; every other field is carried as the host wrote it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk {

constexpr size_t kIndexEntryCount = 7;
constexpr size_t kIndexNameField = 120;
constexpr uint32_t kIndexMagic = 0xA1A2A3A4u;

// All fields are bytes, so the layout has no padding and numbers are stored
// little-endian whatever the host.
struct ContainerIndexEntry {
    unsigned char value0[4];     // 1 in the entry a format makes
    unsigned char byte4;         // 255 in the entry a format makes
    unsigned char zero5[3];
    unsigned char value8[4];     // 1024 in the entry a format makes
    unsigned char value12[4];    // 1024 in the entry a format makes
    char name[kIndexNameField];  // NUL-terminated; empty when it starts with NUL
};

struct ContainerIndex {
    unsigned char magic[4];  // never checked
    ContainerIndexEntry entries[kIndexEntryCount];
};

static_assert(sizeof(ContainerIndexEntry) == 136);
static_assert(offsetof(ContainerIndexEntry, byte4) == 4);
static_assert(offsetof(ContainerIndexEntry, zero5) == 5);
static_assert(offsetof(ContainerIndexEntry, value8) == 8);
static_assert(offsetof(ContainerIndexEntry, value12) == 12);
static_assert(offsetof(ContainerIndexEntry, name) == 16);
static_assert(sizeof(ContainerIndex) == 956);
static_assert(offsetof(ContainerIndex, entries) == 4);
static_assert(offsetof(ContainerIndex, entries[1].name) == 156);
static_assert(offsetof(ContainerIndex, entries[6].name) == 836);

constexpr size_t kContainerIndexSize = sizeof(ContainerIndex);

// Takes `length` bytes of a record image as the index. Only the first 956
// bytes count; an entry that the image does not hold whole counts as empty,
// as does every byte the image lacks.
void LoadContainerIndex(const unsigned char* image, size_t length, ContainerIndex* out) noexcept;

// The entry's container name, or null when the entry is empty or its name
// has no NUL within its field (such an entry is skipped, never read past).
const char* ListedName(const ContainerIndexEntry& entry) noexcept;

// The record a format writes: magic, and container "0" in entry 1.
void BuildInitialContainerIndex(ContainerIndex* out) noexcept;

}  // namespace vesk
