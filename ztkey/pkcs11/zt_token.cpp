// Format and blank. Neither re-initialises the token: some modules break
// for good when C_InitToken meets an initialised token, others refuse it.
// The same end is reached with the PINs: the SO sets the user PIN, the user,
// who sees every object, destroys them all. The token keeps its label.
#include <algorithm>

#include "entry.h"
#include "login.h"
#include "module.h"
#include "registry.h"
#include "ztkey_lib.h"

using namespace ztp11;

namespace {

void LogInAs(Held& held, CK_USER_TYPE who, Secret& pin) {
    const CK_RV rv = held.fn->C_Login(held.session(), who, pin.data(), pin.size());
    if (rv == CKR_PIN_LOCKED) {
        throw Failure{kPinLocked};
    }
    Check(rv);
    KeepAnchor(held);
}

// With the SO logged in: sets the user PIN, then destroys every object as
// the user. Leaves nobody logged in. A failure part way leaves the token
// usable, with the new user PIN and what could not be destroyed.
void SetUserPinAndEmpty(Held& held, Secret& userPin) {
    Check(held.fn->C_InitPIN(held.session(), userPin.data(), userPin.size()));
    LogOut(held);
    held.token.cache.Clear();
    LogInAs(held, CKU_USER, userPin);
    LoggedOutAtEnd userLeaves{held};
    Objects objects(held.fn, held.session());
    Attributes everything;
    objects.DestroyAll(objects.Find(everything));
}

// A user PIN nobody knows, within the token's length range: after a blank
// under SO authority alone the user PIN is unusable until a format or an
// unlock sets one.
Secret UnknownPin(Held& held) {
    const CK_TOKEN_INFO info = InfoOf(held);
    CK_ULONG length = 16;
    if (info.ulMaxPinLen != 0 && info.ulMaxPinLen >= info.ulMinPinLen) {
        length = std::min<CK_ULONG>(length, info.ulMaxPinLen);
    }
    length = std::max<CK_ULONG>(length, info.ulMinPinLen);
    Secret pin(Bytes(length).data(), length);
    Check(held.fn->C_GenerateRandom(held.session(), pin.data(), pin.size()));
    for (CK_ULONG i = 0; i < length; ++i) {
        pin.data()[i] = static_cast<unsigned char>('0' + pin.data()[i] % 10);
    }
    return pin;
}

}  // namespace

extern "C" {

ZT_API int32_t ZT_FormatDidu(ZT_HANDLE connection, const FormatParams* params) {
    return Guarded([&] {
        Held held = Held::OfConnection(connection, Access::kExclusive);
        Require(params != nullptr);
        // The PIN fields hold the text and its NUL within 17 bytes.
        Require(params->soPinLength < sizeof params->soPin &&
                params->userPinLength < sizeof params->userPin);
        const CK_TOKEN_INFO info = InfoOf(held);
        const bool hasMaximum = info.ulMaxPinLen != 0 && info.ulMaxPinLen >= info.ulMinPinLen;
        if (params->userPinLength < info.ulMinPinLen ||
            (hasMaximum && params->userPinLength > info.ulMaxPinLen)) {
            throw Failure{kPinLength};
        }
        Secret soPin(params->soPin, params->soPinLength);
        Secret userPin(params->userPin, params->userPinLength);
        // The label, the key value and the numbers from offset 60 on have
        // no PKCS#11 counterpart short of C_InitToken, and are not used.
        LogOut(held);
        LogInAs(held, CKU_SO, soPin);
        SetUserPinAndEmpty(held, userPin);
    });
}

ZT_API int32_t ZT_BlankDidu(ZT_HANDLE connection) {
    return Guarded([&] {
        Held held = Held::OfConnection(connection, Access::kExclusive);
        const Login login = LoginOf(held);
        if (login == Login::kUser) {
            // The user sees every object, the private keys included.
            held.token.cache.Clear();
            Objects objects(held.fn, held.session());
            Attributes everything;
            objects.DestroyAll(objects.Find(everything));
            return;
        }
        if (login != Login::kSo || held.token.soPin.empty()) {
            throw Failure{kNotLoggedIn};
        }
        // The SO cannot see private objects: the user, with a PIN nobody
        // will know, destroys them.
        Secret soPin = std::move(held.token.soPin);
        Secret unknown = UnknownPin(held);
        int32_t failed = kOk;
        try {
            SetUserPinAndEmpty(held, unknown);
        } catch (const Failure& f) {
            failed = f.code;
        }
        // The caller verified the SO PIN; its login lasts.
        LogOut(held);
        LogInAs(held, CKU_SO, soPin);
        held.token.soPin = std::move(soPin);
        if (failed != kOk) {
            throw Failure{failed};
        }
    });
}

}  // extern "C"
