// Shared pieces of the end-to-end suite: a formatted scratch token and a
// handle, commands run beside the test (pkcs11-tool, the probe process).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "token_profile.h"
#include "vesk.h"

using Bytes = std::vector<uint8_t>;

constexpr char kFormatSoPin[] = "482916";
constexpr char kFormatUserPin[] = "7395";

// Each test starts from VESK_Format and holds a handle.
class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    int32_t Verify(const std::string& pin) {
        return VESK_VerifyPin(handle_, 0, pin.data(), static_cast<uint32_t>(pin.size()));
    }
    int32_t Write(const char* file, const Bytes& data) {
        return VESK_WriteData(handle_, file, data.data(), static_cast<uint32_t>(data.size()));
    }
    Bytes Read(const char* file, uint32_t capacity = 4096);
    // For a test of something else than logins, on a token whose objects
    // are private (the TPM's): the user logged in first.
    void LoginIfObjectsNeedIt() {
        if (!Token().objectsWithoutLogin) {
            ASSERT_EQ(Verify(kFormatUserPin), 0);
        }
    }

    VESK_HANDLE handle_ = nullptr;
};

// Runs a shell command with the test's environment; its standard output,
// and its exit status through `status`.
std::string RunCommand(const std::string& command, int* status);
// pkcs11-tool with the module and token in use.
std::string Pkcs11Tool();
// pkcs11-tool --list-objects on the formatted token, logged in as the user.
std::string ListObjects(const std::string& userPin = kFormatUserPin);
// Whether one object in a pkcs11-tool listing shows every one of `parts`.
bool HasObject(const std::string& listing, const std::vector<std::string>& parts);
// The probe process (probe.cpp); with `loginPin`, it verifies that PIN
// before its command.
std::string Probe(const std::string& arguments, int* status, const std::string& loginPin = "");
// DER RSAPublicKey of a key record (numbers right-aligned in 256-byte fields).
Bytes PublicDerOf(const RsaPublicKeyRecord& r);
