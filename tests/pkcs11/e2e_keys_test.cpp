// Keys through the VESK_ exports over the PKCS#11 bridge and a SoftHSM2
// token: generated and imported key pairs, raw and PKCS #1 signatures
// checked with OpenSSL, the software verification compared with the token
// route, and pkcs11-tool's view of the objects.
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include "e2e_support.h"
#include "openssl_keys.h"

namespace {

// Fills 128 bytes, one block for the 1024-bit keys these tests generate, from a seed, truncating
// each value to a byte; seed 7 gives byte 1 = 7*17 + 29 = 148. Byte 0 is forced to zero, so the
// block read as a big-endian number stays below any 1024-bit modulus, which a raw RSA operation
// needs.
Bytes Block(uint8_t seed) {
    Bytes b(128);
    for (size_t i = 0; i < b.size(); ++i) {
        b[i] = static_cast<uint8_t>(seed * 17 + i * 29);
    }
    b[0] = 0;
    return b;
}

// The 15-byte prefix is followed by 20 bytes seed, seed+1, …, making 35 bytes. That fits easily
// inside a 128-byte block with PKCS #1 v1.5 padding.
Bytes Sha1DigestInfo(uint8_t seed) {
    Bytes d = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e,
               0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};
    for (int i = 0; i < 20; ++i) {
        d.push_back(static_cast<uint8_t>(seed + i));
    }
    return d;
}

class Keys : public EndToEnd {
protected:
    // Logs the user in once per test, so every key operation below runs under the user login.
    void SetUp() override {
        EndToEnd::SetUp();
        ASSERT_EQ(Verify(kFormatUserPin), 0);
    }
    // The 256-byte buffer is large enough for a 2048-bit signature. n goes in as the capacity and
    // comes back as the length written, and the result is cut to that length. A failed call is
    // recorded by EXPECT_EQ, but the test still goes on with whatever n holds.
    Bytes Sign(const char* key, const Bytes& in) {
        Bytes out(256);
        uint32_t n = static_cast<uint32_t>(out.size());
        EXPECT_EQ(
            VESK_Sign(handle_, key, 0, in.data(), static_cast<uint32_t>(in.size()), out.data(), &n),
            0);
        out.resize(n);
        return out;
    }
    // Returns the key as DER, the form RawPublicOp and VerifyPkcs1 take.
    Bytes Public(const char* key) {
        RsaPublicKeyRecord r{};
        EXPECT_EQ(VESK_GetPublicKey(handle_, key, 0, &r), 0);
        return PublicDerOf(r);
    }
};

// Keys generated on the token, one of each type: raw blocks and DigestInfo
// signatures check with OpenSSL, and both verification routes undo them.
TEST_F(Keys, GeneratedKeysSignAndVerify) {
    ASSERT_EQ(VESK_GenerateKeyPair(handle_, "0.sig"), 0);
    ASSERT_EQ(VESK_GenerateKeyPair(handle_, "0.x"), 0);
    // A key name whose container does not exist is refused with -3, not created.
    EXPECT_EQ(VESK_GenerateKeyPair(handle_, "missing.sig"), -3);
    for (const char* key : {"0.sig", "0.x"}) {
        SCOPED_TRACE(key);
        const Bytes pub = Public(key);
        const Bytes block = Block(7);
        const Bytes sig = Sign(key, block);
        // Generated keys are 1024-bit, as pkcs11-tool's listing below confirms, so each signature
        // is 128 bytes.
        ASSERT_EQ(sig.size(), 128u);
        EXPECT_EQ(RawPublicOp(pub, sig), block);
        const Bytes digestInfo = Sha1DigestInfo(3);
        EXPECT_TRUE(VerifyPkcs1(pub, digestInfo, Sign(key, digestInfo)));

        RsaPublicKeyRecord record{};
        ASSERT_EQ(VESK_GetPublicKey(handle_, key, 0, &record), 0);
        Bytes soft(128), token(128);
        uint32_t n = 128;
        // The software route takes no key name and checks against the record; the token route
        // below takes the key name and a null record. Both must give back the original block.
        ASSERT_EQ(VESK_Verify(handle_, nullptr, 0, &record, sig.data(), 128, soft.data(), &n), 0);
        // n is in/out and was overwritten by the first call, so it is reset before the second.
        n = 128;
        ASSERT_EQ(VESK_Verify(handle_, key, 0, nullptr, sig.data(), 128, token.data(), &n), 0);
        EXPECT_EQ(soft, block);
        EXPECT_EQ(token, block);
    }
    // The two keys differ, and pkcs11-tool sees them under container 0.
    EXPECT_NE(Public("0.sig"), Public("0.x"));
    const std::string objects = ListObjects();
    // Each key has its own CKA_ID, and for each one a private and a public RSA object labelled
    // with the container name 0 must appear.
    for (const char* id : {"3001", "3002"}) {
        EXPECT_TRUE(HasObject(objects, {"Private Key Object; RSA", id, "label:      0"}))
            << objects;
        EXPECT_TRUE(HasObject(objects, {"Public Key Object; RSA 1024", id, "label:      0"}))
            << objects;
    }
}

