// What the token says of its PINs without one being given: the token's
// flags, and the wrong-PIN count that the token library keeps on tokens
// without a counter of their own, through the token library's extension
// (the library's exports carry no such state).
#pragma once

#include <cstdint>
#include <optional>

namespace vtool {

struct PinState {
    bool userLocked = false;
    bool userFinalTry = false;  // the token's own counter: one try left
    bool userCountLow = false;  // the token's own counter: a wrong PIN since the last right one
    bool soLocked = false;
    std::optional<unsigned> bridgeWrong;  // wrong user PINs in a row, where counted
    unsigned limit = 0;                   // the token library's limit, where it counts
};

// The state of the token at this slot index, or nothing when it cannot be
// asked.
std::optional<PinState> ReadPinState(uint32_t slot);

}  // namespace vtool
