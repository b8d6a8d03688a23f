// sign on the token; verify in software, without a token.
#include "commands.h"
#include "errors.h"
#include "key_convert.h"
#include "rsa_ops.h"
#include "session.h"

namespace vtool {
namespace {

// Returns no digest for --raw, and otherwise the parsed --digest value or sha256. Giving both
// options stops with a usage message; ParseDigest decides which names it accepts.
std::optional<Digest> DigestChoice(const Args& args) {
    if (args.Has("raw") && args.Has("digest")) {
        Usage("--digest and --raw exclude each other");
    }
    if (args.Has("raw")) {
        return std::nullopt;
    }
    return ParseDigest(args.Value("digest").value_or("sha256"));
}

}  // namespace

// The digest choice and the output target are settled before the input is read or the token
// opened, so option errors surface first.
int RunSign(const Words& words, Output& output) {
    const Args args = Args::Parse(
        words, Join({{"in", true}, {"out", true}, {"digest", true}, {"raw", false}, {"hex", false}},
                    PinOptions(kUserPin)));
    const std::string keyName = args.One("NAME (a key name such as k.sig)");
    CheckKeyName(keyName);
    const std::optional<Digest> digest = DigestChoice(args);
    const DataTarget target(args, DataTarget::kBinary, output);
    const Bytes input = ReadInput(args.Required("in"));
    const auto token = OpenToken(args, PinUse::kRequired, output);
    output.fields().Set("key", keyName);
    // Raw mode signs the input bytes as given. It records only the mode, with no digest or padding
    // fields.
    if (!digest) {
        output.fields().Set("mode", "raw");
        target.Emit(SignRaw(*token, keyName, input), output);
        return kExitOk;
    }
    const Signed result = SignMessage(*token, keyName, *digest, input);
    output.fields().Set("digest", DigestName(*digest));
    // paddedByTool tells whether the tool built the padded block itself or left the padding to the
    // token.
    output.fields().Set("padding", result.paddedByTool ? "tool" : "token");
    target.Emit(result.signature, output);
    return kExitOk;
}

// Needs no token: the key comes from a file and is turned into a public key record for the
// software check.
int RunVerify(const Words& words, Output& output) {
    const Args args = Args::Parse(
        words, {{"pubkey", true}, {"in", true}, {"sig", true}, {"digest", true}, {"raw", false}});
    args.NoPositional();
    const std::optional<Digest> digest = DigestChoice(args);
    const PKey pkey = ReadPublicKey(ReadInput(args.Required("pubkey")));
    const RsaPublicKeyRecord key = PublicRecordFromKey(pkey.get());
    const Bytes data = ReadInput(args.Required("in"));
    const Bytes signature = ReadInput(args.Required("sig"));
    // With --raw the data is the whole block the signature must recover to.
    const Bytes expected = digest ? ExpectedBlock(key, *digest, data) : data;
    // VerifySignature receives the expected block, not the data. checkedWholeBlockByLibrary
    // chooses which checker is named in the output.
    const Verified verified = VerifySignature(key, expected, signature, output);
    output.fields().Set("checked_by",
                        verified.checkedWholeBlockByLibrary ? "library" : "library+openssl");
    output.Result("signature", "good");
    return kExitOk;
}

}  // namespace vtool
