// A copy of a PIN that is wiped (vesk::SecureWipe) when it goes away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ztp11 {

class Secret {
public:
    Secret() = default;
    Secret(const void* bytes, size_t count);
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    Secret(Secret&& other) noexcept : bytes_(std::move(other.bytes_)) {}
    Secret& operator=(Secret&& other) noexcept;
    ~Secret() { Clear(); }

    void Clear() noexcept;
    bool empty() const { return bytes_.empty(); }
    // PKCS#11 takes PINs through non-const pointers.
    unsigned char* data() { return bytes_.data(); }
    unsigned long size() const { return static_cast<unsigned long>(bytes_.size()); }

private:
    std::vector<unsigned char> bytes_;
};

}  // namespace ztp11
