// Login state of a token, and the sessions that keep it.
#pragma once

#include <p11-kit/pkcs11.h>

#include "registry.h"

namespace ztp11 {

enum class Login { kNone, kUser, kSo };

Login LoginOf(const Held& held);
CK_TOKEN_INFO InfoOf(const Held& held);
CK_FLAGS TokenFlags(const Held& held);

// Logs whoever is logged in out, closes the anchor, forgets the SO PIN.
void LogOut(Held& held);

// Logs out when a scope ends, however it ends.
struct LoggedOutAtEnd {
    Held& held;
    ~LoggedOutAtEnd() {
        try {
            LogOut(held);
        } catch (...) {
        }
    }
};

// Throws the answer to a search that found nothing. On a token that keeps
// its data objects private, with nobody logged in, the object may well be
// there: the caller is told a login is needed (CKR_USER_NOT_LOGGED_IN).
[[noreturn]] void NotFound(Held& held);

// Opens the token's anchor session if it has none.
void KeepAnchor(Held& held);

}  // namespace ztp11
