// PINs. A token that keeps its own retry counter (a TPM, a card, most
// modules) is left to it; such tokens also keep their data objects private,
// so the bridge could not count before a login anyway. A token that takes
// public data objects gets the bridge's count as well (SoftHSM2 has no
// counter of its own): after kMaxWrongUserPins wrong user PINs in a row the
// user PIN is refused until an unlock. Each check runs under a lock shared
// by every process of the user and is marked in flight in the lock's file,
// so neither a stopped process nor processes guessing at once get a free
// try, and the token is written only when a PIN was wrong (or the count is
// cleared).
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "entry.h"
#include "login.h"
#include "module.h"
#include "pin_lock.h"
#include "registry.h"
#include "slots.h"
#include "store.h"
#include "ztkey_lib.h"

using namespace ztp11;

namespace {

bool CountsAsWrong(CK_RV rv) { return rv == CKR_PIN_INCORRECT || rv == CKR_PIN_LEN_RANGE; }

// A new PIN the token cannot take is refused before anything is tried: a
// module's CKR_PIN_LEN_RANGE would otherwise count as a wrong old PIN.
void RequireNewPinLength(const CK_TOKEN_INFO& info, uint32_t length) {
    const bool hasMaximum = info.ulMaxPinLen != 0 && info.ulMaxPinLen >= info.ulMinPinLen;
    if (length < info.ulMinPinLen || (hasMaximum && length > info.ulMaxPinLen)) {
        throw Failure{kPinLength};
    }
}

// C_Login, tried again while the module answers as one whose token file
// another process is rewriting (SoftHSM2 does that on every login): such
// answers say nothing about the PIN, which the module did not check.
// A module still answering so is restarted (SoftHSM2 keeps a token file it
// read half written until then) and asked once more.
CK_RV LoginPatiently(Held& held, CK_USER_TYPE who, Secret& pin) {
    const auto unchecked = [](CK_RV rv) {
        return rv == CKR_USER_PIN_NOT_INITIALIZED || rv == CKR_GENERAL_ERROR ||
               rv == CKR_DEVICE_ERROR;
    };
    const auto attempt = [&] {
        CK_RV rv = held.fn->C_Login(held.session(), who, pin.data(), pin.size());
        for (int pause = 1; pause <= 128 && unchecked(rv); pause *= 2) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pause));
            rv = held.fn->C_Login(held.session(), who, pin.data(), pin.size());
        }
        return rv;
    };
    CK_RV rv = attempt();
    if (unchecked(rv) && RestartModuleFor(held) && held.session() != CK_INVALID_HANDLE) {
        rv = attempt();
    }
    return rv;
}

// A token's own lockout answers CKR_PIN_LOCKED (a TPM sets no flag for it).
void CheckPinResult(CK_RV rv) {
    if (rv == CKR_PIN_LOCKED) {
        throw Failure{kPinLocked};
    }
    Check(rv);
}

void SoLogIn(Held& held, const char* pin, uint32_t length) {
    if (InfoOf(held).flags & CKF_SO_PIN_LOCKED) {
        throw Failure{kPinLocked};
    }
    Secret copy(pin, length);
    CheckPinResult(LoginPatiently(held, CKU_SO, copy));
    KeepAnchor(held);
}

CK_RV CountedLogin(Objects& objects, const CK_TOKEN_INFO& info, const auto& login) {
    PinLock lock(TokenIdentity(info));
    uint32_t wrong = WrongUserPins(objects);
    if (lock.TakePending()) {
        // A check whose process stopped before its end counts as wrong.
        SetWrongUserPins(objects, ++wrong);
    }
    if (wrong >= kMaxWrongUserPins) {
        throw Failure{kPinLocked};
    }
    // Fails closed: a check that cannot be marked is not made.
    lock.MarkPending();
    const CK_RV rv = login();
    if (CountsAsWrong(rv)) {
        // If this write fails the mark stays, and the next check counts it.
        SetWrongUserPins(objects, wrong + 1);
    } else if (rv == CKR_OK && wrong != 0) {
        SetWrongUserPins(objects, 0);
    }
    lock.ClearPending();
    return rv;
}

// The token's information for a PIN check. A module that keeps failing to
// give it (SoftHSM2 with a token file it read half written) is restarted:
// the check ends any login anyway.
CK_TOKEN_INFO InfoForLogin(Held& held) {
    try {
        return InfoOf(held);
    } catch (const Failure& f) {
        const bool moduleFailing = f.code == static_cast<int32_t>(CKR_GENERAL_ERROR) ||
                                   f.code == static_cast<int32_t>(CKR_DEVICE_ERROR);
        if (!moduleFailing || !RestartModuleFor(held) || held.session() == CK_INVALID_HANDLE) {
            throw;
        }
    }
    return InfoOf(held);
}

