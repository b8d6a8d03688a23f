#include "der/der_alloc.h"

#include <cstdlib>

namespace vesk {
namespace {

thread_local unsigned long failCountdown = 0;
thread_local bool failureHappened = false;
thread_local long liveAllocations = 0;

}  // namespace

void* DerAllocate(size_t size) noexcept {
    if (failCountdown != 0 && --failCountdown == 0) {
        failureHappened = true;
        return nullptr;
    }
    // malloc(0) may legitimately return null; never ask for it.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr) {
        ++liveAllocations;
    }
    return block;
}

void DerRelease(void* block, size_t size) noexcept {
    if (block == nullptr) {
        return;
    }
    volatile unsigned char* p = static_cast<volatile unsigned char*>(block);
    while (size-- > 0) {
        *p++ = 0;
    }
    --liveAllocations;
    std::free(block);
}

void DerFailAllocation(unsigned long n) noexcept {
    failCountdown = n;
    failureHappened = false;
}

bool DerAllocationFailed() noexcept { return failureHappened; }

long DerLiveAllocations() noexcept { return liveAllocations; }

}  // namespace vesk
