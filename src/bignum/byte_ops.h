// Byte fills and copies for the software RSA. Secrets are wiped with
// SecureWipe (WipedArray for the number temporaries), never with BytesFill.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shared/secure_wipe.h"

namespace vesk {

void BytesFill(void* area, unsigned char value, size_t count) noexcept;
void BytesCopy(void* destination, const void* source, size_t count) noexcept;

}  // namespace vesk
