// A lock that every process of the user shares, one per token: the wrong
// PIN count is read, raised, tried and cleared under it, so processes
// guessing at once cannot all pass the same count.
#pragma once

#include <string>

namespace ztp11 {

class PinLock {
public:
    // Waits for the lock of the token named by `identity` (its
    // manufacturer, model and serial number). Throws Failure when the lock
    // cannot be had: the count could not be kept, so no PIN may be tried.
    explicit PinLock(const std::string& identity);
    ~PinLock();
    PinLock(const PinLock&) = delete;
    PinLock& operator=(const PinLock&) = delete;

private:
#ifdef _WIN32
    void* file_;
#else
    int fd_;
#endif
};

}  // namespace ztp11
