// A minimal DER reader for RSA public keys: splits a SEQUENCE into copies
// of its elements and reads an INTEGER's magnitude. Results: 0 or 1.
// Separate from the codec in der/ on purpose: the software RSA depends on
// nothing outside bignum and accepts only what it can compute with.
#pragma once

#include <cstdint>

namespace vesk {

// An owned byte string; empty means length 0 and data null.
struct ByteBlock {
    uint32_t length;
    unsigned char* data;
};

void ByteBlockInit(ByteBlock* block) noexcept;
int ByteBlockFree(ByteBlock* block) noexcept;

// One element of a split SEQUENCE: a copy of its complete encoding.
struct SeqItem {
    SeqItem* next;
    ByteBlock item;
};

int SeqItemNew(SeqItem** node) noexcept;
int SeqListFree(SeqItem* head) noexcept;

// *head receives the element list (null for an empty SEQUENCE); the caller
// frees it with SeqListFree. On failure no list exists.
int DerSplitSequence(uint32_t length, const unsigned char* input, SeqItem** head) noexcept;
// Reads one complete INTEGER element; drops a single leading 0x00 when more
// bytes follow it. The caller frees the block.
int DerReadInteger(uint32_t length, const unsigned char* element, ByteBlock* block) noexcept;

// Frees a list when it goes out of scope unless released.
struct SeqListGuard {
    SeqItem* head = nullptr;
    SeqListGuard() = default;
    SeqListGuard(const SeqListGuard&) = delete;
    SeqListGuard& operator=(const SeqListGuard&) = delete;
    ~SeqListGuard() { SeqListFree(head); }
    SeqItem* Release() noexcept {
        SeqItem* h = head;
        head = nullptr;
        return h;
    }
};

// Frees a block when it goes out of scope.
struct ByteBlockGuard {
    ByteBlock block{0, nullptr};
    ByteBlockGuard() = default;
    ByteBlockGuard(const ByteBlockGuard&) = delete;
    ByteBlockGuard& operator=(const ByteBlockGuard&) = delete;
    ~ByteBlockGuard() { ByteBlockFree(&block); }
};

}  // namespace vesk
