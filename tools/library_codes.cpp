#include "library_codes.h"

#include "errors.h"
#include "vesk.h"

namespace vtool {
namespace {

constexpr const char* kUnreachable = "the token could not be reached";
constexpr const char* kNoContainer =
    "the key container could not be opened (list it with 'vesk-tool index add CONTAINER')";

CodeMeaning Failure(const char* words) { return {kExitFailure, words}; }

CodeMeaning FormatCode(int32_t code) {
    switch (code) {
    case VESK_E_NO_TOKEN: return {kExitNoToken, "no token found"};
    case VESK_E_FAILED: return Failure(kUnreachable);
    case VESK_E_REFUSED:
        return {kExitWrongPin, "the token refused the SO PIN; nothing was changed"};
    case VESK_E_READ_OR_ERASE: return Failure("blanking the token failed");
    case VESK_E_FORMAT_FORMAT: return Failure("formatting the token failed");
    case VESK_E_FORMAT_USER_PIN:
        return Failure("the token refused the new user PIN after formatting");
    case VESK_E_FORMAT_CONTAINER: return Failure("container \"0\" could not be created");
    case VESK_E_FORMAT_INDEX: return Failure("the index file could not be created");
    case VESK_E_FORMAT_INDEX_WRITE: return Failure("the first index record could not be written");
    default: return Failure("the format failed");
    }
}

CodeMeaning KeyCode(Export which, int32_t code) {
    if (code == VESK_E_CONTAINER) {
        return Failure(kNoContainer);
    }
    switch (which) {
    case Export::kGenerateKeyPair: return Failure("the token could not generate the key pair");
    case Export::kSetKeyPair:
        return Failure("the token refused the key (or a field of it did not convert)");
    case Export::kGetPublicKey:
        switch (code) {
        case VESK_E_CONNECT_PUBKEY: return Failure(kUnreachable);
        case VESK_E_PUBKEY_READ: return Failure("the token holds no such key");
        default: return Failure("the token's public key did not convert");
        }
    default:
        return code == VESK_E_REFUSED ? Failure(
                                            "the token refused the operation (no such key, PIN not "
                                            "verified, or input of the wrong size)")
                                      : Failure(kUnreachable);
    }
}

CodeMeaning StorageCode(Export which, int32_t code) {
    switch (which) {
    case Export::kReadData:
        return code == VESK_E_REFUSED ? Failure("the file does not exist on the token")
                                      : Failure("the file could not be read");
    case Export::kWriteData: return Failure("the file could not be written");
    case Export::kSetCert:
        switch (code) {
        case VESK_E_CONTAINER:
            return Failure(
                "the key's container is not listed in the index (list it with "
                "'vesk-tool index add CONTAINER')");
        case VESK_E_REFUSED: return Failure("the index file could not be opened");
        case VESK_E_READ_OR_ERASE: return Failure("the index could not be read");
        default: return Failure("the certificate could not be written");
        }
    default:
        return code == VESK_E_CONTAINER
                   ? Failure("container \"0\" could not be opened")
                   : Failure("no such certificate is stored, or it could not be read");
    }
}

}  // namespace

CodeMeaning Describe(Export which, int32_t code) {
    switch (which) {
    case Export::kInitialize: return {kExitNoToken, "no token found"};
    case Export::kFormat: return FormatCode(code);
    case Export::kGetICSN:
        return code == VESK_E_REFUSED ? Failure("the token did not give its serial number")
                                      : Failure(kUnreachable);
    case Export::kSoftVerify:
        return code == VESK_E_REFUSED
                   ? CodeMeaning{kExitBadSignature,
                                 "bad signature: not a valid block for this key (wrong "
                                 "length, or not below the modulus)"}
                   : Failure("the public key did not convert");
    // The library gives one code for every refused PIN: a wrong PIN and a
    // PIN the token has locked cannot be told apart from here.
    case Export::kVerifyPin:
    case Export::kChangePin:
        return {kExitWrongPin,
                "the token refused the PIN (wrong, or locked after too many "
                "wrong tries: 'vesk-tool pin unblock' resets it)"};
    case Export::kUnblockPin: return {kExitWrongPin, "the token refused the SO PIN"};
    case Export::kRandom:
        return code == VESK_E_REFUSED ? Failure("the token refused to generate random bytes")
                                      : Failure(kUnreachable);
    case Export::kWriteData:
    case Export::kReadData:
    case Export::kSetCert:
    case Export::kGetCert: return StorageCode(which, code);
    default: return KeyCode(which, code);
    }
}

}  // namespace vtool
