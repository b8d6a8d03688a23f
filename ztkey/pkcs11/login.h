// Login state of a token, and the sessions that keep it.
#pragma once

#include <p11-kit/pkcs11.h>

#include "registry.h"

namespace ztp11 {

enum class Login { kNone, kUser, kSo };

Login LoginOf(const Held& held);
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

// Opens the token's anchor session if it has none.
void KeepAnchor(Held& held);

// Closes every session the bridge holds on the token and opens a
// fresh one for every open connection afterwards: re-initialising a token
// needs it to have no session at all.
class SessionsClosed {
public:
    explicit SessionsClosed(Held& held);
    ~SessionsClosed();
    SessionsClosed(const SessionsClosed&) = delete;
    SessionsClosed& operator=(const SessionsClosed&) = delete;

private:
    Held& held_;
};

}  // namespace ztp11
