// Control and inspection of the in-memory token library used by tests.
// The fake models up to 8 tokens (device state, serial, containers with two
// key slots and two certificate slots, the three data files, both PINs and
// their login state), logs every ZT_ call with copies of the bytes it was
// given, lets a test make any call fail, and tracks connections so that a
// test can check that every connect met exactly one disconnect.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ztfake {

using Bytes = std::vector<uint8_t>;

// One ZT_ call. `num` holds the scalar arguments in order (handles,
// lengths, capacities read from length cells, ids, modes, types); `data`
// the bytes behind the pointer arguments in order; `text` a name argument.
struct Call {
    std::string function;
    std::vector<int64_t> num;
    std::vector<Bytes> data;
    std::string text;
    int32_t result = 0;
};

struct Key {
    Bytes publicDer;
    Bytes privateDer;
};

struct Container {
    std::map<uint32_t, Key> keys;            // by key type 1 or 2
    std::map<uint32_t, Bytes> certificates;  // by key type 1 or 2
};

constexpr int kMaxWrongUserPins = 10;

struct FakeToken {
    bool present = false;
    std::string serial;
    std::string label;
    std::string soPin = "482916";
    std::string userPin = "7395";
    bool userLoggedIn = false;
    bool soLoggedIn = false;
    // Wrong user PINs in a row; at kMaxWrongUserPins the user PIN is locked
    // until an unlock or a format.
    int wrongUserPins = 0;
    std::map<std::string, Container> containers;
    std::map<uint32_t, Bytes> files;  // by file id 1 to 3
};

// Back to factory state: one token in slot 0 (serial "FAKE000000000001",
// SO PIN "482916", user PIN "7395", nothing stored), empty log, no failures.
void Reset();

FakeToken& TokenAt(uint32_t slot);

// Makes calls of `function` fail with `result`: only the nth call counted
// from now (1-based), or every call when nth is 0.
void FailCall(const std::string& function, int nth = 0, int32_t result = 1);
void ClearFailures();

// ZT_GetDevState writes (and reports) at most this many state bytes; 8
// after Reset. A test sets fewer to model a token library that leaves the
// rest of the caller's buffer as it was.
void SetDevStateBytes(uint32_t bytes);

// Calls that give bytes out through a buffer and a length cell (public key,
// certificate, file, serial, RSA results) normally refuse a buffer that is
// too small. With this set they succeed instead, filling the buffer and
// reporting the whole length, more than the buffer holds, as a faulty token
// library might. Off after Reset.
void SetOverstateLengths(bool on);

// ZT_VerifyPin records this many bytes from behind the PIN pointer (at
// least the PIN length); a test of a 64-byte PIN buffer sets 64.
void SetPinWindow(uint32_t bytes);

const std::vector<Call>& Calls();
std::vector<Call> CallsOf(const std::string& function);
std::vector<std::string> CallNames();
void ClearCalls();

int OpenConnections();
int Connects();     // successful connects
int Disconnects();  // successful disconnects
// Calls that named a closed or unknown connection, container or file.
int BadHandleUses();

// The public DER that ZT_GenRSAKey stores: a 1024-bit RSAPublicKey whose
// modulus is derived from the container name, exponent 65537.
Bytes GeneratedPublicDer(const std::string& container, uint32_t keyType);

}  // namespace ztfake
