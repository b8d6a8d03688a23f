/*
 * Zeroes the area one byte at a time through a volatile pointer, so the compiler must keep every
 * store.
 */
#include "wipe.h"

namespace vesk {

void SecureWipe(void* area, size_t count) noexcept {
    volatile unsigned char* p = static_cast<volatile unsigned char*>(area);
    while (count-- > 0) {
        *p++ = 0;
    }
}

}  // namespace vesk