// Logs the user in with `pin`: every user PIN check goes through here.
void UserLogIn(Held& held, const char* pin, uint32_t length) {
    const CK_TOKEN_INFO info = InfoForLogin(held);
    if (info.flags & CKF_USER_PIN_LOCKED) {
        throw Failure{kPinLocked};
    }
    Secret copy(pin, length);
    const auto login = [&] { return LoginPatiently(held, CKU_USER, copy); };
    Objects objects(held.fn, held.session());
    const bool ours = DataPrivacy(objects, held.token.dataPrivacy) == Privacy::kPublic;
    CheckPinResult(ours ? CountedLogin(objects, info, login) : login());
    KeepAnchor(held);
    held.token.userPin = std::move(copy);
}

}  // namespace

extern "C" {

ZT_API int32_t ZT_VerifyPin(ZT_HANDLE connection, const char* pin, uint32_t pinLength,
                            uint32_t pinType) {
    return Guarded([&] {
        Held held = Held::OfConnection(connection, Access::kExclusive);
        Require(pin != nullptr || pinLength == 0);
        Require(pinType == ZT_PIN_USER || pinType == ZT_PIN_SO);
        // A module that lost its token is restarted: the login this check
        // ends anyway is all that goes with it.
        if (ModuleSuspect() && TokenLost(held.fn, held.token.slot) && RestartModuleFor(held) &&
            held.session() == CK_INVALID_HANDLE) {
            throw Failure{static_cast<int32_t>(CKR_SESSION_HANDLE_INVALID)};
        }
        // A login always checks the PIN given: whoever was logged in is
        // logged out first, so a wrong PIN leaves nobody logged in.
        LogOut(held);
        if (pinType == ZT_PIN_SO) {
            SoLogIn(held, pin, pinLength);
            held.token.soPin = Secret(pin, pinLength);
            return;
        }
        UserLogIn(held, pin, pinLength);
    });
}

ZT_API int32_t ZT_ChangePin(ZT_HANDLE connection, const char* oldPin, uint32_t oldLength,
                            const char* newPin, uint32_t newLength, uint32_t pinType) {
    return Guarded([&] {
        Held held = Held::OfConnection(connection, Access::kExclusive);
        Require((oldPin != nullptr || oldLength == 0) && (newPin != nullptr || newLength == 0));
        Require(pinType == ZT_PIN_USER || pinType == ZT_PIN_SO);
        RequireNewPinLength(InfoOf(held), newLength);
        const Login before = LoginOf(held);
        const Login who = pinType == ZT_PIN_USER ? Login::kUser : Login::kSo;
        // The old PIN is checked by a login of its own: some modules do not
        // check it in C_SetPIN outside one. C_SetPIN then changes the PIN of
        // whoever is logged in.
        LogOut(held);
        if (who == Login::kUser) {
            UserLogIn(held, oldPin, oldLength);
        } else {
            SoLogIn(held, oldPin, oldLength);
        }
        Secret oldCopy(oldPin, oldLength);
        Secret newCopy(newPin, newLength);
        const CK_RV rv = held.fn->C_SetPIN(held.session(), oldCopy.data(), oldCopy.size(),
                                           newCopy.data(), newCopy.size());
        // Whoever was logged in before stays so; anyone else leaves.
        if (before != who) {
            LogOut(held);
        } else {
            (who == Login::kSo ? held.token.soPin : held.token.userPin) =
                rv == CKR_OK ? std::move(newCopy) : std::move(oldCopy);
        }
        CheckPinResult(rv);
    });
}

ZT_API int32_t ZT_UnlockPin(ZT_HANDLE connection, const char* soPin, uint32_t soLength,
                            const char* newUserPin, uint32_t newLength, uint32_t /*reserved*/) {
    return Guarded([&] {
        Held held = Held::OfConnection(connection, Access::kExclusive);
        Require((soPin != nullptr || soLength == 0) && (newUserPin != nullptr || newLength == 0));
        RequireNewPinLength(InfoOf(held), newLength);
        LogOut(held);
        SoLogIn(held, soPin, soLength);
        LoggedOutAtEnd soLeaves{held};
        Secret newCopy(newUserPin, newLength);
        Check(held.fn->C_InitPIN(held.session(), newCopy.data(), newCopy.size()));
        Objects objects(held.fn, held.session());
        if (DataPrivacy(objects, held.token.dataPrivacy) == Privacy::kPublic) {
            SetWrongUserPins(objects, 0);
        }
    });
}

}  // extern "C"
