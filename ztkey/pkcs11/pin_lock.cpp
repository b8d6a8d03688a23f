/*
 * Serialises PIN checks for one token across the user's processes with an exclusive lock on a
 * per-token file. The file's first byte records a check still in flight. The file name comes from
 * a hash of the token's identity; the constructor waits for the lock and the destructor releases
 * it. While holding the lock, a caller reads and clears a leftover mark with TakePending, calls
 * MarkPending before a PIN is tried, and calls ClearPending after. Every mark is written at offset
 * 0, so the file holds a single byte: '1' for pending, anything else for not.
 */
#include "pin_lock.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "bridge_error.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ztp11 {
namespace {

// Long enough for a slow login by another process; a holder that never
// lets go (a stopped process) makes PIN checks fail rather than skip the count.
constexpr auto kPatience = std::chrono::seconds(20);
// This is the poll interval between the non-blocking lock attempts below.
constexpr auto kPause = std::chrono::milliseconds(2);

uint64_t Fnv1a(const std::string& text) {
    // FNV-1a over the identity bytes: each byte is XORed in, then the hash is multiplied; it only
    // has to give each token a stable file name.
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) {
        hash = (hash ^ c) * 1099511628211ull;
    }
    return hash;
}

std::string LockPath(const std::string& identity) {
    // Names are at most 53 characters (the POSIX form with a 20-digit uid), which fits in the
    // 64-byte buffer.
    char name[64];
#ifdef _WIN32
    std::snprintf(name, sizeof name, "ztkey-pin-%016llx.lock",
                  static_cast<unsigned long long>(Fnv1a(identity)));
    char folder[MAX_PATH + 1];
    const DWORD n = GetTempPathA(sizeof folder, folder);
    // GetTempPathA returns 0 on failure and more than MAX_PATH when the path did not fit; the path
    // it returns ends in a backslash, so the name is appended directly.
    return (n == 0 || n > MAX_PATH ? std::string(".\\") : std::string(folder)) + name;
#else
    // Per user: another user must not be able to hold our lock.
    std::snprintf(name, sizeof name, "/ztkey-pin-%lu-%016llx.lock",
                  static_cast<unsigned long>(getuid()),
                  static_cast<unsigned long long>(Fnv1a(identity)));
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // A relative XDG_RUNTIME_DIR is ignored in favour of /tmp.
    return std::string(runtime != nullptr && runtime[0] == '/' ? runtime : "/tmp") + name;
#endif
}

}  // namespace

std::string TokenIdentity(const CK_TOKEN_INFO& info) {
    // The three fields are fixed-width, blank-padded arrays, so plain concatenation gives a
    // fixed-length identity without separators.
    std::string id(reinterpret_cast<const char*>(info.manufacturerID), sizeof info.manufacturerID);
    id.append(reinterpret_cast<const char*>(info.model), sizeof info.model);
    id.append(reinterpret_cast<const char*>(info.serialNumber), sizeof info.serialNumber);
    return id;
}

#ifdef _WIN32

PinLock::PinLock(const std::string& identity) {
    file_ = CreateFileA(LockPath(identity).c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) {
        throw Failure{kInternal};
    }
    OVERLAPPED whole{};
    // Locks only the first byte and waits as long as it takes, with no timeout.
    if (!LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &whole)) {
        CloseHandle(file_);
        throw Failure{kInternal};
    }
}

PinLock::~PinLock() {
    OVERLAPPED whole{};
    UnlockFileEx(file_, 0, 1, 0, &whole);
    CloseHandle(file_);
}

void PinLock::Write(char mark) {
    OVERLAPPED start{};
    DWORD written = 0;
    if (!WriteFile(file_, &mark, 1, &written, &start) || written != 1) {
        throw Failure{kInternal};
    }
}

bool PinLock::TakePending() {
    OVERLAPPED start{};
    char mark = 0;
    DWORD read = 0;
    const bool pending = ReadFile(file_, &mark, 1, &read, &start) && read == 1 && mark == '1';
    if (pending) {
        ClearPending();
    }
    return pending;
}

#else

PinLock::PinLock(const std::string& identity) {
    fd_ = open(LockPath(identity).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat st {};
    // O_NOFOLLOW refuses a symbolic link at the path, and the owner and type checks refuse a file
    // another user created there.
    if (fd_ < 0 || fstat(fd_, &st) != 0 || st.st_uid != getuid() || !S_ISREG(st.st_mode)) {
        if (fd_ >= 0) {
            close(fd_);
        }
        throw Failure{kInternal};
    }
    const auto giveUp = std::chrono::steady_clock::now() + kPatience;
    // A non-blocking attempt is made every 2 ms until kPatience runs out; a lock still held then
    // throws kInternal, so no PIN is tried.
    while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (std::chrono::steady_clock::now() > giveUp) {
            close(fd_);
            throw Failure{kInternal};
        }
        std::this_thread::sleep_for(kPause);
    }
}

// Closing the only descriptor releases the flock; O_CLOEXEC keeps child processes from inheriting
// it.
PinLock::~PinLock() { close(fd_); }

void PinLock::Write(char mark) {
    // Writes at offset 0 whatever the file position is, overwriting the single mark byte.
    if (pwrite(fd_, &mark, 1, 0) != 1) {
        throw Failure{kInternal};
    }
}

bool PinLock::TakePending() {
    char mark = 0;
    // A newly created, empty file reads zero bytes and so counts as no check pending.
    const bool pending = pread(fd_, &mark, 1, 0) == 1 && mark == '1';
    if (pending) {
        ClearPending();
    }
    return pending;
}

#endif

void PinLock::MarkPending() { Write('1'); }

void PinLock::ClearPending() { Write('0'); }

}  // namespace ztp11
