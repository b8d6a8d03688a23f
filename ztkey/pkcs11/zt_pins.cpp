// PINs. SoftHSM2 keeps no retry counter, so the bridge counts wrong user
// PINs on the token itself (see store.h) and refuses the user PIN once
// kMaxWrongUserPins have been given in a row, until an unlock. The count is
// raised before the module sees the PIN and cleared after it accepted it,
// so ending the process in between never gives a free try. Lock flags that
// the module reports are honoured as well.
#include "entry.h"
#include "login.h"
#include "module.h"
#include "registry.h"
#include "store.h"
#include "ztkey_lib.h"

using namespace ztp11;

namespace {

constexpr uint32_t kMaxWrongUserPins = 10;

bool CountsAsWrong(CK_RV rv) { return rv == CKR_PIN_INCORRECT || rv == CKR_PIN_LEN_RANGE; }

// Runs a user-PIN check (login or change) under the bridge's counter.
void CountedUserPinCheck(Held& held, const auto& check) {
    if (TokenFlags(held) & CKF_USER_PIN_LOCKED) {
        throw Failure{kPinLocked};
    }
    Objects objects(held.fn, held.session());
    const uint32_t wrong = WrongUserPins(objects);
    if (wrong >= kMaxWrongUserPins) {
        throw Failure{kPinLocked};
    }
    // A token that refuses the counter object (a hardware token without a
    // login, say) keeps its own counter; the check goes on without ours.
    bool counted = true;
    try {
        SetWrongUserPins(objects, wrong + 1);
    } catch (const Failure&) {
        counted = false;
    }
    const CK_RV rv = check();
    if (counted && !CountsAsWrong(rv)) {
        try {
            SetWrongUserPins(objects, rv == CKR_OK ? 0 : wrong);
        } catch (const Failure&) {
            // The PIN was right; a counter left one too high is the lesser harm.
        }
    }
    Check(rv);
}

void LogIn(Held& held, CK_USER_TYPE who, const char* pin, uint32_t length) {
    Secret copy(pin, length);
    Check(held.fn->C_Login(held.session(), who, copy.data(), copy.size()));
    KeepAnchor(held);
}

}  // namespace

extern "C" {

ZT_API int32_t ZT_VerifyPin(ZT_HANDLE connection, const char* pin, uint32_t pinLength,
                            uint32_t pinType) {
    return Guarded([&] {
        Held held = Held::OfConnection(connection);
        Require(pin != nullptr || pinLength == 0);
        Require(pinType == ZT_PIN_USER || pinType == ZT_PIN_SO);
        // A login always checks the PIN given: whoever was logged in is
        // logged out first, so a wrong PIN leaves nobody logged in.
        LogOut(held);
        if (pinType == ZT_PIN_SO) {
            if (TokenFlags(held) & CKF_SO_PIN_LOCKED) {
                throw Failure{kPinLocked};
            }
            LogIn(held, CKU_SO, pin, pinLength);
            held.token.soPin = Secret(pin, pinLength);
            return;
        }
        CountedUserPinCheck(held, [&] {
            Secret copy(pin, pinLength);
            return held.fn->C_Login(held.session(), CKU_USER, copy.data(), copy.size());
        });
        KeepAnchor(held);
    });
}

ZT_API int32_t ZT_ChangePin(ZT_HANDLE connection, const char* oldPin, uint32_t oldLength,
                            const char* newPin, uint32_t newLength, uint32_t pinType) {
    return Guarded([&] {
        Held held = Held::OfConnection(connection);
        Require((oldPin != nullptr || oldLength == 0) && (newPin != nullptr || newLength == 0));
        Require(pinType == ZT_PIN_USER || pinType == ZT_PIN_SO);
        Secret oldCopy(oldPin, oldLength);
        Secret newCopy(newPin, newLength);
        const auto setPin = [&] {
            return held.fn->C_SetPIN(held.session(), oldCopy.data(), oldCopy.size(),
                                     newCopy.data(), newCopy.size());
        };
        const Login now = LoginOf(held);
        if (pinType == ZT_PIN_USER) {
            // C_SetPIN changes the PIN of whoever is logged in: not the SO.
            if (now == Login::kSo) {
                LogOut(held);
            }
            CountedUserPinCheck(held, setPin);
            return;
        }
        // The SO PIN: changed in an SO session, which is left as it was.
        if (now == Login::kUser) {
            LogOut(held);
        }
        if (now != Login::kSo) {
            LogIn(held, CKU_SO, oldPin, oldLength);
        }
        const CK_RV rv = setPin();
        if (now != Login::kSo) {
            LogOut(held);
        } else if (rv == CKR_OK) {
            held.token.soPin = Secret(newPin, newLength);
        }
        Check(rv);
    });
}

ZT_API int32_t ZT_UnlockPin(ZT_HANDLE connection, const char* soPin, uint32_t soLength,
                            const char* newUserPin, uint32_t newLength, uint32_t /*reserved*/) {
    return Guarded([&] {
        Held held = Held::OfConnection(connection);
        Require((soPin != nullptr || soLength == 0) && (newUserPin != nullptr || newLength == 0));
        if (TokenFlags(held) & CKF_SO_PIN_LOCKED) {
            throw Failure{kPinLocked};
        }
        LogOut(held);
        LogIn(held, CKU_SO, soPin, soLength);
        LoggedOutAtEnd soLeaves{held};
        Secret newCopy(newUserPin, newLength);
        Check(held.fn->C_InitPIN(held.session(), newCopy.data(), newCopy.size()));
        Objects objects(held.fn, held.session());
        SetWrongUserPins(objects, 0);
    });
}

}  // extern "C"
