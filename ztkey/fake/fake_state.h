// Internal state of the fake token library, shared by its control API and
// its ZT_ functions. Every access holds the mutex.
#pragma once

#include <mutex>

#include "fake_token.h"

namespace ztfake {

struct ContainerHandle {
    uint32_t connection;
    std::string name;
};

struct FileHandle {
    uint32_t connection;
    uint32_t fileId;
};

struct Failure {
    std::string function;
    int remaining;  // counts down to the failing call; 0 fails every call
    int32_t result;
};

struct State {
    std::mutex mutex;
    FakeToken tokens[8];
    std::vector<Call> calls;
    std::vector<Failure> failures;
    std::map<uint32_t, uint32_t> openConnections;  // id -> slot
    std::map<uint32_t, ContainerHandle> containers;
    std::map<uint32_t, FileHandle> files;
    uint32_t nextHandle = 1;
    uint32_t pinWindow = 0;
    uint32_t devStateBytes = 8;
    bool overstateLengths = false;
    uint32_t randomCounter = 0;
    int connects = 0;
    int disconnects = 0;
    int badHandles = 0;
};

State& GetState();

// Records the call and returns the injected result for it, or 0.
int32_t Injected(State& s, const std::string& function);

}  // namespace ztfake
