// key generate, key import, key export.
#include <openssl/crypto.h>

#include "commands.h"
#include "errors.h"
#include "key_convert.h"
#include "session.h"

namespace vtool {
namespace {

void Describe(const std::string& keyName, const RsaPublicKeyRecord& key, Output& output) {
    output.Result("key", keyName);
    output.Result("type", KeyKind(keyName));
    output.Result("bits", static_cast<long long>(ModulusBytes(key) * 8));
}

// Key material leaves memory as soon as the token has it.
struct WipedRecord {
    RsaPrivateKeyRecord record;
    ~WipedRecord() { OPENSSL_cleanse(&record, sizeof record); }
};

}  // namespace

int RunKeyGenerate(const Words& words, Output& output) {
    const Args args = Args::Parse(words, PinOptions(kUserPin));
    const std::string keyName = args.One("NAME (a key name such as k.sig)");
    CheckKeyName(keyName);
    const auto token = OpenToken(args, PinUse::kRequired, output);
    output.Progress("generating a " + std::string(KeyKind(keyName)) + " key pair in " + keyName +
                    " on the token...");
    token->GenerateKeyPair(keyName);
    Describe(keyName, token->PublicKey(keyName), output);
    return kExitOk;
}

int RunKeyImport(const Words& words, Output& output) {
    const Args args = Args::Parse(words, Join({{"in", true}}, PinOptions(kUserPin)));
    const std::string keyName = args.One("NAME (a key name such as k.sig)");
    CheckKeyName(keyName);
    WipedRecord key;
    {
        Bytes file = ReadInput(args.Required("in"));
        const PKey pkey = ReadPrivateKey(file);
        OPENSSL_cleanse(file.data(), file.size());
        key.record = PrivateRecordFromKey(pkey.get());
    }
    const auto token = OpenToken(args, PinUse::kRequired, output);
    token->SetKeyPair(keyName, key.record);
    Describe(keyName, token->PublicKey(keyName), output);
    return kExitOk;
}

int RunKeyExport(const Words& words, Output& output) {
    const Args args = Args::Parse(
        words, Join({{"out", true}, {"der", false}, {"rsa", false}, {"hex", false}},
                    PinOptions(kUserPin)));
    const std::string keyName = args.One("NAME (a key name such as k.sig)");
    CheckKeyName(keyName);
    const bool der = args.Has("der");
    const DataTarget target(args, der ? DataTarget::kBinary : DataTarget::kText, output);
    const auto token = OpenToken(args, PinUse::kIfGiven, output);
    const PKey key = KeyFromPublicRecord(token->PublicKey(keyName));
    target.Emit(EncodePublicKey(key.get(), der ? KeyEncoding::kDer : KeyEncoding::kPem,
                                args.Has("rsa") ? KeyStructure::kPkcs1
                                                : KeyStructure::kSubjectPublicKeyInfo),
                output);
    return kExitOk;
}

}  // namespace vtool
