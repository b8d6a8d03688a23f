// The one allocator of the DER codec. Every element record and buffer the
// codec makes goes through it, so that a test can make any single
// allocation fail and check that the failure path releases everything.
#pragma once

#include <cstddef>

namespace vesk {

// malloc, or null when memory cannot be obtained (or a test armed a failure).
void* DerAllocate(size_t size) noexcept;

// Wipes `size` bytes, then releases. Codec buffers may hold private-key
// numbers. A null block is ignored.
void DerRelease(void* block, size_t size) noexcept;

// Test hooks, per thread and inert unless armed: DerFailAllocation(n) makes
// the n-th allocation from now fail (0 disarms); DerAllocationFailed tells
// whether that failure happened; DerLiveAllocations counts blocks
// allocated and not yet released on this thread. Defined only where
// VESK_TEST_HOOKS is (builds with tests or fuzzers).
void DerFailAllocation(unsigned long n) noexcept;
bool DerAllocationFailed() noexcept;
long DerLiveAllocations() noexcept;

// A byte buffer from DerAllocate, released (wiped) when it goes out of scope.
class DerBuffer {
public:
    explicit DerBuffer(size_t size) noexcept
        : bytes_(static_cast<unsigned char*>(DerAllocate(size))), size_(size) {}
    ~DerBuffer() { DerRelease(bytes_, size_); }
    DerBuffer(const DerBuffer&) = delete;
    DerBuffer& operator=(const DerBuffer&) = delete;

    explicit operator bool() const noexcept { return bytes_ != nullptr; }
    unsigned char* get() const noexcept { return bytes_; }
    // Hands the buffer over; the caller releases it with DerRelease.
    unsigned char* release() noexcept {
        unsigned char* bytes = bytes_;
        bytes_ = nullptr;
        return bytes;
    }

private:
    unsigned char* bytes_;
    size_t size_;
};

}  // namespace vesk
