/*
 * Fills a SoftRsaPublicKey from a DER SEQUENCE: the items are split, the first INTEGER becomes the
 * modulus and the second the public exponent, and each is copied right-aligned into its field of
 * the zeroed key.
 */
#include "bignum/soft_rsa_key.h"

#include "bignum/byte_ops.h"
#include "bignum/der_reader.h"
#include "bignum/soft_rsa.h"
#include "vesk.h"

namespace vesk {
namespace {

constexpr uint32_t kMaxModulusBytes = 256;

// Reads an INTEGER element into the end of a field; false when it is not
// an INTEGER or wider than `limit` bytes.
bool ReadIntoField(const SeqItem* element, unsigned char* field, uint32_t limit, uint32_t* length) {
    ByteBlockGuard integer;
    if (DerReadInteger(element->item.length, element->item.data, &integer.block) != 0) {
        return false;
    }
    // The width is checked before copying, so the copy start (SOFT_RSA_FIELD_LEN minus the length)
    // stays inside the field; a 256-byte modulus starts at offset 63.
    if (integer.block.length > limit) {
        return false;
    }
    *length = integer.block.length;
    BytesCopy(field + (SOFT_RSA_FIELD_LEN - integer.block.length), integer.block.data,
              integer.block.length);
    return true;
}

}  // namespace

int SoftRsaParsePublicKey(const unsigned char* der, uint32_t derLength,
                          SoftRsaPublicKey* key) noexcept {
    BytesFill(key, 0, sizeof *key);
    SeqListGuard list;
    if (DerSplitSequence(derLength, der, &list.head) != 0 || list.head == nullptr) {
        return kSoftRsaBadKey;
    }

    uint32_t modulusBytes = 0, exponentBytes = 0;
    if (!ReadIntoField(list.head, key->modulus, kMaxModulusBytes, &modulusBytes)) {
        return kSoftRsaBadKey;
    }
    key->bits = VESK_SIZE_CLASS_BITS(modulusBytes);
    // Only the first two items are read and any further ones are ignored; a failure here leaves
    // the modulus already written into the key.
    const SeqItem* second = list.head->next;
    if (second == nullptr ||
        !ReadIntoField(second, key->exponent, SOFT_RSA_FIELD_LEN, &exponentBytes)) {
        return kSoftRsaBadKey;
    }
    return kSoftRsaOk;
}

}  // namespace vesk
