// The token as the tool uses it: one handle from VESK_Initialize for the
// life of a command, and one method per export, each turning a failure
// into a ToolError with plain words and the right exit code.
#pragma once

#include <cstdint>
#include <string>

#include "bytes.h"
#include "library_codes.h"
#include "output.h"
#include "vesk.h"

namespace vtool {

class Token {
public:
    explicit Token(const Output& output);
    ~Token();
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;

    // The slot is the handle's first field, a 32-bit index.
    uint32_t Slot() const;
    std::string Serial();

    void VerifyPin(const std::string& pin);
    void ChangePin(const std::string& oldPin, const std::string& newPin);
    void UnblockPin(const std::string& soPin, const std::string& newPin);

    void GenerateKeyPair(const std::string& keyName);
    void SetKeyPair(const std::string& keyName, const RsaPrivateKeyRecord& record);
    RsaPublicKeyRecord PublicKey(const std::string& keyName);
    Bytes Sign(const std::string& keyName, const Bytes& input);
    Bytes Encrypt(const std::string& keyName, const Bytes& input);
    Bytes Decrypt(const std::string& keyName, const Bytes& input);

    Bytes Random(uint32_t count);
    void WriteData(const std::string& fileName, const Bytes& data);
    Bytes ReadData(const std::string& fileName);
    void SetCert(const std::string& keyName, const Bytes& certificate);
    Bytes GetCert(const std::string& keyName);

    // VESK_Format makes its own handle; no Token is needed for it.
    static void Format(const Output& output);

private:
    void Check(int32_t code, Export which, const std::string& call) const;
    VESK_HANDLE handle_ = nullptr;
    const Output& output_;
};

// The software route of VESK_Verify: the 128 bytes the library computes
// from a public key record, without a token.
Bytes SoftVerify(const RsaPublicKeyRecord& key, const Bytes& signature, const Output& output);

}  // namespace vtool
