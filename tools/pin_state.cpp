/*
 * Connects to the slot's token, reads its PIN flags and counters through the extension call, and
 * maps the flag bits onto a PinState. A failure to connect or to query gives nothing.
 */
#include "pin_state.h"

#include "ztkey_ext.h"

namespace vtool {

std::optional<PinState> ReadPinState(uint32_t slot) {
    ZT_HANDLE connection = 0;
    if (ZT_ConnectDidu(slot, &connection) != 0) {
        return std::nullopt;
    }
    uint32_t flags = 0, wrong = 0, limit = 0;
    const int32_t rc = ZTX_PinState(connection, &flags, &wrong, &limit);
    // The connection is closed before the result code is checked, so it is released on failure as
    // well.
    ZT_DisconnectDidu(connection);
    if (rc != 0) {
        return std::nullopt;
    }
    PinState state;
    state.userLocked = (flags & ZTX_PIN_USER_LOCKED) != 0;
    state.userFinalTry = (flags & ZTX_PIN_USER_FINAL_TRY) != 0;
    state.userCountLow = (flags & ZTX_PIN_USER_COUNT_LOW) != 0;
    state.soLocked = (flags & ZTX_PIN_SO_LOCKED) != 0;
    // Without this flag, bridgeWrong stays empty and limit stays 0.
    if (flags & ZTX_PIN_LIBRARY_COUNTS) {
        state.bridgeWrong = wrong;
        state.limit = limit;
    }
    return state;
}

}  // namespace vtool
