// What the token says of its PINs without one being given: the module's
// token flags, and the wrong-PIN count that the token library keeps on
// tokens without a counter of their own (ztkey/pkcs11/README.md, "Who
// counts wrong PINs"). Read through PKCS#11 directly, with the module the
// token library loaded: the library's exports carry no such state.
#pragma once

#include <optional>
#include <string>

namespace vtool {

struct PinState {
    bool userLocked = false;
    bool userFinalTry = false;  // the token's own counter: one try left
    bool userCountLow = false;  // the token's own counter: a wrong PIN since the last right one
    bool soLocked = false;
    std::optional<unsigned> bridgeWrong;  // wrong user PINs in a row, where counted
};

// Limit of the token library's count (ztkey/pkcs11/README.md).
inline constexpr unsigned kBridgeWrongPinLimit = 10;

// The state of the token with this serial number, or nothing when the
// module cannot be asked (the token library is not the PKCS#11 bridge).
std::optional<PinState> ReadPinState(const std::string& serial);

}  // namespace vtool
