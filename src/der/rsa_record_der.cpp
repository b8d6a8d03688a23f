/*
 * Converts RSA key records to DER and back. Encoding takes each number from the first bytes of its
 * field, builds its minimal INTEGER with AppendNumber, chains these after an optional version, and
 * wraps them with DerWrapSequence into one SEQUENCE that is copied to the caller. Decoding copies
 * the input, splits its SEQUENCE, and writes the first two INTEGERs right-aligned at fixed byte
 * offsets in the record.
 */
#include "der/rsa_record_der.h"

#include <cstring>

#include "der/der_alloc.h"
#include "der/der_chain.h"
#include "der/der_element.h"

namespace vesk {
namespace {

constexpr uint32_t kWideField = 256;  // modulus, exponents, privateExponent
// These are the byte offsets in the record where the modulus and public exponent fields end: 4 +
// 256 = 260 and 260 + 256 = 516.
constexpr size_t kModulusEnd = 4 + kWideField;
constexpr size_t kExponentEnd = kModulusEnd + kWideField;

// Appends the minimal INTEGER of the number in field[0..count). An
// all-zero field cannot be a key number and fails.
int AppendNumber(const unsigned char* field, uint32_t count, DerChain& chain) {
    uint32_t significant = 0;
    StripLeadingZeros(field, count, nullptr, &significant);
    // For a field 00 00 01 00 01 the count is 3, and the appended encoding is 02 03 01 00 01.
    if (significant == 0) {
        return kDerRefused;
    }
    DerBuffer digits(significant);
    if (!digits) {
        return kDerRefused;
    }
    StripLeadingZeros(field, count, digits.get(), &significant);
    DerChain content;
    int rc = DerMakeInteger(digits.get(), static_cast<int32_t>(significant), content.Receive());
    if (rc != kDerOk) {
        return rc;
    }
    DerChain integer;
    rc = DerEncodeInteger(content.get(), integer.Receive());
    if (rc != kDerOk) {
        return rc;
    }
    chain.Append(integer.release());
    return kDerOk;
}

struct Field {
    const unsigned char* bytes;
    uint32_t count;
};

// Wraps the numbers into one SEQUENCE after `head` (the version, or none)
// and delivers it; outputs are written only on success.
int EncodeSequence(DerElement* head, const Field* fields, size_t fieldCount, unsigned char* output,
                   uint32_t* outputLength) {
    // The chain takes ownership of head, so the version element is freed on every path, including
    // a failed AppendNumber.
    DerChain chain(head);
    for (size_t i = 0; i < fieldCount; ++i) {
        const int rc = AppendNumber(fields[i].bytes, fields[i].count, chain);
        if (rc != kDerOk) {
            return rc;
        }
    }
    DerChain sequence;
    const int rc = DerWrapSequence(chain.get(), sequence.Receive());
    if (rc != kDerOk) {
        return rc;
    }
    // The integers are freed once the SEQUENCE holds its own copy of them.
    chain.reset();
    // With a null output only the length is reported.
    if (output != nullptr) {
        std::memcpy(output, sequence->data, static_cast<size_t>(sequence->length));
    }
    *outputLength = static_cast<uint32_t>(sequence->length);
    return kDerOk;
}

// Copies an element's content right-aligned so that it ends at `fieldEnd`
// (an offset in the record); content longer than the field is refused.
int ExtractNumber(const DerElement* encoded, unsigned char* record, size_t fieldEnd) {
    DerChain content;
    int rc = DerNewElement(content.Receive());
    if (rc != kDerOk) {
        return rc;
    }
    rc = DerParseElement(encoded, content.get());
    if (rc != kDerOk) {
        return rc;
    }
    const auto length = static_cast<size_t>(content->length);
    // kWideField bounds every extracted number, so the copy never starts before fieldEnd - 256.
    if (length > kWideField) {
        return kDerMalformed;
    }
    if (length > 0) {
        std::memcpy(record + fieldEnd - length, content->data, length);
    }
    return kDerOk;
}

}  // namespace

int PublicKeyRecordToDer(const RsaPublicKeyRecord* record, unsigned char* output,
                         uint32_t* outputLength, uint32_t fieldLength) noexcept {
    if (record == nullptr || outputLength == nullptr || fieldLength > kWideField) {
        return kDerRefused;
    }
    const Field fields[] = {{record->modulus, fieldLength}, {record->publicExponent, fieldLength}};
    return EncodeSequence(nullptr, fields, sizeof fields / sizeof fields[0], output, outputLength);
}

int PrivateKeyRecordToDer(const RsaPrivateKeyRecord* record, unsigned char* output,
                          uint32_t* outputLength, uint32_t fieldLength) noexcept {
    if (record == nullptr || outputLength == nullptr || fieldLength > kWideField) {
        return kDerRefused;
    }
    // The primes, their exponents and the coefficient are read from the first half of the field
    // length; a length of 256 gives 128 bytes each.
    const uint32_t half = fieldLength / 2;
    const Field fields[] = {
        {record->modulus, fieldLength},
        {record->publicExponent, fieldLength},
        {record->privateExponent, fieldLength},
        {record->prime1, half},
        {record->prime2, half},
        {record->exponent1, half},
        {record->exponent2, half},
        {record->coefficient, half},
    };
    DerElement* version = nullptr;
    // The version INTEGER 0 comes first; when it cannot be built, nothing else is allocated.
    const int rc = DerMakeSmallInteger(0, &version);
    if (rc != kDerOk) {
        return rc;
    }
    return EncodeSequence(version, fields, sizeof fields / sizeof fields[0], output, outputLength);
}

int DerToPublicKeyRecord(RsaPublicKeyRecord* record, const unsigned char* der,
                         int32_t derLength) noexcept {
    if (record == nullptr) {
        return kDerRefused;
    }
    // The checks run in this order: a null record is refused before a bad length is reported, and
    // a bad length is reported before a null der is refused.
    if (derLength <= 0) {
        return kDerBadLength;
    }
    if (der == nullptr) {
        return kDerRefused;
    }
    DerChain input;
    int rc = DerMakeEncoded(der, derLength, input.Receive());
    if (rc != kDerOk) {
        return rc;
    }
    // The record is zeroed only after the input copy exists; a later failure can leave it with
    // only the modulus written.
    std::memset(record, 0, sizeof *record);
    DerChain list;
    rc = DerParseSequence(input.get(), list.Receive());
    if (rc != kDerOk) {
        return rc;
    }
    input.reset();
    // Only the first two elements are read; a list with more is accepted and the rest are ignored.
    if (!list || list->next == nullptr) {
        return kDerMalformed;  // a key needs both numbers
    }
    auto* bytes = reinterpret_cast<unsigned char*>(record);
    rc = ExtractNumber(list.get(), bytes, kModulusEnd);
    if (rc != kDerOk) {
        return rc;
    }
    return ExtractNumber(list->next, bytes, kExponentEnd);
}

}  // namespace vesk
