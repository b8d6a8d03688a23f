// FindContainerInIndex: looks a key's container up in the index that the
// token holds in data file 1.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vesk.h"

namespace vesk {

constexpr size_t kCertContainerBuffer = 128;

// Reads the index from the token (one connection of its own) and compares
// each entry's name, entry 0 first, with the container part of keyName.
// On a match stores the entry number and copies the name with its NUL into
// containerName; with no match leaves both as they were. Returns 0 in both
// cases; -6 for a key name without '.' or with a container part of 128
// bytes or more (no token call), or a failed connect; -7 when the index
// file does not open; -8 when it does not read.
int32_t FindContainerInIndex(VESK_HANDLE handle, const char* keyName, uint32_t* entryIndex,
                             char (&containerName)[kCertContainerBuffer]) noexcept;

}  // namespace vesk
