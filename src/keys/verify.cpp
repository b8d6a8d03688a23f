// VESK_Verify: an RSA public-key operation, by the token when given a key
// name, or in software on the host's public key record when not.
#include "bignum/soft_rsa.h"
#include "der/rsa_record_der.h"
#include "interface/export.h"
#include "token_key_operation.h"

namespace {

constexpr uint32_t kSoftDerBufferSize = 300;
constexpr uint32_t kLongestPublicDer = 526;  // two 256-byte INTEGERs with a 0x00 each
constexpr uint32_t kFieldLength = 256;
constexpr uint32_t kSoftOutputLength = 128;

// No token and no handle: the record's DER goes to the software operation.
int32_t VerifyInSoftware(const RsaPublicKeyRecord* record, const unsigned char* input,
                         uint32_t inputLength, unsigned char* output, uint32_t* outputLength) {
    if (input == nullptr || output == nullptr || outputLength == nullptr) {
        return VESK_E_FAILED;
    }
    // The encoder takes no capacity, so it writes into room for any record
    // and an encoding longer than the software key's buffer is refused
    // afterwards: one conversion instead of a measuring pass and a second.
    uint32_t derLength = 0;
    unsigned char der[kLongestPublicDer];
    if (vesk::PublicKeyRecordToDer(record, der, &derLength, kFieldLength) != 0 ||
        derLength > kSoftDerBufferSize) {
        return VESK_E_FAILED;
    }
    *outputLength = kSoftOutputLength;
    // A refused input leaves the output as it was; the code must say so,
    // or a host reusing its buffer would read an earlier block.
    return vesk::SoftRsaVerify(output, outputLength, input, inputLength, der, derLength) ==
                   vesk::kSoftRsaOk
               ? VESK_OK
               : VESK_E_OPERATION;
}

}  // namespace

VESK_EXPORT int32_t VESK_Verify(VESK_HANDLE handle, const char* keyName, uint32_t /*reserved*/,
                                const RsaPublicKeyRecord* record, const unsigned char* input,
                                uint32_t inputLength, unsigned char* output,
                                uint32_t* outputLength) {
    if (keyName == nullptr && record != nullptr) {
        return VerifyInSoftware(record, input, inputLength, output, outputLength);
    }
    // With a key name the record is not read; with neither, the key-name
    // rule refuses the call before any token call.
    return vesk::RunTokenKeyOperation(handle, keyName, ZT_RSAEncrypt, true, input, inputLength,
                                      output, outputLength);
}
