// Plain words for the library's return codes, which mean different things
// for different exports, and the exit code each one leads to.
#pragma once

#include <cstdint>
#include <string>

namespace vtool {

enum class Export {
    kInitialize,
    kFormat,
    kGetICSN,
    kGenerateKeyPair,
    kSetKeyPair,
    kGetPublicKey,
    kKeyOperation,  // VESK_Sign, VESK_PrivateDecrypt, VESK_PublicEncrypt
    kSoftVerify,    // VESK_Verify without a key name
    kVerifyPin,
    kChangePin,
    kUnblockPin,
    kRandom,
    kWriteData,
    kReadData,
    kSetCert,
    kGetCert,
};

struct CodeMeaning {
    int exit;
    std::string words;
};

CodeMeaning Describe(Export which, int32_t code);

}  // namespace vtool
