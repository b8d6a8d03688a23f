// Format and blank: both end in C_InitToken, which erases every object.
#include <cstring>

#include "entry.h"
#include "login.h"
#include "module.h"
#include "registry.h"
#include "ztkey_lib.h"

using namespace ztp11;

namespace {

constexpr size_t kLabelSize = 32;

// Re-initialises the token with the SO PIN and a 32-byte blank-padded label.
// Every session of the bridge on the token is closed for it and reopened
// after, so the caller's connection (and any other) stays usable.
void Reinitialise(Held& held, Secret& soPin, const unsigned char (&label)[kLabelSize]) {
    SessionsClosed closed(held);
    Check(held.fn->C_InitToken(held.token.slot, soPin.data(), soPin.size(),
                               const_cast<unsigned char*>(label)));
}

void RequireSession(const Held& held) {
    if (held.session() == CK_INVALID_HANDLE) {
        throw Failure{static_cast<int32_t>(CKR_SESSION_HANDLE_INVALID)};
    }
}

}  // namespace

extern "C" {

ZT_API int32_t ZT_FormatDidu(ZT_HANDLE connection, const FormatParams* params) {
    return Guarded([&] {
        Held held = Held::OfConnection(connection);
        Require(params != nullptr);
        // The PIN fields hold the text and its NUL within 17 bytes.
        Require(params->soPinLength < sizeof params->soPin &&
                params->userPinLength < sizeof params->userPin);
        unsigned char label[kLabelSize];
        std::memset(label, ' ', sizeof label);
        std::memcpy(label, params->label, strnlen(params->label, sizeof params->label));
        Secret soPin(params->soPin, params->soPinLength);
        Secret userPin(params->userPin, params->userPinLength);
        // The key value and the numbers from offset 60 on have no PKCS#11
        // counterpart and are not used.

        Reinitialise(held, soPin, label);
        RequireSession(held);
        Check(held.fn->C_Login(held.session(), CKU_SO, soPin.data(), soPin.size()));
        LoggedOutAtEnd soLeaves{held};
        Check(held.fn->C_InitPIN(held.session(), userPin.data(), userPin.size()));
    });
}

ZT_API int32_t ZT_BlankDidu(ZT_HANDLE connection) {
    return Guarded([&] {
        Held held = Held::OfConnection(connection);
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
        // The SO cannot see private objects: only re-initialising the token
        // erases them. It keeps its label; the user PIN is gone with it
        // until a format or an unlock sets one.
        CK_TOKEN_INFO info{};
        Check(held.fn->C_GetTokenInfo(held.token.slot, &info));
        unsigned char label[kLabelSize];
        std::memcpy(label, info.label, sizeof label);
        Secret soPin = std::move(held.token.soPin);
        int32_t failed = kOk;
        try {
            Reinitialise(held, soPin, label);
        } catch (const Failure& f) {
            failed = f.code;
        }
        // The caller verified the SO PIN; its login lasts.
        RequireSession(held);
        Check(held.fn->C_Login(held.session(), CKU_SO, soPin.data(), soPin.size()));
        KeepAnchor(held);
        held.token.soPin = std::move(soPin);
        if (failed != kOk) {
            throw Failure{failed};
        }
    });
}

}  // extern "C"
