/*
 * Splits a DER SEQUENCE into heap copies of its elements and reads a DER INTEGER into a heap block
 * of its magnitude bytes. DerSplitSequence checks that the outer header exactly fills the input.
 * It then walks the content element by element, copying each whole TLV into a SeqItem linked in
 * input order, so each item's bytes can be passed to DerReadInteger. Blocks and nodes come from
 * malloc and are released with ByteBlockFree and SeqListFree.
 */
#include "bignum/der_reader.h"

#include <cstdlib>

#include "bignum/byte_ops.h"

namespace vesk {
namespace {

constexpr unsigned char kTagSequence = 0x30;
constexpr unsigned char kTagInteger = 0x02;
// Lengths of up to 4 bytes fit in a uint32_t; longer long forms are refused.
constexpr unsigned kMaxLengthBytes = 4;

struct Header {
    uint32_t headerLength;
    uint32_t contentLength;
};

// Reads the identifier's length field from at, with `available` bytes
// there (identifier included). Fails on more than 4 length bytes or length
// bytes beyond what is available. Minimal encoding is not required.
bool ReadHeader(const unsigned char* at, uint32_t available, Header* header) {
    if (available < 2) {
        return false;
    }
    const unsigned char first = at[1];
    // Short form: the byte is the length itself, so 30 05 gives header 2 and content 5.
    if (first < 0x80) {
        *header = {2, first};
        return true;
    }
    // Long form: the low 7 bits count the length bytes that follow. Available is at least 2 here,
    // so comparing against available - 2 cannot wrap and keeps every read inside the input.
    const unsigned count = first & 0x7Fu;
    if (count > kMaxLengthBytes || count > available - 2) {
        return false;
    }
    uint32_t length = 0;
    // Big-endian accumulation: 82 01 0A gives length 0x010A = 266 with header length 4.
    for (unsigned i = 0; i < count; ++i) {
        length = (length << 8) | at[2 + i];
    }
    *header = {2 + count, length};
    return true;
}

// Header plus content exactly fills `available`, computed without overflow.
bool FillsExactly(const Header& header, uint32_t available) {
    return header.headerLength <= available &&
           header.contentLength == available - header.headerLength;
}

unsigned char* CopyBytes(const unsigned char* source, uint32_t count) {
    auto* copy = static_cast<unsigned char*>(std::malloc(count));
    if (copy != nullptr) {
        BytesCopy(copy, source, count);
    }
    return copy;
}

}  // namespace

void ByteBlockInit(ByteBlock* block) noexcept { *block = {0, nullptr}; }

// free accepts null, and resetting the block makes a second free harmless.
int ByteBlockFree(ByteBlock* block) noexcept {
    std::free(block->data);
    ByteBlockInit(block);
    return 0;
}

int SeqItemNew(SeqItem** node) noexcept {
    // malloc, not nothrow new: the library carries no exception runtime.
    *node = static_cast<SeqItem*>(std::malloc(sizeof(SeqItem)));
    if (*node == nullptr) {
        return 1;
    }
    **node = SeqItem{nullptr, {0, nullptr}};
    return 0;
}

int SeqListFree(SeqItem* head) noexcept {
    while (head != nullptr) {
        SeqItem* next = head->next;
        ByteBlockFree(&head->item);
        std::free(head);
        head = next;
    }
    return 0;
}

int DerSplitSequence(uint32_t length, const unsigned char* input, SeqItem** head) noexcept {
    *head = nullptr;
    // Needs at least a tag and one length byte, and the tag must be SEQUENCE (0x30).
    if (length < 2 || input[0] != kTagSequence) {
        return 1;
    }
    Header outer;
    // Refuses trailing bytes after the sequence as well as a truncated one.
    if (!ReadHeader(input, length, &outer) || !FillsExactly(outer, length)) {
        return 1;
    }

    SeqListGuard list;
    SeqItem** tail = &list.head;
    const unsigned char* at = input + outer.headerLength;
    uint32_t remaining = outer.contentLength;
    while (remaining > 0) {
        // The node is linked before its element is parsed; *head stays null on every failure.
        if (SeqItemNew(tail) != 0) {
            return 1;
        }
        Header element;
        if (!ReadHeader(at, remaining, &element)) {
            return 1;
        }
        // ReadHeader guarantees headerLength <= remaining, so this cannot wrap; an element
        // claiming more content than is left fails.
        if (element.contentLength > remaining - element.headerLength) {
            return 1;
        }
        const uint32_t size = element.headerLength + element.contentLength;
        // The copy keeps the element's own tag and length, so each item is standalone DER.
        unsigned char* copy = CopyBytes(at, size);
        if (copy == nullptr) {
            return 1;
        }
        (*tail)->item = {size, copy};
        tail = &(*tail)->next;
        at += size;
        remaining -= size;
    }
    *head = list.Release();
    return 0;
}

int DerReadInteger(uint32_t length, const unsigned char* element, ByteBlock* block) noexcept {
    ByteBlockInit(block);
    // The tag must be INTEGER (0x02), and the header plus content must span the element exactly.
    if (length < 2 || element[0] != kTagInteger) {
        return 1;
    }
    Header header;
    if (!ReadHeader(element, length, &header) || !FillsExactly(header, length)) {
        return 1;
    }
    const unsigned char* content = element + header.headerLength;
    uint32_t count = header.contentLength;
    // One leading zero sign byte is dropped, so 02 02 00 FF gives block {FF}. A lone 00 stays,
    // since count must exceed 1.
    if (count > 1 && content[0] == 0x00) {
        ++content;
        --count;
    }
    if (count == 0) {
        return 0;  // INTEGER with no content: an empty block
    }
    unsigned char* copy = CopyBytes(content, count);
    if (copy == nullptr) {
        return 1;
    }
    *block = {count, copy};
    return 0;
}

}  // namespace vesk
