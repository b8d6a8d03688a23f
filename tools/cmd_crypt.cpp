// encrypt with a token's public key; decrypt with its private key.
#include "commands.h"
#include "errors.h"
#include "rsa_ops.h"
#include "session.h"

namespace vtool {

// Encryption uses only the public key, so the PIN is optional. --raw sends the input to EncryptRaw
// and reports mode raw. Otherwise EncryptMessage reports whether the tool or the token applied the
// padding.
int RunEncrypt(const Words& words, Output& output) {
    const Args args = Args::Parse(
        words,
        Join({{"in", true}, {"out", true}, {"raw", false}, {"hex", false}}, PinOptions(kUserPin)));
    const std::string keyName = args.One("NAME (a key name such as k.enc)");
    CheckKeyName(keyName);
    const DataTarget target(args, DataTarget::kBinary, output);
    const Bytes input = ReadInput(args.Required("in"));
    const auto token = OpenToken(args, PinUse::kIfGiven, output);
    output.fields().Set("key", keyName);
    if (args.Has("raw")) {
        output.fields().Set("mode", "raw");
        target.Emit(EncryptRaw(*token, keyName, input), output);
        return kExitOk;
    }
    const Encrypted result = EncryptMessage(*token, keyName, input);
    output.fields().Set("padding", result.paddedByTool ? "tool" : "token");
    target.Emit(result.ciphertext, output);
    return kExitOk;
}

int RunDecrypt(const Words& words, Output& output) {
    const Args args = Args::Parse(
        words,
        Join({{"in", true}, {"out", true}, {"raw", false}, {"hex", false}}, PinOptions(kUserPin)));
    const std::string keyName = args.One("NAME (a key name such as k.enc)");
    CheckKeyName(keyName);
    // --raw is accepted by Parse here, but decrypt refuses it with the reason before any input is
    // read or the token is opened.
    if (args.Has("raw")) {
        Usage(
            "decrypt has no raw mode: the library always has the token remove the "
            "PKCS #1 v1.5 padding");
    }
    const DataTarget target(args, DataTarget::kBinary, output);
    const Bytes input = ReadInput(args.Required("in"));
    // Decryption uses the private key, so the PIN is required.
    const auto token = OpenToken(args, PinUse::kRequired, output);
    output.fields().Set("key", keyName);
    target.Emit(token->Decrypt(keyName, input), output);
    return kExitOk;
}

}  // namespace vtool
