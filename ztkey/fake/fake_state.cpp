/*
 * Holds the fake library's single process-wide State and the test hooks around it. Tests arm
 * failures, switch behaviours, read the call log and counters, and Reset restores the starting
 * state. Setters that touch shared lists take the same mutex a Scope holds.
 */
#include "fake_state.h"

namespace ztfake {

State& GetState() {
    // Function-local static initialisation runs once, even across threads. The State is never
    // deleted, so it outlives every call.
    static State* state = [] {
        auto* s = new State();
        s->tokens[0].present = true;
        s->tokens[0].serial = "FAKE000000000001";
        return s;
    }();
    return *state;
}

// Every entry matching the function counts down on each call. With nth 0 the call fails every
// time. With nth 2, the first call passes, the second fails, and the entry is marked spent at -1,
// counting further down and never firing again.
int32_t Injected(State& s, const std::string& function) {
    for (Failure& f : s.failures) {
        if (f.function != function) {
            continue;
        }
        if (f.remaining == 0) {
            return f.result;
        }
        if (--f.remaining == 0) {
            f.remaining = -1;  // spent
            return f.result;
        }
    }
    return 0;
}

void Reset() {
    State& s = GetState();
    std::lock_guard lock(s.mutex);
    for (FakeToken& t : s.tokens) {
        t = FakeToken{};
    }
    // This repeats GetState's setup of token 0, so a reset starts like a fresh process.
    s.tokens[0].present = true;
    s.tokens[0].serial = "FAKE000000000001";
    s.calls.clear();
    s.failures.clear();
    s.openConnections.clear();
    s.containers.clear();
    s.files.clear();
    s.pinWindow = 0;
    s.devStateBytes = 8;
    s.overstateLengths = false;
    s.randomCounter = 0;
    s.connects = s.disconnects = s.badHandles = 0;
}

// The slot wraps modulo 8, so slot 9 names token 1.
FakeToken& TokenAt(uint32_t slot) { return GetState().tokens[slot % 8]; }

void FailCall(const std::string& function, int nth, int32_t result) {
    State& s = GetState();
    std::lock_guard lock(s.mutex);
    s.failures.push_back({function, nth, result});
}

void ClearFailures() {
    State& s = GetState();
    std::lock_guard lock(s.mutex);
    s.failures.clear();
}

void SetPinWindow(uint32_t bytes) { GetState().pinWindow = bytes; }

void SetDevStateBytes(uint32_t bytes) {
    State& s = GetState();
    std::lock_guard lock(s.mutex);
    s.devStateBytes = bytes;
}

void SetOverstateLengths(bool on) {
    State& s = GetState();
    std::lock_guard lock(s.mutex);
    s.overstateLengths = on;
}

const std::vector<Call>& Calls() { return GetState().calls; }

std::vector<Call> CallsOf(const std::string& function) {
    std::vector<Call> out;
    for (const Call& c : GetState().calls) {
        if (c.function == function) {
            out.push_back(c);
        }
    }
    return out;
}

std::vector<std::string> CallNames() {
    std::vector<std::string> out;
    for (const Call& c : GetState().calls) {
        out.push_back(c.function);
    }
    return out;
}

void ClearCalls() { GetState().calls.clear(); }

int OpenConnections() { return static_cast<int>(GetState().openConnections.size()); }
int Connects() { return GetState().connects; }
int Disconnects() { return GetState().disconnects; }
int BadHandleUses() { return GetState().badHandles; }

Bytes GeneratedPublicDer(const std::string& container, uint32_t keyType) {
    Bytes der = {0x30, 0x81, 0x89, 0x02, 0x81, 0x81, 0x00};
    // Seeded from the key type and each byte of the container name, so the same name and type
    // always give the same bytes.
    uint32_t x = 2166136261u ^ keyType;
    for (char ch : container) {
        x = (x ^ static_cast<uint8_t>(ch)) * 16777619u;
    }
    for (int i = 0; i < 128; ++i) {
        x = x * 1103515245u + 12345u;
        der.push_back(static_cast<uint8_t>(x >> 16));
    }
    // Index 7 is the first of the 128 generated bytes, and index 134 is the last.
    der[7] |= 0x80;  // a full 1024-bit modulus
    der[7 + 127] |= 0x01;
    der.insert(der.end(), {0x02, 0x03, 0x01, 0x00, 0x01});
    return der;
}

}  // namespace ztfake
