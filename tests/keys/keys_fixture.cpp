/*
 * Provides the shared helpers of the key tests: a per-size cache of OpenSSL keys, a recognisable
 * byte pattern, a fixture SetUp that gives container kContainer both key types and a logged-in
 * user, and a table that wraps each key export as a call taking only a handle and a key name. The
 * key cache and the buffers the export lambdas use are function statics, so they live for the
 * whole test process and are shared by every test. SetUp runs the base fixture's SetUp before it
 * reaches token 0 through ztfake::TokenAt.
 */
#include "keys_fixture.h"

#include <map>

#include "fake_token.h"

namespace keystest {

// A size is generated only on its first request. std::map does not move its nodes on insert, so a
// returned reference stays valid after other sizes are added. If Generate throws, nothing is
// inserted.
const testrsa::Key& SharedKey(int bits) {
    static std::map<int, testrsa::Key> keys;
    auto it = keys.find(bits);
    if (it == keys.end()) {
        it = keys.emplace(bits, testrsa::Key::Generate(bits)).first;
    }
    return it->second;
}

// The cast keeps the low 8 bits, so index 254 holds 0xFF, index 255 wraps to 0x00 and index 256
// starts again at 0x01.
Bytes Pattern(size_t length) {
    Bytes out(length);
    for (size_t i = 0; i < length; ++i) {
        out[i] = static_cast<uint8_t>(i + 1);
    }
    return out;
}

void KeysTest::SetUp() {
    FakeTokenTest::SetUp();
    ztfake::FakeToken& token = ztfake::TokenAt(0);
    // Both key types get public DER from the fake, so reads of either type find a key.
    for (uint32_t type : {ZT_KEY_EXCHANGE, ZT_KEY_SIGNATURE}) {
        token.containers[kContainer].keys[type].publicDer =
            ztfake::GeneratedPublicDer(kContainer, type);
    }
    // Taken as a verified PIN, so private-key operations such as signing and decryption are not
    // refused.
    token.userLoggedIn = true;
}

std::vector<KeyExport> KeyExports() {
    // Buffers that outlive the calls; their content does not matter here.
    static Bytes input = Pattern(128);
    static Bytes output(512);
    static uint32_t outputLength = 0;
    static RsaPublicKeyRecord publicRecord{};
    // Each wrapped call first sets the shared length cell to the buffer's 512 bytes, so a length
    // written back by one call is not taken as the capacity of the next.
    auto prepared = [](auto call) {
        return [call](VESK_HANDLE h, const char* name) {
            outputLength = static_cast<uint32_t>(output.size());
            return call(h, name);
        };
    };
    // Verify through a token key is listed under ZT_RSAEncrypt, the public-key operation.
    // GenerateKeyPair and SetKeyPair report VESK_E_FAILED both when the connect fails and when
    // their token call fails. GetPublicKey has its own pair of codes.
    return {
        {"Sign", prepared([](VESK_HANDLE h, const char* name) {
             return VESK_Sign(h, name, 0, input.data(), 128, output.data(), &outputLength);
         }),
         VESK_E_FAILED, "ZT_RSASign", VESK_E_REFUSED},
        {"PrivateDecrypt", prepared([](VESK_HANDLE h, const char* name) {
             return VESK_PrivateDecrypt(h, name, 0, input.data(), 128, output.data(),
                                        &outputLength);
         }),
         VESK_E_FAILED, "ZT_RSADecrypt", VESK_E_REFUSED},
        {"PublicEncrypt", prepared([](VESK_HANDLE h, const char* name) {
             return VESK_PublicEncrypt(h, name, 0, nullptr, input.data(), 128, output.data(),
                                       &outputLength);
         }),
         VESK_E_FAILED, "ZT_RSAEncrypt", VESK_E_REFUSED},
        {"Verify", prepared([](VESK_HANDLE h, const char* name) {
             return VESK_Verify(h, name, 0, &publicRecord, input.data(), 128, output.data(),
                                &outputLength);
         }),
         VESK_E_FAILED, "ZT_RSAEncrypt", VESK_E_REFUSED},
        {"GenerateKeyPair",
         [](VESK_HANDLE h, const char* name) { return VESK_GenerateKeyPair(h, name); },
         VESK_E_FAILED, "ZT_GenRSAKey", VESK_E_FAILED},
        {"SetKeyPair",
         [](VESK_HANDLE h, const char* name) {
             // Static, so the private record is built from the shared 1024-bit key once, on the
             // first call, and not again on later calls.
             static const RsaPrivateKeyRecord record = SharedKey(1024).PrivateRecord();
             return VESK_SetKeyPair(h, name, 0, &record);
         },
         VESK_E_FAILED, "ZT_WriteRSAKey", VESK_E_FAILED},
        {"GetPublicKey",
         [](VESK_HANDLE h, const char* name) {
             // Not wrapped by prepared: this export has no length cell, and each call gets its own
             // zeroed record.
             RsaPublicKeyRecord record{};
             return VESK_GetPublicKey(h, name, 0, &record);
         },
         VESK_E_CONNECT_PUBKEY, "ZT_ReadRSAPubKey", VESK_E_PUBKEY_READ},
    };
}

}  // namespace keystest
