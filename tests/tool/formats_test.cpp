// The tool's file formats and padding, checked against OpenSSL.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/encoder.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <cstring>

#include "container_index.h"
#include "errors.h"
#include "key_convert.h"
#include "pkcs1.h"

using namespace vtool;

namespace {

// Makes a fresh RSA key of the given size with OpenSSL's generator, and PKey holds the result.
PKey NewKey(unsigned bits) { return PKey(EVP_RSA_gen(bits)); }

// Serialises both halves of the key with OpenSSL's encoder; for example, type "DER" with structure
// "PrivateKeyInfo" gives PKCS #8 DER. On any failure the expectation fails and the result is
// empty.
Bytes Encode(const EVP_PKEY* key, const char* type, const char* structure) {
    OSSL_ENCODER_CTX* ctx =
        OSSL_ENCODER_CTX_new_for_pkey(key, EVP_PKEY_KEYPAIR, type, structure, nullptr);
    unsigned char* data = nullptr;
    size_t length = 0;
    EXPECT_TRUE(ctx && OSSL_ENCODER_to_data(ctx, &data, &length));
    OSSL_ENCODER_CTX_free(ctx);
    Bytes out(data, data + length);
    OPENSSL_free(data);
    return out;
}

// Rebuilds a private key from a record's fields, independently of the tool.
PKey FromPrivateRecord(const RsaPrivateKeyRecord& r) {
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    std::vector<BIGNUM*> numbers;
    // BN_bin2bn reads each field as one big-endian number across its whole width, so the leading
    // zero bytes of a right-aligned field drop out. The BIGNUMs stay in the vector because the
    // builder only reads them at OSSL_PARAM_BLD_to_param; they are freed after that.
    auto push = [&](const char* name, const unsigned char* field, int width) {
        numbers.push_back(BN_bin2bn(field, width, nullptr));
        OSSL_PARAM_BLD_push_BN(build, name, numbers.back());
    };
    // The modulus and both exponent fields are 256 bytes wide and the five prime-related fields
    // 128 bytes, so a 2048-bit key fills them exactly.
    push(OSSL_PKEY_PARAM_RSA_N, r.modulus, 256);
    push(OSSL_PKEY_PARAM_RSA_E, r.publicExponent, 256);
    push(OSSL_PKEY_PARAM_RSA_D, r.privateExponent, 256);
    push(OSSL_PKEY_PARAM_RSA_FACTOR1, r.prime1, 128);
    push(OSSL_PKEY_PARAM_RSA_FACTOR2, r.prime2, 128);
    push(OSSL_PKEY_PARAM_RSA_EXPONENT1, r.exponent1, 128);
    push(OSSL_PKEY_PARAM_RSA_EXPONENT2, r.exponent2, 128);
    push(OSSL_PKEY_PARAM_RSA_COEFFICIENT1, r.coefficient, 128);
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_fromdata_init(ctx);
    EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_KEYPAIR, params);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    for (BIGNUM* n : numbers) {
        BN_free(n);
    }
    return PKey(key);
}

// Applies the private key, with no padding added, to a block that must be exactly the modulus
// size. This turns a ready-made type-1 block into a signature.
Bytes RawPrivate(const EVP_PKEY* key, const Bytes& block) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(const_cast<EVP_PKEY*>(key), nullptr);
    Bytes out(block.size());
    size_t length = out.size();
    EXPECT_GT(EVP_PKEY_sign_init(ctx), 0);
    EXPECT_GT(EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING), 0);
    EXPECT_GT(EVP_PKEY_sign(ctx, out.data(), &length, block.data(), block.size()), 0);
    EVP_PKEY_CTX_free(ctx);
    return out;
}

// Asks once for the signature length, then signs; OpenSSL's digest signing with an RSA key
// defaults to PKCS #1 v1.5 padding.
Bytes DigestSign(EVP_PKEY* key, const EVP_MD* md, const Bytes& message) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    size_t length = 0;
    EXPECT_EQ(EVP_DigestSignInit(ctx, nullptr, md, nullptr, key), 1);
    EXPECT_EQ(EVP_DigestSign(ctx, nullptr, &length, message.data(), message.size()), 1);
    Bytes out(length);
    EXPECT_EQ(EVP_DigestSign(ctx, out.data(), &length, message.data(), message.size()), 1);
    EVP_MD_CTX_free(ctx);
    return out;
}

// Turns a ToolError thrown by `body` into its exit code, and a normal return into kExitOk; any
// other exception passes through and fails the test.
int ExitOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const ToolError& error) {
        return error.exit;
    }
    return kExitOk;
}

class KeySizes : public ::testing::TestWithParam<unsigned> {};

