// Looks for secret bytes left behind in the stack that a call used: a wipe
// the optimiser dropped would leave them below the caller's frame.
#pragma once

#include <cstddef>
#include <cstring>

namespace stack_scan {

constexpr size_t kScanBytes = 48 * 1024;
constexpr size_t kNeedle = 32;

// Fills the stack below the caller, so that what a scan finds there was
// written afterwards.
__attribute__((noinline)) inline void PaintStack() {
    unsigned char area[kScanBytes];
    std::memset(area, 0x5A, sizeof area);
    __asm__ __volatile__("" : : "r"(area) : "memory");
}

// Runs `call` one frame below this one, then looks for either needle
// (kNeedle bytes each) in the stack area below this frame. The scan calls
// nothing, so it does not overwrite what it looks at.
template <typename Call>
__attribute__((noinline)) bool LeavesOnStack(Call call, const unsigned char* needleA,
                                             const unsigned char* needleB) {
    volatile unsigned char marker = 0;
    PaintStack();
    call();
    const volatile unsigned char* top = &marker;
    const volatile unsigned char* bottom = top - kScanBytes;
    bool found = false;
    for (const volatile unsigned char* at = bottom; at + kNeedle <= top && !found; ++at) {
        size_t matchA = 0, matchB = 0;
        while (matchA < kNeedle && at[matchA] == needleA[matchA]) {
            ++matchA;
        }
        while (matchB < kNeedle && at[matchB] == needleB[matchB]) {
            ++matchB;
        }
        found = matchA == kNeedle || matchB == kNeedle;
    }
    return found;
}

// Copies `count` bytes into a local and returns without wiping: what a scan
// must find when a wipe is missing.
__attribute__((noinline)) inline void LeaveUnwiped(const unsigned char* bytes, size_t count) {
    unsigned char local[512];
    std::memcpy(local, bytes, count < sizeof local ? count : sizeof local);
    __asm__ __volatile__("" : : "r"(local) : "memory");
}

}  // namespace stack_scan
