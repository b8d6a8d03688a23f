// key generate, key import, key export, key delete.
#include <openssl/crypto.h>

#include <cstdlib>
#include <optional>

#include "certificate.h"
#include "commands.h"
#include "confirm.h"
#include "errors.h"
#include "key_convert.h"
#include "key_file.h"
#include "key_view.h"
#include "session.h"
#include "ssh_key.h"
#include "store.h"

namespace vtool {
namespace {

// Key material leaves memory as soon as the token has it.
struct WipedRecord {
    // The record is held by value, so the destructor's OPENSSL_cleanse over sizeof record
    // overwrites the struct's own bytes when the wrapper leaves scope. That happens on a normal
    // return and also when an exception from the token unwinds past it.
    RsaPrivateKeyRecord record;
    ~WipedRecord() { OPENSSL_cleanse(&record, sizeof record); }
};

// Looks up the public key under keyName and turns any ToolError into an empty result. Callers can
// then ask whether a key is there without the command failing. Exceptions of other types still
// propagate.
std::optional<RsaPublicKeyRecord> ExistingKey(Token& token, const std::string& keyName) {
    try {
        return token.PublicKey(keyName);
    } catch (const ToolError&) {
        return std::nullopt;  // no key, or no container: the next call says which
    }
}

// Prompts only when a key already sits under keyName, and names its summary in the prompt; with no
// key it returns at once. It must run before the token is changed, since the old key's summary can
// only be read while that key is still there.
void ConfirmReplacing(Token& token, const std::string& keyName, const Args& args) {
    if (const auto old = ExistingKey(token, keyName)) {
        Confirm(args, "replace the key " + keyName + " (" + KeySummary(*old) +
                          "), which is then lost for good");
    }
}

// Reads the passphrase through the same PIN-reading path as the PINs and returns a copy of its
// text. RunKeyImport hands it to ReadKeyFile as a callback, so the key-file reader decides whether
// and when to ask.
std::string Passphrase(const Args& args) {
    const Secret secret = ReadPin(args, kPassphrase);
    return secret.text();
}

// These are the five output shapes of key export: SubjectPublicKeyInfo in PEM or DER, PKCS #1
// RSAPublicKey in PEM or DER, and an OpenSSH line.
enum class ExportFormat { kPem, kDer, kRsaPem, kRsaDer, kSsh };

// Maps --format and --rsa to one format. Without --format, --der picks der and otherwise pem; an
// explicit --format wins over --der. Example: --der --rsa gives kRsaDer, while --format ssh --rsa
// and an unknown format such as jwk both reach Usage.
ExportFormat FormatOf(const Args& args) {
    const std::string format = args.Value("format").value_or(args.Has("der") ? "der" : "pem");
    const bool rsa = args.Has("rsa");
    if (format == "pem") {
        return rsa ? ExportFormat::kRsaPem : ExportFormat::kPem;
    }
    if (format == "der") {
        return rsa ? ExportFormat::kRsaDer : ExportFormat::kDer;
    }
    if (format == "ssh" && !rsa) {
        return ExportFormat::kSsh;
    }
    // No return statement follows, so every path that gets here relies on Usage not returning.
    Usage("--format is pem, der or ssh (--rsa goes with pem and der only)");
}

}  // namespace

// Checks the name and size before touching the token, then sets the size for the library and opens
// the token with the user PIN. It confirms any replacement, generates the pair, and reads the new
// public key back to check its size.
int RunKeyGenerate(const Words& words, Output& output) {
    const Args args =
        Args::Parse(words, Join({{"bits", true}, {"force", false}}, PinOptions(kUserPin)));
    const std::string keyName = args.One("NAME (a key name such as k.sig)");
    CheckKeyName(keyName);
    // The size stays a string because it is written to the environment as is and later compared
    // with the decimal bit count of the new key.
    const std::string bits = args.Value("bits").value_or("2048");
    if (bits != "1024" && bits != "2048") {
        Usage("--bits is 1024 or 2048");
    }
    // The token library takes the size of the keys it makes from here; it
    // is read at generation, after this.
    setenv("ZTKEY_RSA_BITS", bits.c_str(), 1);
    const auto token = OpenToken(args, PinUse::kRequired, output);
    // Confirmation comes after the token is open and before generation, because generation
    // replaces whatever key is stored under keyName.
    ConfirmReplacing(*token, keyName, args);
    output.Progress("generating a " + bits + "-bit " + KeyKind(keyName) + " key pair in " +
                    keyName + " on the token...");
    token->GenerateKeyPair(keyName);
    const RsaPublicKeyRecord key = token->PublicKey(keyName);
    // Example: a 256-byte modulus gives 2048, which matches "2048". A 128-byte modulus made when
    // 2048 was asked gives "1024" and fails, but by then the new key is already on the token.
    if (std::to_string(ModulusBytes(key) * 8) != bits) {
        Fail("the token made a " + std::to_string(ModulusBytes(key) * 8) + "-bit key, not the " +
             bits + " bits asked for");
    }
    ReportKey(keyName, key, output);
    return kExitOk;
}

// Reads and converts the key file before opening the token. A certificate carried in the file is
// written only after the key pair has been set.
int RunKeyImport(const Words& words, Output& output) {
    const Args args =
        Args::Parse(words, Join(Join({{"in", true}, {"force", false}}, PinOptions(kUserPin)),
                                PinOptions(kPassphrase)));
    const std::string keyName = args.One("NAME (a key name such as k.sig)");
    CheckKeyName(keyName);
    // Declared outside the block so the private record lives until SetKeyPair. Its destructor
    // wipes it whether the function returns or throws.
    WipedRecord key;
    Bytes certificate;
    {
        // The raw file bytes are wiped inside this block, right after parsing, so they do not stay
        // in memory while the token is opened.
        Bytes file = ReadInput(args.Required("in"));
        const KeyFile read = ReadKeyFile(file, [&] { return Passphrase(args); });
        OPENSSL_cleanse(file.data(), file.size());
        key.record = PrivateRecordFromKey(read.key.get());
        certificate = read.certificate;
    }
    const auto token = OpenToken(args, PinUse::kRequired, output);
    ConfirmReplacing(*token, keyName, args);
    // The store is opened only when the file brought a certificate. Whether it holds a value also
    // decides, at the end, whether a certificate is written.
    std::optional<Store> store;
    if (!certificate.empty()) {
        store.emplace(token->Slot(), output);
        // Both confirmations, for the key and for an existing certificate, are asked before
        // SetKeyPair, so every question comes before any change to the token.
        if (store->HasContainer(PlaceOf(keyName).container) &&
            store->Certificate(PlaceOf(keyName))) {
            Confirm(args, "replace the certificate of " + keyName);
        }
    }
    token->SetKeyPair(keyName, key.record);
    ReportKey(keyName, token->PublicKey(keyName), output);
    if (store) {
        // Written after the key, so a key that fails to import leaves no new certificate behind.
        // When ReadCertificateInfo cannot parse it, the result says "stored" instead of a subject.
        store->WriteCertificate(PlaceOf(keyName), certificate);
        const auto info = ReadCertificateInfo(certificate);
        output.Result("certificate", info ? info->subject : "stored");
    }
    return kExitOk;
}

int RunKeyExport(const Words& words, Output& output) {
    const Args args = Args::Parse(
        words,
        Join({{"out", true}, {"format", true}, {"der", false}, {"rsa", false}, {"hex", false}},
             PinOptions(kUserPin)));
    const std::string keyName = args.One("NAME (a key name such as k.sig)");
    CheckKeyName(keyName);
    const ExportFormat format = FormatOf(args);
    // DataTarget receives kBinary only for the two DER formats. PEM and the ssh line are treated
    // as text.
    const bool binary = format == ExportFormat::kDer || format == ExportFormat::kRsaDer;
    const DataTarget target(args, binary ? DataTarget::kBinary : DataTarget::kText, output);
    const auto token = OpenToken(args, PinUse::kIfGiven, output);
    const PKey key = KeyFromPublicRecord(token->PublicKey(keyName));
    // The ssh case returns early because EncodePublicKey below is asked only for PEM or DER.
    if (format == ExportFormat::kSsh) {
        target.Emit(ToBytes(OpenSshLine(key.get(), keyName) + "\n"), output);
        return kExitOk;
    }
    const bool rsa = format == ExportFormat::kRsaPem || format == ExportFormat::kRsaDer;
    // --rsa selects PKCS #1 RSAPublicKey and otherwise SubjectPublicKeyInfo; binary selects DER
    // over PEM. Example: --format der --rsa encodes with kDer and kPkcs1.
    target.Emit(EncodePublicKey(key.get(), binary ? KeyEncoding::kDer : KeyEncoding::kPem,
                                rsa ? KeyStructure::kPkcs1 : KeyStructure::kSubjectPublicKeyInfo),
                output);
    return kExitOk;
}

// Goes through Store rather than Token: the key is found and deleted by its container place. A
// missing key fails before any prompt.
int RunKeyDelete(const Words& words, Output& output) {
    const Args args = Args::Parse(words, Join({{"force", false}}, PinOptions(kUserPin)));
    const std::string keyName = args.One("NAME (a key name such as k.sig)");
    CheckKeyName(keyName);
    const auto token = OpenToken(args, PinUse::kRequired, output);
    Store store(token->Slot(), output);
    const KeyPlace place = PlaceOf(keyName);
    const auto der = store.PublicKey(place);
    if (!der) {
        Fail("the token holds no key " + keyName);
    }
    Confirm(args, "delete the key " + keyName + " (" + KeySummary(*der) + ") for good");
    // Only the key pair is deleted. The certificate at the same place is checked afterwards and,
    // if present, reported as still there.
    store.DeleteKey(place);
    output.fields().Set("key", keyName);
    output.fields().SetBool("deleted", true);
    output.Line("key " + keyName + " deleted");
    if (store.Certificate(place)) {
        output.Line("(its certificate stays: 'vesk-tool cert delete " + keyName + "' removes it)");
    }
    return kExitOk;
}

}  // namespace vtool
