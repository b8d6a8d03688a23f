/*
 * Wraps the library's exports around one handle, held from VESK_Initialize to VESK_Finalize. Every
 * wrapper hands its return code to Check, which logs it and returns on VESK_OK. Otherwise PIN
 * verify and change failures become kExitWrongPin, with advice from the token's PIN state. Every
 * other failure takes its exit code and words from Describe. Outputs go into fixed buffers trimmed
 * to the length the library returns, and only GetCert retries with a larger one. Format and
 * SoftVerify run without a Token.
 */
#include "token.h"

#include <algorithm>
#include <cstring>

#include "errors.h"
#include "library_codes.h"
#include "pin_state.h"
#include "store.h"

namespace vtool {
namespace {

// Large enough for any block of a 2048-bit key and for the token's files.
constexpr uint32_t kBlockCapacity = 512;
// ReadData has no retry, so a file longer than this fails through Check.
constexpr uint32_t kFileCapacity = 65536;
// GetCert's first try; its retry may grow to 16 times this, 256 KiB.
constexpr uint32_t kCertCapacity = 16384;

void Report(const Output& output, const std::string& call, int32_t code) {
    output.Verbose(call + " -> " + std::to_string(code));
}

// Never returns. The exit code and words come from the table that Describe keeps for each export.
[[noreturn]] void Raise(Export which, int32_t code) {
    const CodeMeaning meaning = Describe(which, code);
    throw ToolError(meaning.exit, meaning.words, code);
}

// Checks run in order: a locked user PIN, then the bridge's own count, then the token's last-try
// flag, then generic words. Example: limit 3 and 2 wrong gives "1 tries left". A count past the
// limit is clamped to 0 tries.
std::string PinAdvice(uint32_t slot) {
    const std::optional<PinState> state = ReadPinState(slot);
    const char* unblock = "'vesk-tool pin unblock' sets a new one with the SO PIN";
    if (state && state->userLocked) {
        return std::string("locked after too many wrong tries: ") + unblock;
    }
    if (state && state->bridgeWrong) {
        return "wrong; " +
               std::to_string(state->limit - std::min(*state->bridgeWrong, state->limit)) +
               " tries left before it locks, then " + unblock;
    }
    if (state && state->userFinalTry) {
        return "wrong; one try left before the token locks it";
    }
    return std::string("wrong, or locked by the token's own counter: ") + unblock +
           " where the token locks the user PIN alone; a TPM token refuses every PIN, the SO "
           "PIN too, for a while after 3 failures: wait for its recovery time, or have its "
           "owner clear it (tpm2_dictionarylockout --clear-lockout)";
}

// Sizes are narrowed to the 32-bit lengths the exports take.
uint32_t Length(const std::string& text) { return static_cast<uint32_t>(text.size()); }
uint32_t Length(const Bytes& bytes) { return static_cast<uint32_t>(bytes.size()); }

}  // namespace

Token::Token(const Output& output) : output_(output) {
    const int32_t code = VESK_Initialize(&handle_);
    Report(output_, "VESK_Initialize", code);
    if (code != VESK_OK) {
        // WhyNoToken asks the token library, which is separate, for the reason. Because the
        // constructor throws, the destructor does not run for this object.
        handle_ = nullptr;
        // The library says only that it found no token; the token library
        // can tell why.
        throw ToolError(kExitNoToken, WhyNoToken(output_), code);
    }
}

Token::~Token() { VESK_Finalize(handle_); }

void Token::Check(int32_t code, Export which, const std::string& call) const {
    Report(output_, call, code);
    if (code == VESK_OK) {
        return;
    }
    // Only these two exports get PIN advice. UnblockPin failures go through Describe like the
    // rest.
    if (which == Export::kVerifyPin || which == Export::kChangePin) {
        // The library gives one code for a wrong PIN and a locked one; the
        // token library can say which, and who keeps the count.
        throw ToolError(kExitWrongPin, "the token refused the PIN (" + PinAdvice(Slot()) + ")",
                        code);
    }
    Raise(which, code);
}

uint32_t Token::Slot() const {
    uint32_t slot = 0;
    // Reads the first four bytes the handle points to. This depends on the library's handle layout
    // and needs a handle from a successful construction.
    std::memcpy(&slot, handle_, sizeof slot);
    return slot;
}

std::string Token::Serial() {
    // The buffer is zero-filled, so the text ends at the first NUL. The trailing spaces that pad
    // the serial are then dropped, so "ABC1  " becomes "ABC1".
    unsigned char serial[21] = {};
    Check(VESK_GetICSN(handle_, serial), Export::kGetICSN, "VESK_GetICSN");
    std::string text(reinterpret_cast<const char*>(serial));
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

void Token::VerifyPin(const std::string& pin) {
    Check(VESK_VerifyPin(handle_, 0, pin.data(), Length(pin)), Export::kVerifyPin,
          "VESK_VerifyPin");
}

void Token::ChangePin(const std::string& oldPin, const std::string& newPin) {
    Check(VESK_ChangePin(handle_, 0, oldPin.data(), Length(oldPin), newPin.data(), Length(newPin)),
          Export::kChangePin, "VESK_ChangePin");
}

void Token::UnblockPin(const std::string& soPin, const std::string& newPin) {
    Check(VESK_UnblockPin(handle_, soPin.data(), Length(soPin), newPin.data(), Length(newPin)),
          Export::kUnblockPin, "VESK_UnblockPin");
}

void Token::GenerateKeyPair(const std::string& keyName) {
    Check(VESK_GenerateKeyPair(handle_, keyName.c_str()), Export::kGenerateKeyPair,
          "VESK_GenerateKeyPair(" + keyName + ")");
}

void Token::SetKeyPair(const std::string& keyName, const RsaPrivateKeyRecord& record) {
    Check(VESK_SetKeyPair(handle_, keyName.c_str(), 0, &record), Export::kSetKeyPair,
          "VESK_SetKeyPair(" + keyName + ")");
}

RsaPublicKeyRecord Token::PublicKey(const std::string& keyName) {
    RsaPublicKeyRecord record{};
    Check(VESK_GetPublicKey(handle_, keyName.c_str(), 0, &record), Export::kGetPublicKey,
          "VESK_GetPublicKey(" + keyName + ")");
    return record;
}

Bytes Token::Sign(const std::string& keyName, const Bytes& input) {
    // The length cell goes in as the capacity and comes back as the result size. For example, 256
    // returned keeps 256 bytes.
    Bytes output(kBlockCapacity);
    uint32_t length = kBlockCapacity;
    Check(
        VESK_Sign(handle_, keyName.c_str(), 0, input.data(), Length(input), output.data(), &length),
        Export::kKeyOperation,
        "VESK_Sign(" + keyName + ", " + std::to_string(input.size()) + " bytes)");
    // Clamping guards against a reported length larger than the buffer.
    output.resize(std::min(length, kBlockCapacity));
    return output;
}

Bytes Token::Encrypt(const std::string& keyName, const Bytes& input) {
    Bytes output(kBlockCapacity);
    uint32_t length = kBlockCapacity;
    Check(VESK_PublicEncrypt(handle_, keyName.c_str(), 0, nullptr, input.data(), Length(input),
                             output.data(), &length),
          Export::kKeyOperation,
          "VESK_PublicEncrypt(" + keyName + ", " + std::to_string(input.size()) + " bytes)");
    output.resize(std::min(length, kBlockCapacity));
    return output;
}

Bytes Token::Decrypt(const std::string& keyName, const Bytes& input) {
    Bytes output(kBlockCapacity);
    uint32_t length = kBlockCapacity;
    Check(VESK_PrivateDecrypt(handle_, keyName.c_str(), 0, input.data(), Length(input),
                              output.data(), &length),
          Export::kKeyOperation,
          "VESK_PrivateDecrypt(" + keyName + ", " + std::to_string(input.size()) + " bytes)");
    output.resize(std::min(length, kBlockCapacity));
    return output;
}

Bytes Token::Random(uint32_t count) {
    // A count of 0 still calls the library and returns an empty buffer.
    Bytes output(count);
    Check(VESK_GenerateRandomBytes(handle_, output.data(), count), Export::kRandom,
          "VESK_GenerateRandomBytes");
    return output;
}

void Token::WriteData(const std::string& fileName, const Bytes& data) {
    Check(VESK_WriteData(handle_, fileName.c_str(), data.data(), Length(data)), Export::kWriteData,
          "VESK_WriteData(" + fileName + ")");
}

Bytes Token::ReadData(const std::string& fileName) {
    Bytes buffer(kFileCapacity);
    uint32_t length = kFileCapacity;
    Check(VESK_ReadData(handle_, fileName.c_str(), buffer.data(), &length), Export::kReadData,
          "VESK_ReadData(" + fileName + ")");
    buffer.resize(std::min(length, kFileCapacity));
    return buffer;
}

void Token::SetCert(const std::string& keyName, const Bytes& certificate) {
    Check(VESK_SetPublicKeyCert(handle_, keyName.c_str(), certificate.data(), Length(certificate)),
          Export::kSetCert, "VESK_SetPublicKeyCert(" + keyName + ")");
}

Bytes Token::GetCert(const std::string& keyName) {
    Bytes buffer(kCertCapacity);
    uint32_t length = kCertCapacity;
    int32_t code = VESK_GetPublicKeyCert(handle_, keyName.c_str(), buffer.data(), &length);
    // A buffer too small is refused with the size needed in the cell.
    if (code != VESK_OK && length > kCertCapacity && length <= 16 * kCertCapacity) {
        buffer.assign(length, 0);
        code = VESK_GetPublicKeyCert(handle_, keyName.c_str(), buffer.data(), &length);
    }
    Check(code, Export::kGetCert, "VESK_GetPublicKeyCert(" + keyName + ")");
    buffer.resize(std::min<size_t>(length, buffer.size()));
    return buffer;
}

// Static: it has no handle, so it reports through the Output it is given and skips Check's PIN
// branch.
void Token::Format(const Output& output) {
    const int32_t code = VESK_Format();
    Report(output, "VESK_Format", code);
    if (code != VESK_OK) {
        Raise(Export::kFormat, code);
    }
}

Bytes SoftVerify(const RsaPublicKeyRecord& key, const Bytes& signature, const Output& output) {
    Bytes block(kBlockCapacity);
    uint32_t length = kBlockCapacity;
    // The software route needs no token and no handle.
    const int32_t code = VESK_Verify(nullptr, nullptr, 0, &key, signature.data(), Length(signature),
                                     block.data(), &length);
    Report(output, "VESK_Verify(software, " + std::to_string(signature.size()) + " bytes)", code);
    if (code != VESK_OK) {
        Raise(Export::kSoftVerify, code);
    }
    block.resize(std::min(length, kBlockCapacity));
    return block;
}

}  // namespace vtool
