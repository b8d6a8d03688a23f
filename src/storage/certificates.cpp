// VESK_SetPublicKeyCert and VESK_GetPublicKeyCert. Certificates are opaque
// bytes kept beside a container's keys; ".sig" anywhere in the key name
// selects the signature key's certificate.
#include <cstring>

#include "index_lookup.h"
#include "interface/call_connection.h"
#include "interface/export.h"

using vesk::AsHandle;
using vesk::CallConnection;

namespace {

// Unlike the key-name rule, any ".sig" in the whole name counts here.
uint32_t CertificateKeyType(const char* keyName) {
    return std::strstr(keyName, ".sig") != nullptr ? ZT_KEY_SIGNATURE : ZT_KEY_EXCHANGE;
}

}  // namespace

VESK_EXPORT int32_t VESK_SetPublicKeyCert(VESK_HANDLE handle, const char* keyName,
                                          const unsigned char* certificate, uint32_t length) {
    if (keyName == nullptr || certificate == nullptr) {
        return VESK_E_FAILED;
    }
    // Stays empty when the index does not list the container: the open
    // below then names the empty container and is refused by the token.
    char container[vesk::kCertContainerBuffer] = {};
    uint32_t entry = 0;
    if (const int32_t rc = vesk::FindContainerInIndex(handle, keyName, &entry, container);
        rc != VESK_OK) {
        return rc;
    }
    CallConnection connection(AsHandle(handle));
    if (!connection.ok()) {
        return VESK_E_FAILED;
    }
    ZT_HANDLE opened = 0;
    if (!connection.OpenContainer(container, ZT_CONTAINER_OPEN, &opened)) {
        return VESK_E_CONTAINER;
    }
    const int32_t rc = ZT_WriteCert(opened, certificate, length, CertificateKeyType(keyName));
    return rc == 0 ? VESK_OK : VESK_E_FAILED;
}

VESK_EXPORT int32_t VESK_GetPublicKeyCert(VESK_HANDLE handle, const char* keyName,
                                          unsigned char* buffer, uint32_t* length) {
    if (keyName == nullptr || buffer == nullptr || length == nullptr) {
        return VESK_E_FAILED;
    }
    CallConnection connection(AsHandle(handle));
    if (!connection.ok()) {
        return VESK_E_FAILED;
    }
    // Every read comes from the format's default container, whatever the
    // key name's container part.
    ZT_HANDLE opened = 0;
    if (!connection.OpenContainer("0", ZT_CONTAINER_OPEN, &opened)) {
        return VESK_E_CONTAINER;
    }
    const int32_t rc = ZT_ReadCert(opened, buffer, length, CertificateKeyType(keyName));
    return rc == 0 ? VESK_OK : VESK_E_FAILED;
}
