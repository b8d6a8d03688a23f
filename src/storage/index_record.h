// Reading and making the ContainerIndex record (its layout is public, in
// vesk.h). The library reads only the names; every other field is carried
// as the host wrote it.
#pragma once

#include <cstddef>

#include "vesk.h"

namespace vesk {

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
