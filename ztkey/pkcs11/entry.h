// What every ZT_ entry point shares: nothing thrown inside crosses the C
// boundary, and results leave through buffers and length cells one way.
#pragma once

#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

#include "attributes.h"
#include "bridge_error.h"

namespace ztp11 {

// With $ZTKEY_SERIAL_CALLS set, a lock every ZT_ call holds whole; else
// nothing.
std::unique_lock<std::mutex> SerialCallLock();

template <class Body>
int32_t Guarded(Body body) noexcept {
    try {
        const std::unique_lock<std::mutex> serial = SerialCallLock();
        body();
        return kOk;
    } catch (const Failure& f) {
        return f.code;
    } catch (...) {
        return kInternal;
    }
}

inline void Require(bool condition) {
    if (!condition) {
        throw Failure{kBadArgument};
    }
}

// Copies `bytes` out through a buffer and its length cell (capacity in,
// bytes written out). A buffer too small is refused and the cell then
// holds the length needed.
inline void GiveOut(const Bytes& bytes, void* buffer, uint32_t* length) {
    Require(length != nullptr);
    if (bytes.size() > UINT32_MAX) {
        throw Failure{kInternal};
    }
    const auto needed = static_cast<uint32_t>(bytes.size());
    if (buffer == nullptr || *length < needed) {
        *length = needed;
        throw Failure{kTooSmall};
    }
    if (needed != 0) {
        std::memcpy(buffer, bytes.data(), needed);
    }
    *length = needed;
}

}  // namespace ztp11
