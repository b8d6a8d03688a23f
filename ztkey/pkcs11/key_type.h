// The key-type argument: 1 exchange, 2 signature, optionally with the
// full-block flag where an operation allows it.
#pragma once

#include <cstdint>

#include "entry.h"
#include "ztkey_lib.h"

namespace ztp11 {

struct KeyType {
    uint32_t base;
    bool fullBlock;
};

inline KeyType ParseKeyType(uint32_t keyType, bool fullBlockAllowed) {
    KeyType t{keyType & ~ZT_FULL_BLOCK, (keyType & ZT_FULL_BLOCK) != 0};
    Require(t.base == ZT_KEY_EXCHANGE || t.base == ZT_KEY_SIGNATURE);
    Require(fullBlockAllowed || !t.fullBlock);
    return t;
}

}  // namespace ztp11
