/*
 * Shared fixture and helpers for the end-to-end tests. Each test formats the token and opens a
 * handle in SetUp, and TearDown finalizes that handle. Free helpers run pkcs11-tool and the probe
 * process through a shell, find objects in a pkcs11-tool listing, and encode a key record's public
 * key as DER.
 */
#include "e2e_support.h"

#include <sys/wait.h>
#include <cstdio>
#include <cstdlib>

#include "test_token.h"

namespace {
auto* const g_token = ::testing::AddGlobalTestEnvironment(new TestTokenEnvironment);
}

void EndToEnd::SetUp() {
    // The token is formatted before VESK_Initialize, so the handle opens on a freshly formatted
    // token.
    ASSERT_EQ(VESK_Format(), 0);
    ASSERT_EQ(VESK_Initialize(&handle_), 0);
}

void EndToEnd::TearDown() {
    if (handle_ != nullptr) {  // none when a test was skipped before its set-up
        EXPECT_EQ(VESK_Finalize(handle_), 0);
    }
}

Bytes EndToEnd::Read(const char* file, uint32_t capacity) {
    Bytes out(capacity);
    uint32_t n = capacity;
    // `n` goes in as the buffer's capacity and comes back as the byte count read, which the resize
    // then trims to.
    EXPECT_EQ(VESK_ReadData(handle_, file, out.data(), &n), 0) << file;
    out.resize(n);
    return out;
}

std::string RunCommand(const std::string& command, int* status) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        *status = -1;
        return out;
    }
    char buf[4096];
    size_t n = 0;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) {
        out.append(buf, n);
    }
    const int raw = pclose(pipe);
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

std::string Pkcs11Tool() {
    // A format keeps the token's label: the one the token was made with.
    const char* label = std::getenv("VESK_TEST_TOKEN_LABEL");
    return "pkcs11-tool --module '" + ModuleInUse() + "' --token-label '" +
           (label != nullptr ? label : "vesk token") + "'";
}

std::string ListObjects(const std::string& userPin) {
    int status = 0;
    const std::string out =
        RunCommand(Pkcs11Tool() + " --login --pin " + userPin + " --list-objects 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    return out;
}

std::string Probe(const std::string& arguments, int* status, const std::string& loginPin) {
    // With a PIN, the command gets a shell environment assignment prefixed, so only the probe
    // process sees VESK_PROBE_PIN.
    const std::string pin = loginPin.empty() ? "" : "VESK_PROBE_PIN=" + loginPin + " ";
    return RunCommand(pin + PROBE + " " + arguments, status);
}

bool HasObject(const std::string& listing, const std::vector<std::string>& parts) {
    // Objects start at lines that are not indented.
    size_t start = 0;
    while (start < listing.size()) {
        size_t end = start;
        // An object's block runs on through every following line that starts with a space. For
        // "A\n  x\nB\n", the first block is "A\n  x\n" and the next starts at "B".
        do {
            end = listing.find('\n', end);
            end = end == std::string::npos ? listing.size() : end + 1;
        } while (end < listing.size() && listing[end] == ' ');
        const std::string object = listing.substr(start, end - start);
        bool all = true;
        for (const std::string& part : parts) {
            all = all && object.find(part) != std::string::npos;
        }
        if (all) {
            return true;
        }
        start = end;
    }
    return false;
}

// DER RSAPublicKey of a record (numbers right-aligned in 256-byte fields).
Bytes PublicDerOf(const RsaPublicKeyRecord& r) {
    auto integer = [](const unsigned char* field, size_t size) {
        size_t i = 0;
        while (i < size && field[i] == 0) {
            ++i;
        }
        Bytes v(field + i, field + size);
        // A leading 0x00 keeps the INTEGER positive when the top bit is set, and stands for zero
        // when the field is all zeros.
        if (v.empty() || (v[0] & 0x80)) {
            v.insert(v.begin(), 0);
        }
        Bytes out = {0x02};
        // The length uses short form below 128, 0x81 plus one byte below 256, and 0x82 plus two
        // bytes otherwise. A 256-byte modulus with its top bit set becomes 257 bytes, encoded as
        // 02 82 01 01.
        if (v.size() >= 128) {
            out.push_back(v.size() >= 256 ? 0x82 : 0x81);
            if (v.size() >= 256) {
                out.push_back(static_cast<uint8_t>(v.size() >> 8));
            }
        }
        out.push_back(static_cast<uint8_t>(v.size()));
        out.insert(out.end(), v.begin(), v.end());
        return out;
    };
    Bytes body = integer(r.modulus, 256);
    const Bytes e = integer(r.publicExponent, 256);
    body.insert(body.end(), e.begin(), e.end());
    // The outer SEQUENCE always uses the long form, widened to 0x82 once the body reaches 256
    // bytes, as it does for a 256-byte modulus.
    Bytes out = {0x30, 0x81};
    if (body.size() >= 256) {
        out[1] = 0x82;
        out.push_back(static_cast<uint8_t>(body.size() >> 8));
    }
    out.push_back(static_cast<uint8_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}
