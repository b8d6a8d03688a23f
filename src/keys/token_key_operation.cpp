/*
 * Runs one token RSA operation, and every check comes before the token work it guards. Argument
 * and key-name checks come before the connect, the key type is settled before the container opens,
 * and the host's buffers go unchanged to the given call. Each return closes the connection through
 * its destructor.
 */
#include "token_key_operation.h"

#include "interface/call_connection.h"
#include "interface/handle.h"
#include "interface/key_name.h"

namespace vesk {

uint32_t WithFullBlockFlag(uint32_t keyType, uint32_t inputLength) noexcept {
    // Only exact lengths count: 256 adds ZT_FULL_BLOCK, while 255 keeps the plain type.
    return inputLength == 128 || inputLength == 256 ? keyType | ZT_FULL_BLOCK : keyType;
}

int32_t RunTokenKeyOperation(VESK_HANDLE handle, const char* keyName, TokenRsaCall call,
                             bool fullBlock, const unsigned char* input, uint32_t inputLength,
                             unsigned char* output, uint32_t* outputLength) noexcept {
    KeySelection key;
    // Checked before connecting, so a bad argument makes no token call.
    if (input == nullptr || output == nullptr || outputLength == nullptr ||
        !SelectKey(keyName, &key)) {
        return VESK_E_FAILED;
    }
    CallConnection connection(AsHandle(handle));
    if (!connection.ok()) {
        return VESK_E_FAILED;
    }
    // VESK_PrivateDecrypt passes false, so its type stays as SelectKey chose it.
    const uint32_t keyType = fullBlock ? WithFullBlockFlag(key.keyType, inputLength) : key.keyType;
    ZT_HANDLE container = 0;
    if (!connection.OpenContainer(key.container, ZT_CONTAINER_OPEN, &container)) {
        return VESK_E_CONTAINER;
    }
    // A refused operation leaves the output meaningless: say so.
    return call(container, input, inputLength, output, outputLength, keyType) == 0 ? VESK_OK
                                                                                   : VESK_E_REFUSED;
}

}  // namespace vesk
