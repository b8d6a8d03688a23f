// VESK_GetPublicKey: a token key's public half as the host's record.
#include "der/rsa_record_der.h"
#include "interface/call_connection.h"
#include "interface/export.h"
#include "interface/handle.h"
#include "interface/key_name.h"
#include "modulus_size_class.h"

namespace {

// What the token may give; less than kPublicKeyDerMax, so the widest
// records (a 2048-bit modulus with an exponent of more than about 230 bytes) are
// refused with -4 rather than read.
constexpr uint32_t kDerBufferSize = 500;
static_assert(kDerBufferSize < vesk::kPublicKeyDerMax);

}  // namespace

VESK_EXPORT int32_t VESK_GetPublicKey(VESK_HANDLE handle, const char* keyName,
                                      uint32_t /*reserved*/, RsaPublicKeyRecord* record) {
    vesk::KeySelection key;
    if (record == nullptr || !vesk::SelectKey(keyName, &key)) {
        return VESK_E_CONNECT_PUBKEY;
    }
    unsigned char der[kDerBufferSize] = {};
    vesk::CallConnection connection(vesk::AsHandle(handle));
    if (!connection.ok()) {
        return VESK_E_CONNECT_PUBKEY;
    }
    uint32_t derLength = kDerBufferSize;
    ZT_HANDLE container = 0;
    if (!connection.OpenContainer(key.container, ZT_CONTAINER_OPEN, &container)) {
        return VESK_E_CONTAINER;
    }
    const int32_t read = ZT_ReadRSAPubKey(container, der, &derLength, key.keyType);
    // The conversion needs no token: let it go first.
    connection.Close();
    if (read != 0) {
        return VESK_E_PUBKEY_READ;
    }
    // A token claiming more than the buffer holds gave no usable key.
    if (derLength > kDerBufferSize ||
        vesk::DerToPublicKeyRecord(record, der, static_cast<int32_t>(derLength)) != 0) {
        return VESK_E_PUBKEY_DER;
    }
    record->bits = vesk::ModulusSizeClass(record->modulus, sizeof record->modulus);
    return VESK_OK;
}
