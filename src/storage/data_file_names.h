// The three data files, known to the host by name and to the token by id.
#pragma once

#include <cstdint>

namespace vesk {

constexpr uint32_t kIndexFileId = 1;  // "file_CSP", holds the ContainerIndex

// The file id of an exact, case-sensitive file name, or 0 for any other
// name (null included).
uint32_t FileIdOf(const char* fileName) noexcept;

}  // namespace vesk