// Every form a private key file can take gives a record that rebuilds the
// same key, numbers right-aligned in their fields; the public record makes
// the same public key in all four export forms.
TEST_P(KeySizes, RecordsRebuildTheKey) {
    const PKey key = NewKey(GetParam());
    for (auto [type, structure] : {std::pair{"PEM", "type-specific"},
                                   {"DER", "type-specific"},
                                   {"PEM", "PrivateKeyInfo"},
                                   {"DER", "PrivateKeyInfo"}}) {
        SCOPED_TRACE(std::string(type) + " " + structure);
        const PKey read = ReadPrivateKey(Encode(key.get(), type, structure));
        const RsaPrivateKeyRecord record = PrivateRecordFromKey(read.get());
        EXPECT_EQ(record.bits, GetParam());
        const PKey rebuilt = FromPrivateRecord(record);
        ASSERT_TRUE(rebuilt);
        EXPECT_EQ(EVP_PKEY_eq(rebuilt.get(), key.get()), 1);
        // The modulus field holds 256 bytes, so a 1024-bit key starts at index 256 - 128 = 128.
        // That first byte has its top bit set only when the number is right-aligned with no
        // leading zero byte.
        EXPECT_GE(record.modulus[256 - GetParam() / 8], 0x80);
    }
    const RsaPublicKeyRecord pub = PublicRecordFromKey(key.get());
    EXPECT_EQ(ModulusBytes(pub), GetParam() / 8);
    const PKey rebuilt = KeyFromPublicRecord(pub);
    for (auto encoding : {KeyEncoding::kPem, KeyEncoding::kDer}) {
        for (auto structure : {KeyStructure::kSubjectPublicKeyInfo, KeyStructure::kPkcs1}) {
            const Bytes encoded = EncodePublicKey(rebuilt.get(), encoding, structure);
            EXPECT_EQ(EVP_PKEY_eq(ReadPublicKey(encoded).get(), key.get()), 1);
        }
    }
}

// The tool's type-1 block, raw-signed, equals OpenSSL's own PKCS #1 v1.5
// signature; its type-2 block, raw-encrypted, is what OpenSSL decrypts.
TEST_P(KeySizes, BlocksMatchOpenSsl) {
    const PKey key = NewKey(GetParam());
    // The modulus length in bytes, for example 128 for a 1024-bit key.
    const size_t k = GetParam() / 8;
    const Bytes message = {'a', 'b', 'c', 0, 0xff};
    for (auto [digest, md] :
         {std::pair{Digest::kSha1, EVP_sha1()}, {Digest::kSha256, EVP_sha256()}}) {
        // PKCS #1 v1.5 signatures are deterministic, so the raw-signed block must equal OpenSSL's
        // signature byte for byte.
        EXPECT_EQ(RawPrivate(key.get(), SignatureBlock(DigestInfo(digest, message), k)),
                  DigestSign(key.get(), md, message));
    }
    // The lengths 0, 1 and k - 11; k - 11 is the longest payload that still leaves two header
    // bytes, eight padding bytes and the zero separator.
    for (size_t length : {size_t{0}, size_t{1}, k - 11}) {
        const Bytes plain(length, 0x5a);
        const Bytes block = EncryptionBlock(plain, k);
        ASSERT_EQ(block.size(), k);
        // The block is 00 02, then padding, a zero separator and the payload. For k = 128 and
        // length 1 the range covers indices 2 to 125, and none of those padding bytes may be zero.
        EXPECT_EQ(std::count(block.begin() + 2, block.end() - static_cast<long>(length) - 1, 0), 0);
        // Decrypting the raw block with PKCS #1 padding undoes it: apply the
        // private key to the block's public-key image.
        EVP_PKEY_CTX* enc = EVP_PKEY_CTX_new(key.get(), nullptr);
        Bytes cipher(k);
        size_t n = k;
        EVP_PKEY_encrypt_init(enc);
        EVP_PKEY_CTX_set_rsa_padding(enc, RSA_NO_PADDING);
        ASSERT_GT(EVP_PKEY_encrypt(enc, cipher.data(), &n, block.data(), block.size()), 0);
        EVP_PKEY_CTX_free(enc);
        EVP_PKEY_CTX* dec = EVP_PKEY_CTX_new(key.get(), nullptr);
        Bytes back(k);
        n = k;
        EVP_PKEY_decrypt_init(dec);
        EVP_PKEY_CTX_set_rsa_padding(dec, RSA_PKCS1_PADDING);
        ASSERT_GT(EVP_PKEY_decrypt(dec, back.data(), &n, cipher.data(), cipher.size()), 0);
        EVP_PKEY_CTX_free(dec);
        back.resize(n);
        EXPECT_EQ(back, plain);
    }
    // One byte more than the k - 11 limit must be refused with kExitFailure.
    EXPECT_EQ(ExitOf([&] { EncryptionBlock(Bytes(k - 10), k); }), kExitFailure);
}

// Sizes up to 2048 bits, the most that a 256-byte modulus field holds.
INSTANTIATE_TEST_SUITE_P(Bits, KeySizes, ::testing::Values(1024u, 1536u, 2048u));

