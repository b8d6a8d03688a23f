// The key-name rule: "container.suffix" selects a container and, by the
// exact suffix ".sig", its signature key; any other suffix the exchange key.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk {

constexpr size_t kContainerNameBuffer = 256;

struct KeySelection {
    char container[kContainerNameBuffer];  // zero-filled, so NUL-terminated
    uint32_t keyType;                      // 1 exchange, 2 signature
};

// Copies the text before the first '.' into a zero-filled buffer of
// `capacity` bytes. False (buffer left zero) for a null name, a name
// without '.', or a container part that does not fit with its NUL. Reads
// no further than the '.' or `capacity` bytes.
bool CopyContainerPart(const char* keyName, char* buffer, size_t capacity) noexcept;

// Applies the rule. False for names that CopyContainerPart refuses.
bool SelectKey(const char* keyName, KeySelection* out) noexcept;

}  // namespace vesk
