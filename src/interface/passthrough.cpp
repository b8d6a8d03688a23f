// Exports that pass one call on to the token library.
#include "call_connection.h"
#include "export.h"

using vesk::AsHandle;
using vesk::CallConnection;

VESK_EXPORT int32_t VESK_CreateContainer(VESK_HANDLE handle, const char* containerName) {
    if (containerName == nullptr) {
        return VESK_E_FAILED;
    }
    CallConnection connection(AsHandle(handle));
    if (!connection.ok()) {
        return VESK_E_FAILED;
    }
    ZT_HANDLE container = 0;
    // The name goes to the token as given: no key-name rule here.
    return connection.OpenContainer(containerName, ZT_CONTAINER_CREATE, &container)
               ? VESK_OK
               : VESK_E_REFUSED;
}

VESK_EXPORT int32_t VESK_GetICSN(VESK_HANDLE handle, unsigned char* serial) {
    if (serial == nullptr) {
        return VESK_E_FAILED;
    }
    CallConnection connection(AsHandle(handle));
    if (!connection.ok()) {
        return VESK_E_FAILED;
    }
    // The token is always offered 20 bytes; the length it reports stays here.
    uint32_t length = ZT_SERIAL_MAX;
    const int32_t rc = ZT_GetDiduParam(connection.id(), ZT_PARAM_SERIAL, serial, &length, 0);
    return rc == 0 ? VESK_OK : VESK_E_REFUSED;
}

VESK_EXPORT int32_t VESK_GenerateRandomBytes(VESK_HANDLE handle, unsigned char* buffer,
                                             uint32_t count) {
    if (buffer == nullptr && count != 0) {
        return VESK_E_FAILED;
    }
    CallConnection connection(AsHandle(handle));
    if (!connection.ok()) {
        return VESK_E_FAILED;
    }
    return ZT_GenRandom(connection.id(), buffer, count) == 0 ? VESK_OK : VESK_E_REFUSED;
}
