#include "der/der_alloc.h"

#include <cstdlib>

namespace vesk {

// The hooks' per-thread state exists only in builds for tests and fuzzers:
// in the shipped library thread_local would pull in a threads runtime.
#if defined(VESK_TEST_HOOKS)
namespace {

thread_local unsigned long failCountdown = 0;
thread_local bool failureHappened = false;
thread_local long liveAllocations = 0;

}  // namespace
#endif

void* DerAllocate(size_t size) noexcept {
#if defined(VESK_TEST_HOOKS)
    if (failCountdown != 0 && --failCountdown == 0) {
        failureHappened = true;
        return nullptr;
    }
#endif
    // malloc(0) may legitimately return null; never ask for it.
    void* block = std::malloc(size == 0 ? 1 : size);
#if defined(VESK_TEST_HOOKS)
    if (block != nullptr) {
        ++liveAllocations;
    }
#endif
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
#if defined(VESK_TEST_HOOKS)
    --liveAllocations;
#endif
    std::free(block);
}

#if defined(VESK_TEST_HOOKS)

void DerFailAllocation(unsigned long n) noexcept {
    failCountdown = n;
    failureHappened = false;
}

bool DerAllocationFailed() noexcept { return failureHappened; }

long DerLiveAllocations() noexcept { return liveAllocations; }

#endif

}  // namespace vesk
