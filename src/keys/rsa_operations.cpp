// VESK_Sign, VESK_PrivateDecrypt and VESK_PublicEncrypt: one RSA operation
// with a token key, the host's buffers passed through unchanged.
#include "interface/export.h"
#include "token_key_operation.h"

VESK_EXPORT int32_t VESK_Sign(VESK_HANDLE handle, const char* keyName, uint32_t /*reserved*/,
                              const unsigned char* input, uint32_t inputLength,
                              unsigned char* output, uint32_t* outputLength) {
    return vesk::RunTokenKeyOperation(handle, keyName, ZT_RSASign, true, input, inputLength, output,
                                      outputLength);
}

// Decryption never carries the full-block flag, whatever the input length.
VESK_EXPORT int32_t VESK_PrivateDecrypt(VESK_HANDLE handle, const char* keyName,
                                        uint32_t /*reserved*/, const unsigned char* input,
                                        uint32_t inputLength, unsigned char* output,
                                        uint32_t* outputLength) {
    return vesk::RunTokenKeyOperation(handle, keyName, ZT_RSADecrypt, false, input, inputLength,
                                      output, outputLength);
}

VESK_EXPORT int32_t VESK_PublicEncrypt(VESK_HANDLE handle, const char* keyName,
                                       uint32_t /*reserved*/, const void* /*reserved2*/,
                                       const unsigned char* input, uint32_t inputLength,
                                       unsigned char* output, uint32_t* outputLength) {
    return vesk::RunTokenKeyOperation(handle, keyName, ZT_RSAEncrypt, true, input, inputLength,
                                      output, outputLength);
}
