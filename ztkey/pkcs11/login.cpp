/*
 * Helpers around a Held token's login. They read the session's login state and the token info, log
 * out and forget the PINs, answer a search that found nothing, and keep a separate anchor session
 * open.
 */
#include "login.h"

#include "bridge_error.h"
#include "module.h"
#include "slots.h"
#include "store.h"

namespace ztp11 {
namespace {

CK_SESSION_HANDLE OpenSession(CK_FUNCTION_LIST* fn, CK_SLOT_ID slot) {
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    if (fn->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session) !=
        CKR_OK) {
        // On failure the anchor stays invalid, so the next KeepAnchor tries again.
        return CK_INVALID_HANDLE;
    }
    return session;
}

}  // namespace

Login LoginOf(const Held& held) {
    CK_SESSION_INFO info{};
    Check(held.fn->C_GetSessionInfo(held.session(), &info));
    switch (info.state) {
    case CKS_RW_USER_FUNCTIONS:
    // Read-only and read-write user sessions both count as user; public sessions and any other
    // state count as nobody.
    case CKS_RO_USER_FUNCTIONS: return Login::kUser;
    case CKS_RW_SO_FUNCTIONS: return Login::kSo;
    default: return Login::kNone;
    }
}

CK_TOKEN_INFO InfoOf(const Held& held) { return TokenInfoOf(held.fn, held.token.slot); }

CK_FLAGS TokenFlags(const Held& held) { return InfoOf(held).flags; }

void LogOut(Held& held) {
    if (LoginOf(held) != Login::kNone) {
        const CK_RV rv = held.fn->C_Logout(held.session());
        // PKCS#11 login state is shared by the application's sessions, so it may already have
        // ended; that answer is not an error.
        if (rv != CKR_OK && rv != CKR_USER_NOT_LOGGED_IN) {
            Check(rv);
        }
    }
    // If the logout fails, Check throws before this point, so the anchor stays open and the PINs
    // are kept.
    if (held.token.anchor != CK_INVALID_HANDLE) {
        held.fn->C_CloseSession(held.token.anchor);
        held.token.anchor = CK_INVALID_HANDLE;
    }
    held.token.soPin.Clear();
    held.token.userPin.Clear();
}

void NotFound(Held& held) {
    Objects objects(held.fn, held.session());
    if (LoginOf(held) == Login::kNone &&
        DataPrivacy(objects, held.token.dataPrivacy) == Privacy::kPrivate) {
        throw Failure{static_cast<int32_t>(CKR_USER_NOT_LOGGED_IN)};
    }
    throw Failure{kNotFound};
}

void KeepAnchor(Held& held) {
    if (held.token.anchor == CK_INVALID_HANDLE) {
        held.token.anchor = OpenSession(held.fn, held.token.slot);
    }
}

}  // namespace ztp11