TEST(KeyRecords, RefusesWhatTheRecordCannotHold) {
    // A 3072-bit modulus needs 384 bytes, more than the record's 256-byte field.
    EXPECT_EQ(ExitOf([] { PrivateRecordFromKey(NewKey(3072).get()); }), kExitFailure);
    EXPECT_EQ(ExitOf([] {
                  ReadPrivateKey({'n', 'o', 't', ' ', 'a', ' ', 'k', 'e', 'y'});
              }),
              kExitFailure);
    EXPECT_EQ(ExitOf([] { KeyFromPublicRecord(RsaPublicKeyRecord{}); }), kExitFailure);
    // A 61-byte block cannot carry 51 bytes, since 51 plus 11 bytes of header, minimum padding and
    // separator makes 62.
    EXPECT_EQ(ExitOf([] { SignatureBlock(Bytes(51), 61); }), kExitFailure);
}

// The index as a format writes it: magic, "0" in entry 1.
Bytes FormattedIndex() {
    Bytes image(kIndexSize, 0);
    const unsigned char head[] = {0xA4, 0xA3, 0xA2, 0xA1};
    std::memcpy(image.data(), head, 4);
    const unsigned char entry1[] = {1, 0, 0, 0, 0xFF, 0, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, '0'};
    // Entries start at 4 + 136 * i, as the removal test lays them out, so offset 140 is the start
    // of entry 1.
    std::memcpy(&image[140], entry1, sizeof entry1);
    return image;
}

TEST(ContainerIndex, AddsToTheFirstEmptyEntryAndNothingElse) {
    const Bytes before = FormattedIndex();
    int entry = -1;
    const Bytes after = AddContainer(before, "demo", &entry);
    // The formatted index uses only entry 1, so the first empty entry is 0.
    EXPECT_EQ(entry, 0);
    ASSERT_EQ(after.size(), kIndexSize);
    // Entry 0 now reads like the format's entry 1, with the new name.
    EXPECT_TRUE(std::equal(after.begin() + 4, after.begin() + 20, before.begin() + 140));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&after[20])), "demo");
    // From entry 1 onward the image must be byte for byte what it was.
    EXPECT_TRUE(std::equal(after.begin() + 140, after.end(), before.begin() + 140));
    const auto listed = ListedContainers(after);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].name, "demo");
    EXPECT_EQ(listed[1].entry, 1);
    EXPECT_TRUE(IndexMagicMatches(after));
}

TEST(ContainerIndex, EdgeImagesAndNames) {
    // A short image counts as zero-filled; no index at all gets the magic.
    int entry = -1;
    const Bytes fresh = AddContainer({}, "k", &entry);
    EXPECT_TRUE(IndexMagicMatches(fresh));
    // Cut to 150 bytes, the image still holds all of entry 0 plus ten bytes of entry 1, which
    // reads as zero past the end. Cut to 20 bytes, entry 0 stops where its name would start, so
    // nothing is listed.
    EXPECT_EQ(ListedContainers(Bytes(fresh.begin(), fresh.begin() + 150)).size(), 1u);
    EXPECT_TRUE(ListedContainers(Bytes(fresh.begin(), fresh.begin() + 20)).empty());
    // A name filling its field without a NUL is not listed, nor overwritten.
    Bytes unterminated = FormattedIndex();
    // Offset 292 is 4 + 2 * 136 + 16, the name of entry 2; its 120 bytes run to the end of that
    // entry at 412.
    std::memset(&unterminated[292], 'x', 120);
    EXPECT_EQ(ListedContainers(unterminated).size(), 1u);
    // "a" takes entry 0. Entry 2 is not free, so "b" skips it and takes entry 3.
    const Bytes added = AddContainer(AddContainer(unterminated, "a", &entry), "b", &entry);
    EXPECT_EQ(entry, 3);
    EXPECT_TRUE(std::equal(added.begin() + 292, added.begin() + 412, unterminated.begin() + 292));
    // Names the key-name rule could not reach, and a full index.
    EXPECT_EQ(ExitOf([&] { AddContainer(fresh, std::string(119, 'n'), &entry); }), kExitOk);
    for (const std::string& bad : {std::string(), std::string("a.b"), std::string(120, 'n')}) {
        EXPECT_EQ(ExitOf([&] { AddContainer(fresh, bad, &entry); }), kExitUsage) << bad;
    }
    Bytes full = fresh;
    // fresh uses only entry 0, so c0 to c5 take entries 1 to 6, and the next addition finds no
    // empty entry.
    for (int i = 0; i < 6; ++i) {
        full = AddContainer(full, "c" + std::to_string(i), &entry);
    }
    EXPECT_EQ(entry, 6);
    EXPECT_EQ(ExitOf([&] { AddContainer(full, "one-more", &entry); }), kExitFailure);
}

}  // namespace
