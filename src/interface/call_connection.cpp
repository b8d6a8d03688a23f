/*
 * Keeps one token connection: each constructor connects and records success in connected_, Close
 * clears that flag before disconnecting so the destructor never disconnects twice, and
 * OpenContainer works on the stored id.
 */
#include "call_connection.h"

namespace vesk {

CallConnection::CallConnection(uint32_t slot) noexcept {
    connected_ = ZT_ConnectDidu(slot, &id_) == 0;
}

CallConnection::CallConnection(const VeskHandle* handle) noexcept {
    if (handle != nullptr) {
        connected_ = ZT_ConnectDidu(handle->slot, &id_) == 0;
    }
}

void CallConnection::Close() noexcept {
    if (connected_) {
        connected_ = false;
        ZT_DisconnectDidu(id_);
    }
}

bool CallConnection::OpenContainer(const char* name, uint32_t mode,
                                   ZT_HANDLE* container) const noexcept {
    *container = 0;
    return ZT_CreateContainer(id_, name, container, mode) == 0;
}

}  // namespace vesk
