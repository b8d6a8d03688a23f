// A lock that every process of the user shares, one per token: the wrong
// PIN count is read, tried and raised under it, so processes guessing at
// once cannot all pass the same count.
#pragma once

#include <p11-kit/pkcs11.h>

#include <string>

namespace ztp11 {

// What names a token for its lock: manufacturer, model and serial number.
std::string TokenIdentity(const CK_TOKEN_INFO& info);

class PinLock {
public:
    // Waits for the lock of the token named by `identity`. Throws Failure
    // when the lock
    // cannot be had: the count could not be kept, so no PIN may be tried.
    explicit PinLock(const std::string& identity);
    ~PinLock();

    // A PIN check in flight is marked in the lock file, so that one whose
    // process stopped before it ended is counted by the next process: the
    // token's count is then written only when a PIN was wrong. Both throw
    // Failure when the file cannot be written.
    void MarkPending();
    void ClearPending();
    // Whether a stopped process left a check in flight; clears the mark.
    bool TakePending();
    PinLock(const PinLock&) = delete;
    PinLock& operator=(const PinLock&) = delete;

private:
    void Write(char mark);
#ifdef _WIN32
    void* file_;
#else
    int fd_;
#endif
};

}  // namespace ztp11