// A key made in this process signs in another one.
TEST_F(Keys, KeyPersistsAcrossProcesses) {
    ASSERT_EQ(VESK_GenerateKeyPair(handle_, "0.sig"), 0);
    int status = 0;
    // The probe signs in a child process and prints the signature as hex: 256 characters for 128
    // bytes. The public operation must give back its fixed block, all zeros except byte 1 = 0x42.
    const std::string hex = Probe(std::string("sign ") + kFormatUserPin + " 0.sig", &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(hex.size(), 256u);
    Bytes sig;
    for (size_t i = 0; i < hex.size(); i += 2) {
        sig.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    Bytes block(128, 0);
    block[1] = 0x42;
    EXPECT_EQ(RawPublicOp(Public("0.sig"), sig), block);
    // With a wrong PIN the probe cannot log in, so it must exit non-zero.
    Probe("sign 0000 0.sig", &status);
    EXPECT_NE(status, 0);
}

// A key pair made by OpenSSL goes in as a record; the token signs and
// decrypts with it what OpenSSL checks and encrypted.
TEST_F(Keys, ImportedOpenSslKey) {
    SKIP_UNLESS(Token().keyImport, Token().whyNoKeyImport);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(1024), EVP_PKEY_free);
    ASSERT_TRUE(key);
    RsaPrivateKeyRecord record{};
    record.bits = 1024;
    struct Field {
        const char* name;
        unsigned char* into;
        int size;
    };
    // Each OpenSSL parameter is written big-endian into its record field, left-padded with zeros
    // to the width given here. BN_bn2binpad returns that width on success and -1 when the number
    // does not fit.
    const Field fields[] = {
        {OSSL_PKEY_PARAM_RSA_N, record.modulus, 256},
        {OSSL_PKEY_PARAM_RSA_E, record.publicExponent, 256},
        {OSSL_PKEY_PARAM_RSA_D, record.privateExponent, 256},
        {OSSL_PKEY_PARAM_RSA_FACTOR1, record.prime1, 128},
        {OSSL_PKEY_PARAM_RSA_FACTOR2, record.prime2, 128},
        {OSSL_PKEY_PARAM_RSA_EXPONENT1, record.exponent1, 128},
        {OSSL_PKEY_PARAM_RSA_EXPONENT2, record.exponent2, 128},
        {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, record.coefficient, 128},
    };
    for (const Field& f : fields) {
        BIGNUM* bn = nullptr;
        ASSERT_EQ(EVP_PKEY_get_bn_param(key.get(), f.name, &bn), 1) << f.name;
        ASSERT_EQ(BN_bn2binpad(bn, f.into, f.size), f.size);
        BN_free(bn);
    }
    ASSERT_EQ(VESK_CreateContainer(handle_, "imp"), 0);
    // After the import, the public key read back must equal OpenSSL's own DER encoding of the same
    // key, byte for byte.
    ASSERT_EQ(VESK_SetKeyPair(handle_, "imp.sig", 0, &record), 0);
    unsigned char* der = nullptr;
    const int length = i2d_PublicKey(key.get(), &der);
    ASSERT_GT(length, 0);
    const Bytes openSslPublic(der, der + length);
    OPENSSL_free(der);
    EXPECT_EQ(Public("imp.sig"), openSslPublic);

    const Bytes block = Block(9);
    EXPECT_EQ(RawPublicOp(openSslPublic, Sign("imp.sig", block)), block);

    // OpenSSL encrypts with PKCS #1 v1.5; the token decrypts.
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new(key.get(), nullptr), EVP_PKEY_CTX_free);
    const Bytes message = {'h', 'e', 'l', 'l', 'o'};
    Bytes sealed(128);
    size_t sealedLength = sealed.size();
    ASSERT_GT(EVP_PKEY_encrypt_init(ctx.get()), 0);
    ASSERT_GT(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING), 0);
    ASSERT_GT(
        EVP_PKEY_encrypt(ctx.get(), sealed.data(), &sealedLength, message.data(), message.size()),
        0);
    Bytes opened(128);
    uint32_t n = 128;
    // The pair was imported under .sig, and that same key decrypts here. The 128-byte ciphertext
    // must open to the five-byte message.
    ASSERT_EQ(VESK_PrivateDecrypt(handle_, "imp.sig", 0, sealed.data(), 128, opened.data(), &n), 0);
    opened.resize(n);
    EXPECT_EQ(opened, message);
}

// Eight threads sign with one handle, a few hundred calls each; every
// signature checks in software against the key read back.
TEST_F(Keys, EightThreadsSignOnOneHandle) {
    ASSERT_EQ(VESK_GenerateKeyPair(handle_, "0.sig"), 0);
    RsaPublicKeyRecord record{};
    ASSERT_EQ(VESK_GetPublicKey(handle_, "0.sig", 0, &record), 0);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < 100; ++r) {
                // The seed t*100 + r is truncated to a byte, so blocks repeat across threads (t=7,
                // r=99 gives 31). That is harmless: each check only compares a thread's own block.
                const Bytes block = Block(static_cast<uint8_t>(t * 100 + r));
                Bytes sig(128), back(128);
                uint32_t n = 128, m = 128;
                RsaPublicKeyRecord again{};
                // Each step runs only if the one before succeeded. The public key read back must
                // match the record taken before the threads started, compared over the whole
                // struct; both structs start zero-initialised.
                const bool ok =
                    VESK_Sign(handle_, "0.sig", 0, block.data(), 128, sig.data(), &n) == 0 &&
                    VESK_Verify(handle_, nullptr, 0, &record, sig.data(), 128, back.data(), &m) ==
                        0 &&
                    back == block && VESK_GetPublicKey(handle_, "0.sig", 0, &again) == 0 &&
                    std::memcmp(&again, &record, sizeof record) == 0;
                // An atomic counter lets threads count failures without a lock. The EXPECT after
                // the joins is the only assertion.
                if (!ok) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& th : threads) {
        th.join();
    }
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
