/*
 * Creates and frees the codec's heap element records through DerAllocate and DerRelease, so their
 * buffers are wiped when freed. DerMakeEncoded wraps a copy of the caller's bytes as an encoded
 * element and records its tag when the identifier can be read.
 */
#include <cstring>
#include <new>

#include "der/der_alloc.h"
#include "der/der_chain.h"
#include "der/der_element.h"

namespace vesk {

int DerFreeChain(DerElement* head) noexcept {
    // A loop, not recursion: a long chain must not exhaust the stack.
    while (head != nullptr) {
        DerElement* next = head->next;
        // A negative length releases the buffer with a size of 0, so none of it is wiped.
        DerRelease(head->data, head->length > 0 ? static_cast<size_t>(head->length) : 0);
        DerRelease(head, sizeof *head);
        head = next;
    }
    return kDerOk;
}

int DerNewElement(DerElement** out) noexcept {
    if (out == nullptr) {
        return kDerRefused;
    }
    void* block = DerAllocate(sizeof(DerElement));
    if (block == nullptr) {
        return kDerRefused;
    }
    *out = new (block) DerElement{nullptr, 0, 0, kDerModeEncoded, 0, nullptr, nullptr};
    return kDerOk;
}

int DerMakeEncoded(const unsigned char* bytes, int32_t length, DerElement** out) noexcept {
    if (out == nullptr || length < 0 || (bytes == nullptr && length > 0)) {
        return kDerRefused;
    }
    DerChain element;
    if (DerNewElement(element.Receive()) != kDerOk) {
        return kDerRefused;
    }
    if (length > 0) {
        DerBuffer copy(static_cast<size_t>(length));
        if (!copy) {
            return kDerRefused;
        }
        std::memcpy(copy.get(), bytes, static_cast<size_t>(length));
        element->data = copy.release();
        element->length = length;
        const unsigned char* cursor = bytes;
        uint32_t tag = 0;
        uint32_t count = 0;
        // A failed identifier read leaves the tag at 0 without failing the call; DerParseSequence
        // and DerParseElement read the header again.
        if (DerReadIdentifier(&cursor, bytes + length, &tag, &count) == kDerOk) {
            element->tag = tag;
        }
    }
    *out = element.release();
    return kDerOk;
}

}  // namespace vesk
