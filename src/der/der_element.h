// DER element codec: minimal INTEGER and SEQUENCE encodings of unsigned
// big-endian numbers, and a splitter for SEQUENCEs, on heap element records
// linked into chains.
#pragma once

#include <cstdint>

namespace vesk {

constexpr int kDerOk = 0;
// No record, a number field all zero, an argument that cannot be used, or
// no memory: nothing about the encoding itself.
constexpr int kDerRefused = -1;
constexpr int kDerBadLength = -2;
constexpr int kDerMalformed = -5;

constexpr unsigned char kDerIntegerOctet = 0x02;
constexpr unsigned char kDerBitStringOctet = 0x03;
constexpr unsigned char kDerSequenceOctet = 0x30;
constexpr uint32_t kDerIntegerTag = 2;
constexpr uint32_t kDerBitStringTag = 3;
constexpr uint32_t kDerSequenceTag = 16;

constexpr uint32_t kDerModeContent = 0;  // made by DerMakeInteger
constexpr uint32_t kDerModeEncoded = 2;  // made by every other operation

// Either bare content or a complete encoding (identifier, length, content).
// `data` is owned by the element and absent when `length` is 0.
struct DerElement {
    unsigned char* data;
    int32_t length;
    uint32_t unusedBits;  // BIT STRING only
    uint32_t mode;
    uint32_t tag;  // see DerTagNumber
    DerElement* next;
    DerElement* prev;  // set only in the lists DerParseSequence returns
};

// Tag number of a one-octet identifier: the whole octet for the
// context-specific and private classes, else its low five bits.
constexpr uint32_t DerTagNumber(unsigned char octet) {
    return octet >= 0x80 ? octet : octet & 0x1Fu;
}

// Releases every element along `next` with its buffer. Always 0.
int DerFreeChain(DerElement* head) noexcept;

// A zero-filled element record (mode 2), for DerParseElement's result.
int DerNewElement(DerElement** out) noexcept;

// An encoded element holding a copy of `bytes`; its tag is read from the
// first identifier octets (0 when they cannot be read).
int DerMakeEncoded(const unsigned char* bytes, int32_t length, DerElement** out) noexcept;

// Counts the bytes after the leading zeros of src[0..count) into
// *outCount and, when dst is given, copies them there. Always 0.
int StripLeadingZeros(const unsigned char* src, uint32_t count, unsigned char* dst,
                      uint32_t* outCount) noexcept;

// Content element (tag 2, mode 0) with a copy of `length` bytes; no buffer
// for a length of 0 or below.
int DerMakeInteger(const unsigned char* src, int32_t length, DerElement** out) noexcept;

// New element holding identifier, length field and, for 0x03 the
// unused-bits byte, for 0x02 with content from 0x80 a 0x00 byte;
// *contentAt is where the caller writes the content.
int DerBuildHeader(const DerElement* content, unsigned char identifier, DerElement** out,
                   unsigned char** contentAt) noexcept;

// Complete INTEGER of a content element; the content stays the caller's.
int DerEncodeInteger(const DerElement* content, DerElement** out) noexcept;

// Size of the length field for `length`: 1 to 5.
int DerLengthSize(uint32_t length) noexcept;

// One SEQUENCE of the encodings along the chain (30 00 for none). The
// chain stays the caller's.
int DerWrapSequence(const DerElement* head, DerElement** out) noexcept;

// Minimal INTEGER content of `value` (1 to 5 bytes) in a new buffer, to be
// released with DerRelease(*bytes, *count).
int DerUnsignedToBytes(uint32_t value, unsigned char** bytes, uint32_t* count) noexcept;

// Complete INTEGER of `value`.
int DerMakeSmallInteger(uint32_t value, DerElement** out) noexcept;

// Readers over [*cursor, end): on success they move *cursor past what they
// read. -5 when the field runs past `end`. DerReadIdentifier also refuses
// a tag number above 32 bits; DerReadLength refuses the indefinite form
// (0x80) and more than 4 length bytes.
int DerReadIdentifier(const unsigned char** cursor, const unsigned char* end, uint32_t* tag,
                      uint32_t* count) noexcept;
int DerReadLength(const unsigned char** cursor, const unsigned char* end, uint32_t* length,
                  uint32_t* count) noexcept;

// Splits an element that holds exactly one SEQUENCE into a list of copies
// of its inner encodings (linked both ways); none for an empty SEQUENCE.
int DerParseSequence(const DerElement* sequence, DerElement** list) noexcept;

// Fills every field of `result` with the content of the one element that
// `encoded` holds (an INTEGER's sign byte dropped). On failure `result`
// keeps what it held.
int DerParseElement(const DerElement* encoded, DerElement* result) noexcept;

}  // namespace vesk
