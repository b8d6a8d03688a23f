// One token connection for the length of one exported call. The destructor
// disconnects, so every path after a successful connect disconnects exactly
// once; Close() lets a caller disconnect earlier.
#pragma once

#include <cstdint>

#include "handle.h"
#include "ztkey_lib.h"

namespace vesk {

class CallConnection {
public:
    explicit CallConnection(uint32_t slot) noexcept;
    // Connects to the handle's slot; a null handle gives a failed connection
    // without any token call.
    explicit CallConnection(const VeskHandle* handle) noexcept;
    ~CallConnection() { Close(); }

    CallConnection(const CallConnection&) = delete;
    CallConnection& operator=(const CallConnection&) = delete;

    bool ok() const noexcept { return connected_; }
    ZT_HANDLE id() const noexcept { return id_; }
    void Close() noexcept;

    // ZT_CreateContainer on this connection; true when it gave a handle.
    bool OpenContainer(const char* name, uint32_t mode, ZT_HANDLE* container) const noexcept;

private:
    ZT_HANDLE id_ = 0;
    bool connected_ = false;
};

}  // namespace vesk
