#include "key_view.h"

#include "key_convert.h"
#include "session.h"
#include "ssh_key.h"

namespace vtool {
namespace {

std::string Summary(const EVP_PKEY* key) {
    return "RSA " + std::to_string(EVP_PKEY_get_bits(key)) + ", " + SshFingerprint(key);
}

}  // namespace

std::string KeySummary(const RsaPublicKeyRecord& key) {
    return Summary(KeyFromPublicRecord(key).get());
}

std::string KeySummary(const Bytes& publicDer) { return Summary(ReadPublicKey(publicDer).get()); }

void ReportKey(const std::string& keyName, const RsaPublicKeyRecord& key, Output& output) {
    output.Result("key", keyName);
    output.Result("type", KeyKind(keyName));
    output.Result("bits", static_cast<long long>(ModulusBytes(key) * 8));
    output.Result("fingerprint", SshFingerprint(KeyFromPublicRecord(key).get()));
}

}  // namespace vtool
