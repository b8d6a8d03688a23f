// Helpers shared by the DER codec tests: hex byte strings and elements.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "der/der_chain.h"
#include "der/der_element.h"

namespace dertest {

using Bytes = std::vector<unsigned char>;

// "30 03 02 01 05" -> bytes; spaces are ignored.
inline Bytes Hex(const std::string& text) {
    Bytes out;
    std::string digits;
    for (char c : text) {
        if (c != ' ') {
            digits += c;
        }
    }
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        out.push_back(static_cast<unsigned char>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return out;
}

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes Repeat(unsigned char byte, size_t count) { return Bytes(count, byte); }

inline Bytes BytesOf(const vesk::DerElement* e) {
    if (e == nullptr || e->length <= 0) {
        return {};
    }
    return Bytes(e->data, e->data + e->length);
}

// An encoded element holding exactly `bytes` (an allocation of that size,
// so that a read past it is caught under AddressSanitizer).
inline vesk::DerElement* Encoded(const Bytes& bytes) {
    vesk::DerElement* e = nullptr;
    if (vesk::DerMakeEncoded(bytes.data(), static_cast<int32_t>(bytes.size()), &e) != 0) {
        std::abort();
    }
    return e;
}

}  // namespace dertest
