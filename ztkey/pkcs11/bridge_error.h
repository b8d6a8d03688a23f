// Results of the bridge. A failing PKCS#11 call hands back its CK_RV
// (always nonzero); refusals the bridge makes itself use small negative
// values, so that a caller looking at a result while debugging can tell
// the two apart. ZT_ callers only ever compare with 0.
#pragma once

#include <cstdint>

namespace ztp11 {

enum : int32_t {
    kOk = 0,
    kBadArgument = -1,   // null pointer, bad id, mode or key type, bad length
    kNoModule = -2,      // the PKCS#11 module could not be loaded or initialised
    kBadHandle = -3,     // unknown or closed connection, container or file handle
    kExists = -4,        // container or file already exists (create mode)
    kNotFound = -5,      // no such slot, container, file, key or certificate
    kTooSmall = -6,      // output buffer too small; the length cell holds the need
    kPinLocked = -7,     // the user PIN is locked after too many wrong tries
    kNotLoggedIn = -8,   // the operation needs a login that is not there
    kInternal = -9,      // out of memory or another unexpected failure
    kPinLength = -10,    // a new PIN outside the token's length range
    kUnsupported = -11,  // the token does not do this (key import on some tokens), or
                         // a write into a key pair made elsewhere
    kAmbiguous = -12,    // a name that labels more than one key pair made elsewhere
};

// A handle that names no object any more; some modules answer
// CKR_KEY_HANDLE_INVALID for any object.
inline bool HandleGone(int32_t code) {
    return code == 0x82 /* CKR_OBJECT_HANDLE_INVALID */ ||
           code == 0x60 /* CKR_KEY_HANDLE_INVALID */;
}

// Thrown inside the bridge, caught at every ZT_ entry point.
struct Failure {
    int32_t code;
};

}  // namespace ztp11
