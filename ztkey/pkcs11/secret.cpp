/*
 * Holds a copy of a PIN whose bytes are overwritten with vesk::SecureWipe before they are dropped,
 * on Clear, on move assignment and on destruction.
 */
#include "secret.h"

#include <cstring>

#include "shared/secure_wipe.h"

namespace ztp11 {

Secret::Secret(const void* bytes, size_t count) : bytes_(count) {
    if (count != 0) {
        // The copy is skipped for zero bytes, where the vector's data() may be null.
        std::memcpy(bytes_.data(), bytes, count);
    }
}

Secret& Secret::operator=(Secret&& other) noexcept {
    Clear();
    bytes_ = std::move(other.bytes_);
    return *this;
}

void Secret::Clear() noexcept {
    vesk::SecureWipe(bytes_.data(), bytes_.size());
    bytes_.clear();
}

}  // namespace ztp11
