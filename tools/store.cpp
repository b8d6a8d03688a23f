/*
 * Talks to the token library over one connection, opened by the constructor and closed by the
 * destructor. Each key-level call first opens its container by name. Check logs every code and
 * turns a nonzero one into a ToolError with kExitFailure. List calls read through ReadOut and
 * split the NUL-terminated names it returns. WhyNoToken turns the library's diagnosis into advice
 * and is used when no connection can be made.
 */
#include "store.h"

#include <map>

#include "errors.h"
#include "ztkey_ext.h"

namespace vtool {
namespace {

// First buffer size for every ReadOut. A refused call may grow the buffer to at most 16 times
// this, which is 1 MiB.
constexpr uint32_t kCapacity = 65536;

// Passes the enum's own value as the key type: 1 for the exchange key, 2 for the signature key.
uint32_t Type(const KeyPlace& place) { return static_cast<uint32_t>(place.slot); }

std::string Describe(const KeyPlace& place) {
    return std::string(place.slot == KeySlot::kSignature ? "signature" : "exchange") +
           " key of container '" + place.container + "'";
}

// Reads through a buffer and length cell, growing it once when refused.
template <class Call>
std::optional<Bytes> ReadOut(Call call) {
    // The length cell goes in holding the capacity. On a refusal that reports a larger need within
    // the limit, the buffer is resized to it and the call is made once more. Example: 70000 needed
    // gives a second call with 70000 bytes; 2000000 needed gives nothing. Any other failure also
    // gives nothing.
    Bytes buffer(kCapacity);
    uint32_t length = kCapacity;
    int32_t code = call(buffer.data(), &length);
    if (code != 0 && length > kCapacity && length <= 16 * kCapacity) {
        buffer.assign(length, 0);
        code = call(buffer.data(), &length);
    }
    if (code != 0) {
        return std::nullopt;
    }
    // Trimming to the smaller of the two keeps a reported length above the buffer from reading
    // past it.
    buffer.resize(std::min<size_t>(length, buffer.size()));
    return buffer;
}

}  // namespace

KeyPlace PlaceOf(const std::string& keyName) {
    const size_t dot = keyName.find('.');
    // The comparison starts at the first dot, so only an exact ".sig" tail counts. "a.sig" names
    // the signature key; "a.sig2" and "a.b.sig" name exchange keys of "a".
    const bool signature = keyName.compare(dot, std::string::npos, ".sig") == 0;
    return {keyName.substr(0, dot), signature ? KeySlot::kSignature : KeySlot::kExchange};
}

Store::Store(uint32_t slot, const Output& output) : output_(output) {
    const int32_t code = ZT_ConnectDidu(slot, &connection_);
    output_.Verbose("ZT_ConnectDidu(" + std::to_string(slot) + ") -> " + std::to_string(code));
    if (code != 0) {
        // A throwing constructor leaves no object, so ZT_DisconnectDidu runs only for connections
        // that succeeded.
        throw ToolError(kExitNoToken, WhyNoToken(output), code);
    }
}

Store::~Store() { ZT_DisconnectDidu(connection_); }

void Store::Check(int32_t code, const std::string& call, const std::string& failure) const {
    output_.Verbose(call + " -> " + std::to_string(code));
    if (code != 0) {
        throw ToolError(kExitFailure, failure, code);
    }
}

namespace {

// Each NUL ends one name, and bytes after the last NUL are dropped. "a\0b\0" gives {a, b}, an
// empty list gives no names, and two NULs in a row give an empty name.
std::vector<std::string> SplitNames(const Bytes& list) {
    std::vector<std::string> names;
    std::string name;
    for (unsigned char c : list) {
        if (c == 0) {
            names.push_back(name);
            name.clear();
        } else {
            name += static_cast<char>(c);
        }
    }
    return names;
}

}  // namespace

std::vector<std::string> Store::Containers() {
    const auto list = ReadOut([&](unsigned char* buffer, uint32_t* length) {
        return ZTX_ListContainers(connection_, reinterpret_cast<char*>(buffer), length);
    });
    if (!list) {
        Fail("the token's containers could not be listed");
    }
    return SplitNames(*list);
}

std::vector<std::string> Store::ForeignPairs() {
    const auto list = ReadOut([&](unsigned char* buffer, uint32_t* length) {
        return ZTX_ListForeignPairs(connection_, reinterpret_cast<char*>(buffer), length);
    });
    if (!list) {
        Fail("the key pairs made by other tools could not be listed");
    }
    return SplitNames(*list);
}

bool Store::HasContainer(const std::string& name) {
    uint32_t container = 0;
    // Any failure to open reads as false, with no log and no throw, whatever the code's cause.
    return ZT_CreateContainer(connection_, name.c_str(), &container, ZT_CONTAINER_OPEN) == 0;
}

// Every keyed method goes through here, so a missing container throws before any key or
// certificate is touched.
uint32_t Store::Open(const std::string& container) {
    uint32_t handle = 0;
    Check(ZT_CreateContainer(connection_, container.c_str(), &handle, ZT_CONTAINER_OPEN),
          "ZT_CreateContainer(" + container + ", open)",
          "the token has no container '" + container + "' ('list' shows those it has)");
    return handle;
}

std::optional<Bytes> Store::PublicKey(const KeyPlace& place) {
    // Only an empty or unreadable key slot becomes nothing; a missing container has already thrown
    // in Open.
    const uint32_t container = Open(place.container);
    return ReadOut([&](unsigned char* buffer, uint32_t* length) {
        return ZT_ReadRSAPubKey(container, buffer, length, Type(place));
    });
}

std::optional<Bytes> Store::Certificate(const KeyPlace& place) {
    const uint32_t container = Open(place.container);
    return ReadOut([&](unsigned char* buffer, uint32_t* length) {
        return ZT_ReadCert(container, buffer, length, Type(place));
    });
}

void Store::WriteCertificate(const KeyPlace& place, const Bytes& der) {
    const uint32_t container = Open(place.container);
    Check(ZT_WriteCert(container, der.data(), static_cast<uint32_t>(der.size()), Type(place)),
          "ZT_WriteCert(" + place.container + ")",
          "the certificate could not be stored for the " + Describe(place) +
              " (is the user PIN given?)");
}

void Store::DeleteKey(const KeyPlace& place) {
    const uint32_t container = Open(place.container);
    Check(ZTX_DeleteKey(container, Type(place)), "ZTX_DeleteKey(" + place.container + ")",
          "the " + Describe(place) + " could not be deleted");
}

void Store::DeleteCertificate(const KeyPlace& place) {
    const uint32_t container = Open(place.container);
    Check(ZTX_DeleteCert(container, Type(place)), "ZTX_DeleteCert(" + place.container + ")",
          "the certificate of the " + Describe(place) + " could not be deleted");
}

void Store::DeleteContainer(const std::string& name) {
    Check(ZTX_DeleteContainer(connection_, name.c_str()), "ZTX_DeleteContainer(" + name + ")",
          "container '" + name + "' could not be deleted");
}

std::string WhyNoToken(const Output& output) {
    uint32_t status = ZTX_STATUS_OK;
    char detail[1024] = {};
    uint32_t length = sizeof detail;
    // Diagnosis is asked of slot 0, and detail is logged even when the call fails.
    const int32_t code = ZTX_Diagnose(0, &status, detail, &length);
    output.Verbose("ZTX_Diagnose -> " + std::to_string(code) + ", status " +
                   std::to_string(status) + ": " + detail);
    // When the diagnosis itself fails, only a generic message can be given.
    if (code != 0) {
        return "no token found";
    }
    const std::string what = detail;
    const std::map<uint32_t, std::string> words = {
        {ZTX_STATUS_MODULE_NOT_LOADABLE,
         "the PKCS#11 module could not be loaded: " + what +
             "\n  set ZTKEY_PKCS11_MODULE to the path of an installed module (the default is "
             "SoftHSM2's, from the softhsm2 package)"},
        {ZTX_STATUS_NOT_A_MODULE,
         "not a PKCS#11 module: " + what +
             "\n  ZTKEY_PKCS11_MODULE must name a PKCS#11 module, such as "
             "/usr/lib/softhsm/libsofthsm2.so or OpenSC's opensc-pkcs11.so"},
        {ZTX_STATUS_MODULE_FAILED,
         "the PKCS#11 module would not start: " + what +
             "\n  check its configuration (for SoftHSM2: the file SOFTHSM2_CONF names and "
             "its token directory)"},
        {ZTX_STATUS_NO_SLOT,
         "the PKCS#11 module " + what +
             " offers no slot: no reader is connected, or the smart card service is not "
             "running\n  connect the token; for OpenSC, start pcscd (systemctl start pcscd)"},
        {ZTX_STATUS_NO_TOKEN, "no token in any slot of " + what + "\n  insert the token"},
        {ZTX_STATUS_NOT_INITIALIZED,
         "the token of " + what +
             " is not initialised\n  initialise it with its own tools; for SoftHSM2, "
             "'vesk-softtoken DIR' makes a ready token (or run 'vesk-tool demo')"},
    };
    // A status that is not in the table, including OK, falls back to the generic words with the
    // library's detail added.
    const auto it = words.find(status);
    return it != words.end() ? it->second : "no token found (" + what + ")";
}

}  // namespace vtool
