// DerToPublicKeyRecord on arbitrary bytes. After a successful conversion
// the record re-encodes (unless a number is zero), and the re-encoding
// converts back to the same record and re-encodes to itself.
#include <cstdint>
#include <cstring>
#include <limits>

#include "der/der_alloc.h"
#include "der/der_element.h"
#include "der/rsa_record_der.h"
#include "fuzz_check.h"

namespace {

bool AllZero(const unsigned char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        return 0;
    }
    const long live = vesk::testhooks::DerLiveAllocations();
    RsaPublicKeyRecord record;
    std::memset(&record, 0xAA, sizeof record);
    const int rc = vesk::DerToPublicKeyRecord(&record, data, static_cast<int32_t>(size));
    // Checked before the return code, so leaks are caught on failure paths too.
    FUZZ_CHECK(vesk::testhooks::DerLiveAllocations() == live);
    // Empty input has its own code, distinct from malformed bytes.
    if (size == 0) {
        FUZZ_CHECK(rc == vesk::kDerBadLength);
        return 0;
    }
    FUZZ_CHECK(rc == vesk::kDerOk || rc == vesk::kDerMalformed);
    if (rc != vesk::kDerOk) {
        return 0;
    }
    FUZZ_CHECK(record.bits == 0);

    unsigned char encoding[600];
    uint32_t length = 0;
    const int encoded = vesk::PublicKeyRecordToDer(&record, encoding, &length, 256);
    // A zero modulus or exponent has no encoding here and must be refused.
    if (AllZero(record.modulus, sizeof record.modulus) ||
        AllZero(record.publicExponent, sizeof record.publicExponent)) {
        FUZZ_CHECK(encoded == vesk::kDerRefused);
        return 0;
    }
    FUZZ_CHECK(encoded == vesk::kDerOk);
    // The re-encoding fits 526 bytes and adds at most 4 bytes to the input's length.
    FUZZ_CHECK(length <= 526 && length <= size + 4);

    RsaPublicKeyRecord again;
    FUZZ_CHECK(vesk::DerToPublicKeyRecord(&again, encoding, static_cast<int32_t>(length)) ==
               vesk::kDerOk);
    // The whole record, bits included, must convert back byte for byte. Encoding it again must
    // then give identical bytes, so the encoding is a fixed point.
    FUZZ_CHECK(std::memcmp(&again, &record, sizeof record) == 0);
    unsigned char reencoding[600];
    uint32_t relength = 0;
    FUZZ_CHECK(vesk::PublicKeyRecordToDer(&again, reencoding, &relength, 256) == vesk::kDerOk);
    FUZZ_CHECK(relength == length && std::memcmp(reencoding, encoding, length) == 0);
    FUZZ_CHECK(vesk::testhooks::DerLiveAllocations() == live);
    return 0;
}
