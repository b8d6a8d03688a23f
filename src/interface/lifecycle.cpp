// VESK_Initialize and VESK_Finalize: finding the token and the handle's life.
#include <cstdlib>
#include <cstring>

#include "call_connection.h"
#include "export.h"
#include "handle.h"

namespace {

// Parameter id and value that VESK_Initialize sets on the found token before it builds the handle.
constexpr uint32_t kParamId = 13;
constexpr uint32_t kParamValue = 13;

// The first slot whose device-state byte is '1', or -1.
int FirstPresentSlot(const char (&state)[vesk::kSlotCount]) {
    // Slots are checked from 0 upward, so state bytes '0','1','1',... give slot 1.
    for (int slot = 0; slot < static_cast<int>(vesk::kSlotCount); ++slot) {
        if (state[slot] == '1') {
            return slot;
        }
    }
    return -1;
}

}  // namespace

VESK_EXPORT int32_t VESK_Initialize(VESK_HANDLE* handle) {
    if (handle == nullptr) {
        return VESK_E_NO_TOKEN;
    }
    // Zero-filled, so bytes the token library does not write never read as '1'.
    char state[vesk::kSlotCount] = {};
    uint32_t length = sizeof state;
    if (ZT_GetDevState(state, &length) != 0) {
        return VESK_E_NO_TOKEN;
    }
    const int slot = FirstPresentSlot(state);
    if (slot < 0) {
        return VESK_E_NO_TOKEN;
    }
    {
        // Scoped to this block, so the connection is closed before the handle is allocated; the
        // parameter call's result is ignored.
        vesk::CallConnection connection(static_cast<uint32_t>(slot));
        if (!connection.ok()) {
            return VESK_E_NO_TOKEN;
        }
        const uint32_t value = kParamValue;
        (void)ZT_SetDiduParam(connection.id(), kParamId, &value, sizeof value, 0);
    }
    // calloc leaves the 64 reserved bytes zero; on any failure *handle is left untouched.
    auto* block = static_cast<vesk::VeskHandle*>(std::calloc(1, sizeof(vesk::VeskHandle)));
    if (block == nullptr) {
        return VESK_E_NO_TOKEN;
    }
    block->slot = static_cast<uint32_t>(slot);
    *handle = block;
    return VESK_OK;
}

VESK_EXPORT int32_t VESK_Finalize(VESK_HANDLE handle) {
    // free does nothing for null, so a null handle also gives VESK_OK.
    std::free(handle);
    return VESK_OK;
}
