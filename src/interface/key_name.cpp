#include "key_name.h"

#include <cstring>

#include "ztkey_lib.h"

namespace vesk {

bool CopyContainerPart(const char* keyName, char* buffer, size_t capacity) noexcept {
    std::memset(buffer, 0, capacity);
    if (keyName == nullptr) {
        return false;
    }
    for (size_t i = 0; i < capacity && keyName[i] != '\0'; ++i) {
        if (keyName[i] == '.') {
            std::memcpy(buffer, keyName, i);
            return true;
        }
    }
    return false;
}

bool SelectKey(const char* keyName, KeySelection* out) noexcept {
    if (!CopyContainerPart(keyName, out->container, sizeof out->container)) {
        return false;
    }
    const char* suffix = keyName + std::strlen(out->container);
    // Compares ".sig" and its terminator; stops at the first difference, so
    // it never reads past the host's NUL.
    static const char kSig[] = ".sig";
    size_t i = 0;
    while (i < sizeof kSig && suffix[i] == kSig[i]) {
        ++i;
    }
    out->keyType = i == sizeof kSig ? ZT_KEY_SIGNATURE : ZT_KEY_EXCHANGE;
    return true;
}

}  // namespace vesk
