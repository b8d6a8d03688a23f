// The handle that VESK_Initialize gives the host: the slot index of the
// token found, and 64 reserved bytes that stay zero.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vesk.h"

namespace vesk {

constexpr unsigned kSlotCount = 8;

struct VeskHandle {
    uint32_t slot;
    unsigned char reserved[64];
};
static_assert(sizeof(VeskHandle) == 68, "the handle block is 68 bytes");

// The host's opaque handle as the library sees it; null stays null.
inline const VeskHandle* AsHandle(VESK_HANDLE handle) noexcept {
    return static_cast<const VeskHandle*>(handle);
}

}  // namespace vesk
