/*
 * Builds minimal DER encodings on heap elements. Numbers are stripped of leading zeros, turned
 * into content elements, and given an INTEGER header with a sign byte where needed, and a chain of
 * such encodings can be wrapped into one SEQUENCE. Each builder allocates the record and its
 * buffer together and hands them out only after every step has succeeded, with DerChain and
 * DerBuffer releasing partial work. Sizes are limited to what an element's int32_t length can
 * hold.
 */
#include <cstring>
#include <limits>

#include "der/der_alloc.h"
#include "der/der_chain.h"
#include "der/der_element.h"

namespace vesk {
namespace {

// This is the largest encoding an element can hold, since DerElement::length is int32_t.
constexpr uint64_t kMaxElementLength = std::numeric_limits<int32_t>::max();

unsigned char* WriteLengthField(unsigned char* at, uint32_t length) {
    const int size = DerLengthSize(length);
    // The short form covers lengths up to 0x7F; otherwise the first octet is 0x80 plus the count
    // of big-endian bytes that follow, so 300 is written as 82 01 2C.
    if (size == 1) {
        *at++ = static_cast<unsigned char>(length);
        return at;
    }
    *at++ = static_cast<unsigned char>(0x80 | (size - 1));
    for (int shift = 8 * (size - 2); shift >= 0; shift -= 8) {
        *at++ = static_cast<unsigned char>(length >> shift);
    }
    return at;
}

bool UsableChainElement(const DerElement& element) {
    return element.length >= 0 && (element.length == 0 || element.data != nullptr);
}

// An element record and its buffer of `size` bytes, both or neither.
int NewElementWithBuffer(uint64_t size, DerElement** out) {
    // The size is checked before allocating, so the int32_t cast below cannot wrap.
    if (size > kMaxElementLength) {
        return kDerRefused;
    }
    DerChain element;
    if (DerNewElement(element.Receive()) != kDerOk) {
        return kDerRefused;
    }
    DerBuffer buffer(static_cast<size_t>(size));
    if (!buffer) {
        return kDerRefused;
    }
    element->data = buffer.release();
    element->length = static_cast<int32_t>(size);
    *out = element.release();
    return kDerOk;
}

// An element holding the identifier octet and the length field of a body of
// `bodyLength` bytes, with room for the body; `*bodyAt` is where it goes.
int NewElementWithHeader(unsigned char identifier, uint32_t bodyLength, DerElement** out,
                         unsigned char** bodyAt) {
    // One identifier octet, then the length field, then the body; a 300-byte body needs 1 + 3 +
    // 300 = 304 bytes.
    const uint64_t total = 1 + static_cast<uint64_t>(DerLengthSize(bodyLength)) + bodyLength;
    DerChain element;
    if (NewElementWithBuffer(total, element.Receive()) != kDerOk) {
        return kDerRefused;
    }
    unsigned char* at = element->data;
    *at++ = identifier;
    *bodyAt = WriteLengthField(at, bodyLength);
    *out = element.release();
    return kDerOk;
}

}  // namespace

int StripLeadingZeros(const unsigned char* src, uint32_t count, unsigned char* dst,
                      uint32_t* outCount) noexcept {
    uint32_t skipped = 0;
    // A null source counts as empty and gives a count of 0.
    if (src == nullptr) {
        count = 0;
    }
    while (skipped < count && src[skipped] == 0x00) {
        ++skipped;
    }
    // An all-zero input gives 0, and dst is then left unwritten.
    const uint32_t significant = count - skipped;
    if (outCount != nullptr) {
        *outCount = significant;
    }
    if (dst != nullptr && significant > 0) {
        std::memcpy(dst, src + skipped, significant);
    }
    return kDerOk;
}

int DerMakeInteger(const unsigned char* src, int32_t length, DerElement** out) noexcept {
    if (out == nullptr || (src == nullptr && length > 0)) {
        return kDerRefused;
    }
    DerChain element;
    if (length > 0) {
        if (NewElementWithBuffer(static_cast<uint64_t>(length), element.Receive()) != kDerOk) {
            return kDerRefused;
        }
        std::memcpy(element->data, src, static_cast<size_t>(length));
    } else if (DerNewElement(element.Receive()) != kDerOk) {
        return kDerRefused;
    }
    // These are set after either allocation path, because both start as zero-filled encoded
    // records.
    element->tag = kDerIntegerTag;
    element->mode = kDerModeContent;
    *out = element.release();
    return kDerOk;
}

int DerBuildHeader(const DerElement* content, unsigned char identifier, DerElement** out,
                   unsigned char** contentAt) noexcept {
    if (content == nullptr || out == nullptr || contentAt == nullptr ||
        !UsableChainElement(*content)) {
        return kDerRefused;
    }
    const bool bitString = identifier == kDerBitStringOctet;
    // A sign byte is added when the first content byte has its top bit set, so content 80 01
    // becomes the body 00 80 01 and the element 02 03 00 80 01.
    const bool signByte =
        identifier == kDerIntegerOctet && content->length > 0 && content->data[0] >= 0x80;
    const uint64_t body =
        static_cast<uint64_t>(content->length) + (bitString ? 1 : 0) + (signByte ? 1 : 0);
    // The body, including its extra bytes, must fit an int32_t length before it is narrowed to 32
    // bits.
    if (body > kMaxElementLength) {
        return kDerRefused;
    }
    DerChain element;
    unsigned char* at = nullptr;
    if (NewElementWithHeader(identifier, static_cast<uint32_t>(body), element.Receive(), &at) !=
        kDerOk) {
        return kDerRefused;
    }
    // A BIT STRING body starts with the unused-bits count, which is also copied into the new
    // element.
    if (bitString) {
        *at++ = static_cast<unsigned char>(content->unusedBits);
        element->unusedBits = content->unusedBits;
    }
    if (signByte) {
        *at++ = 0x00;
    }
    element->tag = DerTagNumber(identifier);
    *contentAt = at;
    *out = element.release();
    return kDerOk;
}

int DerEncodeInteger(const DerElement* content, DerElement** out) noexcept {
    DerElement* element = nullptr;
    unsigned char* contentAt = nullptr;
    const int rc = DerBuildHeader(content, kDerIntegerOctet, &element, &contentAt);
    if (rc != kDerOk) {
        return rc;
    }
    // Empty content leaves only the header, 02 00.
    if (content->length > 0) {
        std::memcpy(contentAt, content->data, static_cast<size_t>(content->length));
    }
    *out = element;
    return kDerOk;
}

int DerLengthSize(uint32_t length) noexcept {
    if (length <= 0x7F) {
        return 1;
    }
    if (length <= 0xFF) {
        return 2;
    }
    if (length <= 0xFFFF) {
        return 3;
    }
    if (length <= 0xFFFFFF) {
        return 4;
    }
    return 5;
}

int DerWrapSequence(const DerElement* head, DerElement** out) noexcept {
    if (out == nullptr) {
        return kDerRefused;
    }
    uint64_t body = 0;
    // The lengths are summed in 64 bits and checked after each element, so a long chain cannot
    // wrap the total; one element without a usable buffer refuses the whole chain.
    for (const DerElement* e = head; e != nullptr; e = e->next) {
        if (!UsableChainElement(*e)) {
            return kDerRefused;
        }
        body += static_cast<uint64_t>(e->length);
        if (body > kMaxElementLength) {
            return kDerRefused;
        }
    }
    DerChain sequence;
    unsigned char* at = nullptr;
    if (NewElementWithHeader(kDerSequenceOctet, static_cast<uint32_t>(body), sequence.Receive(),
                             &at) != kDerOk) {
        return kDerRefused;
    }
    // The encodings are copied into the body in chain order; an empty chain gives 30 00.
    for (const DerElement* e = head; e != nullptr; e = e->next) {
        if (e->length > 0) {
            std::memcpy(at, e->data, static_cast<size_t>(e->length));
            at += e->length;
        }
    }
    sequence->tag = kDerSequenceTag;
    *out = sequence.release();
    return kDerOk;
}

int DerUnsignedToBytes(uint32_t value, unsigned char** bytes, uint32_t* count) noexcept {
    if (bytes == nullptr || count == nullptr) {
        return kDerRefused;
    }
    uint32_t significant = 1;
    // This counts the bytes up to the highest nonzero one, with a minimum of one, so 0 becomes the
    // single byte 00.
    while (significant < 4 && (value >> (8 * significant)) != 0) {
        ++significant;
    }
    // The sign byte keeps a value with its top bit set non-negative: 0x80 becomes 00 80, and
    // 0xFFFFFFFF becomes 00 FF FF FF FF, the five-byte maximum.
    const bool signByte = ((value >> (8 * (significant - 1))) & 0x80) != 0;
    const uint32_t total = significant + (signByte ? 1 : 0);
    DerBuffer buffer(total);
    if (!buffer) {
        return kDerRefused;
    }
    unsigned char* at = buffer.get();
    if (signByte) {
        *at++ = 0x00;
    }
    for (uint32_t i = significant; i-- > 0;) {
        *at++ = static_cast<unsigned char>(value >> (8 * i));
    }
    *bytes = buffer.release();
    *count = total;
    return kDerOk;
}

int DerMakeSmallInteger(uint32_t value, DerElement** out) noexcept {
    if (out == nullptr) {
        return kDerRefused;
    }
    unsigned char* bytes = nullptr;
    uint32_t count = 0;
    if (DerUnsignedToBytes(value, &bytes, &count) != kDerOk) {
        return kDerRefused;
    }
    // Wipes and releases the temporary digits on every return path.
    struct Release {
        unsigned char* bytes;
        uint32_t count;
        ~Release() { DerRelease(bytes, count); }
    } releaseBytes{bytes, count};
    DerChain element;
    if (NewElementWithBuffer(2 + count, element.Receive()) != kDerOk) {
        return kDerRefused;
    }
    element->data[0] = kDerIntegerOctet;
    // count is at most 5, so a single short-form length octet is correct.
    element->data[1] = static_cast<unsigned char>(count);
    std::memcpy(element->data + 2, bytes, count);
    element->tag = kDerIntegerTag;
    *out = element.release();
    return kDerOk;
}

}  // namespace vesk
