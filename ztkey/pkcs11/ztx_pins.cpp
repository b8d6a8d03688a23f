// The PIN state without a PIN tried: the token's flags and the bridge's
// own count of wrong user PINs (see zt_pins.cpp).
#include "entry.h"
#include "module.h"
#include "pin_lock.h"
#include "registry.h"
#include "store.h"
#include "ztkey_ext.h"

using namespace ztp11;

extern "C" {

ZT_API int32_t ZTX_PinState(ZT_HANDLE connection, uint32_t* flags, uint32_t* wrong,
                            uint32_t* limit) {
    return Guarded([&] {
        Held held = Held::Connection(connection, Access::kShared);
        CK_TOKEN_INFO info{};
        Check(held.fn->C_GetTokenInfo(held.token.slot, &info));
        uint32_t state = 0;
        state |= (info.flags & CKF_USER_PIN_LOCKED) ? ZTX_PIN_USER_LOCKED : 0;
        state |= (info.flags & CKF_USER_PIN_COUNT_LOW) ? ZTX_PIN_USER_COUNT_LOW : 0;
        state |= (info.flags & CKF_USER_PIN_FINAL_TRY) ? ZTX_PIN_USER_FINAL_TRY : 0;
        state |= (info.flags & CKF_SO_PIN_LOCKED) ? ZTX_PIN_SO_LOCKED : 0;
        uint32_t counted = 0, most = 0;
        Objects objects(held.fn, held.session());
        if (DataPrivacy(objects, held.token.dataPrivacy) == Privacy::kPublic) {
            state |= ZTX_PIN_LIBRARY_COUNTS;
            // Only the bridge's count: a module that sets COUNT_LOW without
            // a counter of its own (SoftHSM2 does) would mislead.
            state &= ~(ZTX_PIN_USER_COUNT_LOW | ZTX_PIN_USER_FINAL_TRY);
            counted = WrongUserPins(objects);
            most = kMaxWrongUserPins;
            if (counted >= most) {
                state |= ZTX_PIN_USER_LOCKED;
            }
        }
        if (flags != nullptr) {
            *flags = state;
        }
        if (wrong != nullptr) {
            *wrong = counted;
        }
        if (limit != nullptr) {
            *limit = most;
        }
    });
}

}  // extern "C"
