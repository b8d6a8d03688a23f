// cert set / get / delete for the certificate beside any container's key,
// and cert request / selfsign, signed by a token key.
#include <cstdlib>

#include "certificate.h"
#include "commands.h"
#include "confirm.h"
#include "errors.h"
#include "key_convert.h"
#include "session.h"
#include "store.h"

namespace vtool {
namespace {

// Reads the single positional key name and checks it with CheckKeyName before any token is opened.
std::string KeyNameOf(const Args& args) {
    const std::string keyName = args.One("NAME (a key name such as k.sig)");
    CheckKeyName(keyName);
    return keyName;
}

// Certificates of the key's own container: the library's own calls reach
// only those of the index's containers ("0" for reading).
std::unique_ptr<Store> StoreFor(const Token& token, const std::string& keyName,
                                const Output& output) {
    // Refuses a key whose container, taken from the key name by PlaceOf, is not on the token.
    // Later certificate calls therefore always name an existing container.
    auto store = std::make_unique<Store>(token.Slot(), output);
    const std::string container = PlaceOf(keyName).container;
    if (!store->HasContainer(container)) {
        Fail("the token has no container '" + container + "' ('list' shows those it has)");
    }
    return store;
}

// --days defaults to 365, and strtol must consume the whole text. For example, "30d" and the empty
// string are refused, as are the out-of-range "0" and "36501".
int Days(const Args& args) {
    const std::string text = args.Value("days").value_or("365");
    char* end = nullptr;
    const long days = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || days < 1 || days > 36500) {
        Usage("--days is a number of days from 1 to 36500");
    }
    return static_cast<int>(days);
}

}  // namespace

// The certificate file is read and converted before the token is opened, so a bad file fails
// first. Then come the key-presence check, the key-match check, the replace confirmation and the
// write, in that order.
int RunCertSet(const Words& words, Output& output) {
    const Args args =
        Args::Parse(words, Join({{"in", true}, {"force", false}}, PinOptions(kUserPin)));
    const std::string keyName = KeyNameOf(args);
    const Bytes der = CertificateDer(ReadInput(args.Required("in")));
    const auto token = OpenToken(args, PinUse::kIfGiven, output);
    const auto store = StoreFor(*token, keyName, output);
    const KeyPlace place = PlaceOf(keyName);
    const auto key = store->PublicKey(place);
    // --force overrides both refusals below: no key in the place, and a certificate for a
    // different key.
    if (!key && !args.Has("force")) {
        Fail("the token holds no key " + keyName +
             " for this certificate to go with; add "
             "--force to store it anyway");
    }
    if (key && !CertificateMatchesKey(der, ReadPublicKey(*key).get()) && !args.Has("force")) {
        Fail("the certificate is for another key than " + keyName +
             "; add --force to store "
             "it anyway");
    }
    // Replacing an existing certificate goes through Confirm; an empty place is written without
    // asking.
    if (store->Certificate(place)) {
        Confirm(args, "replace the certificate of " + keyName);
    }
    store->WriteCertificate(place, der);
    output.fields().Set("key", keyName);
    output.fields().Set("bytes", static_cast<long long>(der.size()));
    output.Line("certificate stored for " + keyName + " (" + std::to_string(der.size()) +
                " bytes)");
    return kExitOk;
}

int RunCertGet(const Words& words, Output& output) {
    const Args args = Args::Parse(
        words, Join({{"out", true}, {"der", false}, {"hex", false}}, PinOptions(kUserPin)));
    const std::string keyName = KeyNameOf(args);
    const bool der = args.Has("der");
    // The output is PEM text unless --der asks for the stored bytes. The target is set up from the
    // options before the token is opened.
    const DataTarget target(args, der ? DataTarget::kBinary : DataTarget::kText, output);
    const auto token = OpenToken(args, PinUse::kIfGiven, output);
    const auto stored = StoreFor(*token, keyName, output)->Certificate(PlaceOf(keyName));
    if (!stored) {
        Fail("the token holds no certificate for " + keyName);
    }
    output.fields().Set("key", keyName);
    // CertificatePem fails when the stored bytes are not X.509; --der avoids that conversion.
    target.Emit(der ? *stored : CertificatePem(*stored), output);
    return kExitOk;
}

int RunCertDelete(const Words& words, Output& output) {
    const Args args = Args::Parse(words, Join({{"force", false}}, PinOptions(kUserPin)));
    const std::string keyName = KeyNameOf(args);
    // Deleting requires the PIN, while set and get use it only when given.
    const auto token = OpenToken(args, PinUse::kRequired, output);
    const auto store = StoreFor(*token, keyName, output);
    const KeyPlace place = PlaceOf(keyName);
    const auto stored = store->Certificate(place);
    if (!stored) {
        Fail("the token holds no certificate for " + keyName);
    }
    // When the stored bytes parse, their subject is shown in the confirmation prompt.
    const auto info = ReadCertificateInfo(*stored);
    Confirm(args, "delete the certificate of " + keyName +
                      (info ? " (" + info->subject + ")" : std::string()));
    store->DeleteCertificate(place);
    output.fields().Set("key", keyName);
    output.fields().SetBool("deleted", true);
    output.Line("certificate of " + keyName + " deleted");
    return kExitOk;
}

// The request is signed by the token key, so the PIN is required. --subject becomes a DER Name
// before the token is opened, so a malformed subject fails first.
int RunCertRequest(const Words& words, Output& output) {
    const Args args = Args::Parse(
        words, Join({{"subject", true}, {"out", true}, {"der", false}}, PinOptions(kUserPin)));
    const std::string keyName = KeyNameOf(args);
    const Bytes name = NameFromText(args.Required("subject"));
    const bool der = args.Has("der");
    const DataTarget target(args, der ? DataTarget::kBinary : DataTarget::kText, output);
    const auto token = OpenToken(args, PinUse::kRequired, output);
    const Bytes request = MakeCertificateRequest(*token, keyName, name);
    output.fields().Set("key", keyName);
    target.Emit(der ? request : CertificateRequestPem(request), output);
    return kExitOk;
}

int RunCertSelfsign(const Words& words, Output& output) {
    const Args args =
        Args::Parse(words, Join({{"subject", true}, {"days", true}, {"out", true}, {"der", false}},
                                PinOptions(kUserPin)));
    const std::string keyName = KeyNameOf(args);
    const Bytes name = NameFromText(args.Required("subject"));
    const int days = Days(args);
    const bool der = args.Has("der");
    const DataTarget target(args, der ? DataTarget::kBinary : DataTarget::kText, output);
    const auto token = OpenToken(args, PinUse::kRequired, output);
    const Bytes cert = MakeSelfSignedCertificate(*token, keyName, name, days);
    // MakeSelfSignedCertificate only parses its result; this line checks the signature under the
    // token's public key.
    if (!CertificateSignedBy(cert, token->PublicKey(keyName))) {
        Fail("the certificate made does not verify under the token key");
    }
    output.fields().Set("key", keyName);
    target.Emit(der ? cert : CertificatePem(cert), output);
    return kExitOk;
}

}  // namespace vtool
