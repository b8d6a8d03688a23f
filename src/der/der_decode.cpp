// The DER codec's reading half, for the key records: one of three readers
// on purpose. The software RSA keeps its own (der_reader.h) so that it
// depends on nothing outside bignum, and the bridge keeps its own (der.h)
// because it is a separate library that also reads certificates.
#include <cstring>

#include "der/der_alloc.h"
#include "der/der_chain.h"
#include "der/der_element.h"

namespace vesk {
namespace {

// Sizes of one element's header as ReadHeader finds them; total() adds them in 64 bits, so a
// content length near the 32-bit maximum cannot wrap when it is compared with the bytes available.
struct DerHeader {
    uint32_t tag;
    uint32_t size;           // identifier and length field
    uint32_t contentLength;  // as the length field announces it
    uint64_t total() const { return static_cast<uint64_t>(size) + contentLength; }
};

int ReadHeader(const unsigned char* begin, const unsigned char* end, DerHeader* header) {
    const unsigned char* cursor = begin;
    uint32_t identifierCount = 0;
    uint32_t lengthCount = 0;
    int rc = DerReadIdentifier(&cursor, end, &header->tag, &identifierCount);
    if (rc == kDerOk) {
        rc = DerReadLength(&cursor, end, &header->contentLength, &lengthCount);
    }
    header->size = identifierCount + lengthCount;
    return rc;
}

// An element can be read only when its length is non-negative and, unless that length is 0, it has
// a buffer.
bool UsableEncoded(const DerElement* element) {
    return element->length >= 0 && (element->length == 0 || element->data != nullptr);
}

// A list element holding a copy of one inner encoding.
int CopyInner(const unsigned char* at, uint32_t size, uint32_t tag, DerElement** out) {
    // The DerChain frees the new record if the buffer allocation fails, so *out is written only
    // when both the record and the buffer exist.
    DerChain element;
    if (DerNewElement(element.Receive()) != kDerOk) {
        return kDerRefused;
    }
    DerBuffer copy(size);
    if (!copy) {
        return kDerRefused;
    }
    std::memcpy(copy.get(), at, size);
    element->data = copy.release();
    element->length = static_cast<int32_t>(size);
    element->tag = tag;
    *out = element.release();
    return kDerOk;
}

}  // namespace

int DerReadIdentifier(const unsigned char** cursor, const unsigned char* end, uint32_t* tag,
                      uint32_t* count) noexcept {
    const unsigned char* at = *cursor;
    if (at >= end) {
        return kDerMalformed;
    }
    const unsigned char first = *at++;
    uint32_t number = DerTagNumber(first);
    // When the low five bits are all set, base-128 digits follow, and the last digit has its top
    // bit clear; for example 1F 81 00 gives (1 << 7) | 0 = 128.
    if ((first & 0x1F) == 0x1F) {
        number = 0;
        for (;;) {
            // This is checked before the shift: once number exceeds UINT32_MAX >> 7, seven more
            // bits would overflow 32 bits.
            if (at >= end || number > (UINT32_MAX >> 7)) {
                return kDerMalformed;
            }
            const unsigned char octet = *at++;
            number = (number << 7) | (octet & 0x7Fu);
            if ((octet & 0x80) == 0) {
                break;
            }
        }
    }
    *tag = number;
    *count = static_cast<uint32_t>(at - *cursor);
    *cursor = at;
    return kDerOk;
}

int DerReadLength(const unsigned char** cursor, const unsigned char* end, uint32_t* length,
                  uint32_t* count) noexcept {
    const unsigned char* at = *cursor;
    if (at >= end) {
        return kDerMalformed;
    }
    const unsigned char first = *at++;
    uint32_t value = first;
    // From 0x80 up, the low bits count the length bytes that follow, big-endian, so 82 01 00 gives
    // 256; below 0x80 the octet itself is the length.
    if (first >= 0x80) {
        // 0x80 alone is the indefinite form, which DER does not allow.
        const uint32_t bytes = first & 0x7Fu;
        // At most four bytes keep the value within 32 bits, and the check on the bytes remaining
        // keeps the loop inside [at, end).
        if (bytes == 0 || bytes > 4 || static_cast<uint64_t>(end - at) < bytes) {
            return kDerMalformed;
        }
        value = 0;
        for (uint32_t i = 0; i < bytes; ++i) {
            value = (value << 8) | *at++;
        }
    }
    *length = value;
    *count = static_cast<uint32_t>(at - *cursor);
    *cursor = at;
    return kDerOk;
}

int DerParseSequence(const DerElement* sequence, DerElement** list) noexcept {
    if (sequence == nullptr || list == nullptr) {
        return kDerRefused;
    }
    if (!UsableEncoded(sequence)) {
        return kDerMalformed;
    }
    const unsigned char* const end = sequence->data + sequence->length;
    DerHeader outer{};
    int rc = ReadHeader(sequence->data, end, &outer);
    if (rc != kDerOk) {
        return rc;
    }
    // The outer element must fill the buffer exactly, so bytes after the SEQUENCE are refused; the
    // tag number is compared, not the whole identifier octet.
    if (outer.tag != kDerSequenceTag || outer.total() != static_cast<uint64_t>(sequence->length)) {
        return kDerMalformed;
    }
    // On any early return the DerChain frees the copies made so far, and *list keeps what it held.
    DerChain inner;
    DerElement* last = nullptr;
    const unsigned char* cursor = sequence->data + outer.size;
    while (cursor < end) {
        // Bounded by the content's end: a header or size running past it is
        // refused before anything is copied.
        DerHeader header{};
        rc = ReadHeader(cursor, end, &header);
        if (rc != kDerOk) {
            return rc;
        }
        // This is compared in 64 bits with the bytes left: with 10 bytes left, a 2-byte header
        // announcing 9 content bytes gives 11 and is refused.
        if (header.total() > static_cast<uint64_t>(end - cursor)) {
            return kDerMalformed;
        }
        const uint32_t size = static_cast<uint32_t>(header.total());
        DerElement* element = nullptr;
        if (CopyInner(cursor, size, header.tag, &element) != kDerOk) {
            return kDerRefused;
        }
        // Append links only next; prev is set here so that the returned list is linked both ways.
        element->prev = last;
        inner.Append(element);
        last = element;
        cursor += size;
    }
    *list = inner.release();
    return kDerOk;
}

int DerParseElement(const DerElement* encoded, DerElement* result) noexcept {
    if (encoded == nullptr || result == nullptr) {
        return kDerRefused;
    }
    if (!UsableEncoded(encoded)) {
        return kDerMalformed;
    }
    DerHeader header{};
    const int rc = ReadHeader(encoded->data, encoded->data + encoded->length, &header);
    if (rc != kDerOk) {
        return rc;
    }
    if (header.total() != static_cast<uint64_t>(encoded->length)) {
        return kDerMalformed;
    }
    const unsigned char* content = encoded->data + header.size;
    uint32_t length = header.contentLength;
    uint32_t unusedBits = 0;
    // The BIT STRING case follows the tag recorded in the element, while the INTEGER case below
    // uses the tag just read from the bytes; unusedBits also comes from the element, and the
    // unused-bits byte is skipped.
    if (encoded->tag == kDerBitStringTag) {
        if (length == 0) {
            return kDerMalformed;  // no room for the unused-bits byte
        }
        ++content;
        --length;
        unusedBits = encoded->unusedBits;
    }
    // A leading 0x00 is dropped only when the next byte has its top bit set: 00 80 becomes 80,
    // while 00 7F and a lone 00 stay as they are.
    if (header.tag == kDerIntegerTag && length >= 2 && content[0] == 0x00 && content[1] >= 0x80) {
        ++content;
        --length;
    }
    // result is assigned only after the copy succeeds, so a failed allocation leaves it unchanged;
    // empty content gives a null data pointer.
    unsigned char* data = nullptr;
    if (length > 0) {
        data = static_cast<unsigned char*>(DerAllocate(length));
        if (data == nullptr) {
            return kDerRefused;
        }
        std::memcpy(data, content, length);
    }
    *result = DerElement{
        data,   static_cast<int32_t>(length), unusedBits, kDerModeEncoded, header.tag, nullptr,
        nullptr};
    return kDerOk;
}

}  // namespace vesk
