#include "secret.h"

#include <cstring>

namespace ztp11 {

void Wipe(void* area, size_t count) noexcept {
    volatile unsigned char* p = static_cast<volatile unsigned char*>(area);
    while (count-- > 0) {
        *p++ = 0;
    }
}

Secret::Secret(const void* bytes, size_t count) : bytes_(count) {
    if (count != 0) {
        std::memcpy(bytes_.data(), bytes, count);
    }
}

Secret& Secret::operator=(Secret&& other) noexcept {
    Clear();
    bytes_ = std::move(other.bytes_);
    return *this;
}

void Secret::Clear() noexcept {
    Wipe(bytes_.data(), bytes_.size());
    bytes_.clear();
}

}  // namespace ztp11
