// The token library's own calls, for what the library's exports cannot do:
// listing containers, reading and writing the certificates of any
// container, and deleting keys, certificates and containers. It works on
// the slot the library chose, and the login the library made there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bytes.h"
#include "output.h"

namespace vtool {

enum class KeySlot : uint32_t { kExchange = 1, kSignature = 2 };

// CONTAINER.SUFFIX split as the tool reads key names: ".sig" exactly is
// the signature key, any other suffix the exchange key.
struct KeyPlace {
    std::string container;
    KeySlot slot;
};
KeyPlace PlaceOf(const std::string& keyName);

class Store {
public:
    Store(uint32_t slot, const Output& output);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    std::vector<std::string> Containers();
    // Key pairs that other tools made, by the names they open under.
    std::vector<std::string> ForeignPairs();
    bool HasContainer(const std::string& name);
    // PKCS #1 RSAPublicKey DER; nothing when the slot holds no key.
    std::optional<Bytes> PublicKey(const KeyPlace& place);
    std::optional<Bytes> Certificate(const KeyPlace& place);
    void WriteCertificate(const KeyPlace& place, const Bytes& der);
    void DeleteKey(const KeyPlace& place);
    void DeleteCertificate(const KeyPlace& place);
    void DeleteContainer(const std::string& name);

private:
    uint32_t Open(const std::string& container);
    void Check(int32_t code, const std::string& call, const std::string& failure) const;
    uint32_t connection_ = 0;
    const Output& output_;
};

// Why the library found no token, in words with the next step to take.
std::string WhyNoToken(const Output& output);

}  // namespace vtool
