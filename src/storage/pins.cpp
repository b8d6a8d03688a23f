// VESK_VerifyPin, VESK_ChangePin, VESK_UnblockPin: the user PIN and the
// SO PIN's authority over it. Any failure is -6; the host cannot tell a
// missing token from a refused PIN.
#include <cstring>

#include "interface/call_connection.h"
#include "interface/export.h"
#include "shared/secure_wipe.h"

using vesk::AsHandle;
using vesk::CallConnection;

namespace {

constexpr uint32_t kPinCopySize = 64;

}  // namespace

VESK_EXPORT int32_t VESK_VerifyPin(VESK_HANDLE handle, uint32_t /*reserved*/, const char* pin,
                                   uint32_t pinLength) {
    if (pin == nullptr || pinLength > kPinCopySize) {
        return VESK_E_FAILED;
    }
    CallConnection connection(AsHandle(handle));
    if (!connection.ok()) {
        return VESK_E_FAILED;
    }
    // The token gets a zero-filled copy, wiped when this returns.
    vesk::WipedArray<unsigned char, kPinCopySize> copy{};
    std::memcpy(copy.v, pin, pinLength);
    const int32_t rc = ZT_VerifyPin(connection.id(), reinterpret_cast<const char*>(copy.v),
                                    pinLength, ZT_PIN_USER);
    return rc == 0 ? VESK_OK : VESK_E_FAILED;
}

VESK_EXPORT int32_t VESK_ChangePin(VESK_HANDLE handle, uint32_t /*reserved*/, const char* oldPin,
                                   uint32_t oldLength, const char* newPin, uint32_t newLength) {
    if (oldPin == nullptr || newPin == nullptr) {
        return VESK_E_FAILED;
    }
    CallConnection connection(AsHandle(handle));
    if (!connection.ok()) {
        return VESK_E_FAILED;
    }
    // The old PIN travels inside the change request; no separate verify.
    const int32_t rc =
        ZT_ChangePin(connection.id(), oldPin, oldLength, newPin, newLength, ZT_PIN_USER);
    return rc == 0 ? VESK_OK : VESK_E_FAILED;
}

VESK_EXPORT int32_t VESK_UnblockPin(VESK_HANDLE handle, const char* soPin, uint32_t soLength,
                                    const char* newUserPin, uint32_t newLength) {
    if (soPin == nullptr || newUserPin == nullptr) {
        return VESK_E_FAILED;
    }
    CallConnection connection(AsHandle(handle));
    if (!connection.ok()) {
        return VESK_E_FAILED;
    }
    if (ZT_VerifyPin(connection.id(), soPin, soLength, ZT_PIN_SO) != 0) {
        return VESK_E_FAILED;
    }
    const int32_t rc = ZT_UnlockPin(connection.id(), soPin, soLength, newUserPin, newLength, 0);
    return rc == 0 ? VESK_OK : VESK_E_FAILED;
}
