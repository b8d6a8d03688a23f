#include "der/der_alloc.h"

#include <cstdlib>

#include "shared/secure_wipe.h"

namespace vesk {

#if defined(VESK_TEST_HOOKS)
namespace testhooks {
namespace {

thread_local unsigned long failCountdown = 0;
thread_local bool failureHappened = false;
thread_local long liveAllocations = 0;

}  // namespace

void DerFailAllocation(unsigned long n) noexcept {
    failCountdown = n;
    failureHappened = false;
}

bool DerAllocationFailed() noexcept { return failureHappened; }

long DerLiveAllocations() noexcept { return liveAllocations; }

}  // namespace testhooks
#endif

void* DerAllocate(size_t size) noexcept {
#if defined(VESK_TEST_HOOKS)
    if (testhooks::failCountdown != 0 && --testhooks::failCountdown == 0) {
        testhooks::failureHappened = true;
        return nullptr;
    }
#endif
    // malloc(0) may legitimately return null; never ask for it.
    void* block = std::malloc(size == 0 ? 1 : size);
#if defined(VESK_TEST_HOOKS)
    if (block != nullptr) {
        ++testhooks::liveAllocations;
    }
#endif
    return block;
}

void DerRelease(void* block, size_t size) noexcept {
    if (block == nullptr) {
        return;
    }
    SecureWipe(block, size);
#if defined(VESK_TEST_HOOKS)
    --testhooks::liveAllocations;
#endif
    std::free(block);
}

}  // namespace vesk
