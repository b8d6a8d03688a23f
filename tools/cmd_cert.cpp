// cert set / cert get: certificates stored beside the token's keys.
#include "certificate.h"
#include "commands.h"
#include "errors.h"
#include "session.h"

namespace vtool {

int RunCertSet(const Words& words, Output& output) {
    const Args args = Args::Parse(words, Join({{"in", true}}, PinOptions(kUserPin)));
    const std::string keyName = args.One("NAME (a key name such as k.sig)");
    CheckKeyName(keyName);
    const Bytes der = CertificateDer(ReadInput(args.Required("in")));
    const auto token = OpenToken(args, PinUse::kIfGiven, output);
    token->SetCert(keyName, der);
    output.fields().Set("key", keyName);
    output.fields().Set("bytes", static_cast<long long>(der.size()));
    output.Line("certificate stored for " + keyName + " (" + std::to_string(der.size()) +
                " bytes)");
    return kExitOk;
}

int RunCertGet(const Words& words, Output& output) {
    const Args args = Args::Parse(
        words, Join({{"out", true}, {"der", false}, {"hex", false}}, PinOptions(kUserPin)));
    const std::string name = args.One("NAME (a key name such as k.sig)");
    const bool der = args.Has("der");
    const DataTarget target(args, der ? DataTarget::kBinary : DataTarget::kText, output);
    const auto token = OpenToken(args, PinUse::kIfGiven, output);
    const Bytes stored = token->GetCert(name);
    output.fields().Set("key", name);
    target.Emit(der ? stored : CertificatePem(stored), output);
    return kExitOk;
}

}  // namespace vtool
