// DerParseSequence and DerParseElement on arbitrary bytes. A parsed list
// must be copies of consecutive slices of the content, linked both ways;
// wrapping it again gives the same content under a minimal header; an
// extracted INTEGER re-encodes and extracts to itself.
#include <cstdint>
#include <cstring>
#include <limits>

#include "der/der_alloc.h"
#include "der/der_chain.h"
#include "der/der_element.h"
#include "fuzz_check.h"

namespace {

using vesk::DerChain;
using vesk::DerElement;

// Header size of the single element that `bytes` holds.
uint32_t HeaderSize(const unsigned char* bytes, size_t size) {
    // Called only on bytes already known to hold one valid element, so a failed read aborts. The
    // content begins after idCount plus lengthCount bytes.
    const unsigned char* cursor = bytes;
    uint32_t tag = 0;
    uint32_t idCount = 0;
    uint32_t length = 0;
    uint32_t lengthCount = 0;
    FUZZ_CHECK(vesk::DerReadIdentifier(&cursor, bytes + size, &tag, &idCount) == vesk::kDerOk);
    FUZZ_CHECK(vesk::DerReadLength(&cursor, bytes + size, &length, &lengthCount) == vesk::kDerOk);
    return idCount + lengthCount;
}

// DerParseElement of one element: the content is a tail of its bytes, and
// an INTEGER's content survives encoding and extraction again.
void CheckElement(const DerElement* encoded) {
    // Every DerChain here must release its elements at scope exit, or the live-allocation check in
    // LLVMFuzzerTestOneInput fails.
    DerChain result;
    FUZZ_CHECK(vesk::DerNewElement(result.Receive()) == vesk::kDerOk);
    const int rc = vesk::DerParseElement(encoded, result.get());
    FUZZ_CHECK(rc == vesk::kDerOk || rc == vesk::kDerMalformed);
    if (rc != vesk::kDerOk) {
        return;
    }
    const DerElement& content = *result.get();
    // Tag and length take at least one byte each, so content is always strictly shorter than its
    // encoding.
    FUZZ_CHECK(content.length >= 0 && content.length < encoded->length);
    FUZZ_CHECK(content.next == nullptr && content.prev == nullptr);
    if (content.length > 0) {
        FUZZ_CHECK(std::memcmp(content.data, encoded->data + encoded->length - content.length,
                               static_cast<size_t>(content.length)) == 0);
    }
    // The round trip is checked only where it must give the content back. For example, 05 or 00 7F
    // is checked, while 00 90 is skipped.
    if (content.tag != vesk::kDerIntegerTag ||
        (content.length >= 2 && content.data[0] == 0x00 && content.data[1] >= 0x80)) {
        return;  // only one sign byte is ever dropped
    }
    DerChain integer;
    // Encoding and parsing again must give the same length and bytes. For empty content the
    // lengths alone are compared, since data may then be null.
    FUZZ_CHECK(vesk::DerEncodeInteger(&content, integer.Receive()) == vesk::kDerOk);
    DerChain back;
    FUZZ_CHECK(vesk::DerNewElement(back.Receive()) == vesk::kDerOk);
    FUZZ_CHECK(vesk::DerParseElement(integer.get(), back.get()) == vesk::kDerOk);
    FUZZ_CHECK(back->length == content.length);
    FUZZ_CHECK(content.length == 0 ||
               std::memcmp(back->data, content.data, static_cast<size_t>(content.length)) == 0);
}

void CheckSequence(const DerElement* input, const uint8_t* data, size_t size) {
    DerChain list;
    const int rc = vesk::DerParseSequence(input, list.Receive());
    FUZZ_CHECK(rc == vesk::kDerOk || rc == vesk::kDerMalformed);
    if (rc != vesk::kDerOk) {
        return;
    }
    // Elements must tile the content in order. For a 2-byte header and elements of 3 and 5 bytes,
    // the offsets run 2, 5, 10, so size must be exactly 10.
    const uint32_t header = HeaderSize(data, size);
    size_t offset = header;
    const DerElement* prev = nullptr;
    for (const DerElement* e = list.get(); e != nullptr; prev = e, e = e->next) {
        FUZZ_CHECK(e->prev == prev);
        // A parsed element is never empty and never runs past the input.
        FUZZ_CHECK(e->length > 0 && static_cast<size_t>(e->length) <= size - offset);
        FUZZ_CHECK(std::memcmp(e->data, data + offset, static_cast<size_t>(e->length)) == 0);
        offset += static_cast<size_t>(e->length);
        CheckElement(e);
    }
    // Content bytes left after the last element would fail here.
    FUZZ_CHECK(offset == size);

    DerChain wrapped;
    // Wrapping again writes the minimal header, which is never longer than the original. For
    // example, a long-form length 81 05 over 5 content bytes comes back as the single byte 05.
    FUZZ_CHECK(vesk::DerWrapSequence(list.get(), wrapped.Receive()) == vesk::kDerOk);
    const auto wrappedSize = static_cast<size_t>(wrapped->length);
    const uint32_t wrappedHeader = HeaderSize(wrapped->data, wrappedSize);
    FUZZ_CHECK(wrappedSize - wrappedHeader == size - header && wrappedHeader <= header);
    FUZZ_CHECK(std::memcmp(wrapped->data + wrappedHeader, data + header, size - header) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Larger inputs are skipped so that the int32_t casts below cannot overflow.
    if (size > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        return 0;
    }
    const long live = vesk::testhooks::DerLiveAllocations();
    {
        DerChain input;
        FUZZ_CHECK(vesk::DerMakeEncoded(data, static_cast<int32_t>(size), input.Receive()) ==
                   vesk::kDerOk);
        CheckSequence(input.get(), data, size);
        CheckElement(input.get());
        FUZZ_CHECK(input->length == static_cast<int32_t>(size));
        // DerMakeEncoded must hold an exact copy of the input. The comparison is skipped when size
        // is 0.
        FUZZ_CHECK(size == 0 || std::memcmp(input->data, data, size) == 0);
    }
    FUZZ_CHECK(vesk::testhooks::DerLiveAllocations() == live);
    return 0;
}
