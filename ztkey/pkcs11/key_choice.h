// Which of a container's key objects a reader uses. A process stopped while
// a pair was being replaced can leave two pairs, or a lone half; every
// reader must then take halves of one pair: among several keys of a class,
// those whose modulus the other class also has, and of them the greatest
// modulus, the same choice in every process.
#pragma once

#include <optional>

#include "attributes.h"

namespace ztp11 {

struct ChosenKey {
    CK_OBJECT_HANDLE handle;
    Bytes modulus;  // big-endian, without leading zero bytes
};

std::optional<ChosenKey> ChooseKey(Objects& objects, CK_OBJECT_CLASS cls, const Bytes& id);

}  // namespace ztp11
