// The key record conversions against OpenSSL's PKCS #1 encoder, on
// RSA keys made from seeded random primes (reproducible) and on records of
// random numbers whose top bytes are chosen to need, or not need, a sign
// byte.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/rsa.h>

#include <cstring>
#include <memory>
#include <random>

#include "der/der_alloc.h"
#include "der/der_chain.h"
#include "der/rsa_record_der.h"
#include "der_test_support.h"

namespace {

using dertest::Bytes;

// Deleters that let unique_ptr release OpenSSL objects; BN_clear_free also wipes the number's
// memory, and these numbers include private key parts.
struct BnFree {
    void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
struct RsaFree {
    void operator()(RSA* r) const { RSA_free(r); }
};
struct CtxFree {
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using Rsa = std::unique_ptr<RSA, RsaFree>;

Bn NewBn() { return Bn(BN_new()); }

// Reads the bytes as an unsigned big-endian number; leading zero bytes are lost, so Bin of the
// result can be shorter than the input.
Bn BnOf(const Bytes& bytes) {
    return Bn(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
}

Bytes RandomBytes(std::mt19937_64& rng, size_t count) {
    Bytes out(count);
    for (auto& b : out) {
        b = static_cast<unsigned char>(rng());
    }
    return out;
}

// The first prime at or above a seeded random odd start with its top two
// bits set, so that two of them make a modulus of exactly twice the size.
Bn SeededPrime(std::mt19937_64& rng, int bits, BN_CTX* ctx) {
    Bytes start = RandomBytes(rng, static_cast<size_t>(bits / 8));
    // With the top two bits set, each b-bit prime is at least 3·2^(b-2), so a product is at least
    // 9·2^(2b-4), which exceeds 2^(2b-1) and so has exactly 2b bits. For example, a 512-bit key
    // takes 32 random bytes per prime.
    start.front() |= 0xC0;
    start.back() |= 0x01;
    Bn p = BnOf(start);
    while (BN_check_prime(p.get(), ctx, nullptr) != 1) {
        BN_add_word(p.get(), 2);
    }
    return p;
}

// The eight numbers of an RSAPrivateKey, in record order.
struct KeyNumbers {
    Bn n, e, d, p, q, dmp1, dmq1, iqmp;
};

// n is pq, d is the inverse of e modulo (p-1)(q-1), iqmp is q inverted modulo p, and the two CRT
// exponents are d reduced modulo p-1 and q-1. A failed inverse draws two fresh primes, so the key
// still follows from the seed alone.
KeyNumbers SeededKey(std::mt19937_64& rng, int bits, unsigned long e, BN_CTX* ctx) {
    for (;;) {
        KeyNumbers k{NewBn(),
                     NewBn(),
                     NewBn(),
                     SeededPrime(rng, bits / 2, ctx),
                     SeededPrime(rng, bits / 2, ctx),
                     NewBn(),
                     NewBn(),
                     NewBn()};
        BN_set_word(k.e.get(), e);
        Bn p1(BN_dup(k.p.get()));
        Bn q1(BN_dup(k.q.get()));
        Bn phi = NewBn();
        BN_sub_word(p1.get(), 1);
        BN_sub_word(q1.get(), 1);
        BN_mul(k.n.get(), k.p.get(), k.q.get(), ctx);
        BN_mul(phi.get(), p1.get(), q1.get(), ctx);
        if (BN_mod_inverse(k.d.get(), k.e.get(), phi.get(), ctx) == nullptr ||
            BN_mod_inverse(k.iqmp.get(), k.q.get(), k.p.get(), ctx) == nullptr) {
            continue;  // e shares a factor with p-1 or q-1
        }
        BN_mod(k.dmp1.get(), k.d.get(), p1.get(), ctx);
        BN_mod(k.dmq1.get(), k.d.get(), q1.get(), ctx);
        return k;
    }
}

// Random numbers, not a key: random sizes up to the field, and a top byte
// of 01, 7F, 80 or FF in turn.
KeyNumbers RandomNumbers(std::mt19937_64& rng) {
    // 01 and 7F leave the top bit clear, while 80 and FF set it and so need a 00 sign byte in the
    // DER INTEGER. `turn` starts at a random value and steps once per number, cycling the four
    // tops across the fields.
    static const unsigned char kTops[] = {0x01, 0x7F, 0x80, 0xFF};
    size_t turn = rng();
    auto number = [&](size_t fieldSize) {
        // Each number has 1 to fieldSize bytes, and its top byte is never zero, so its length is
        // exactly what was drawn. The braced list below evaluates left to right, which keeps the
        // draws in a fixed order.
        Bytes b = RandomBytes(rng, 1 + rng() % fieldSize);
        b.front() = kTops[turn++ % 4];
        return BnOf(b);
    };
    return {number(256), number(256), number(256), number(128),
            number(128), number(128), number(128), number(128)};
}

// BN_bn2binpad right-aligns the number with leading zeros and returns -1 when it does not fit,
// which the assertion reports.
void PutBn(unsigned char* field, int size, const Bn& value) {
    ASSERT_EQ(BN_bn2binpad(value.get(), field, size), size);
}

RsaPrivateKeyRecord RecordOf(const KeyNumbers& k) {
    RsaPrivateKeyRecord r{};
    r.bits = 0x5A5A5A5A;  // not read by the encoders
    PutBn(r.modulus, 256, k.n);
    PutBn(r.publicExponent, 256, k.e);
    PutBn(r.privateExponent, 256, k.d);
    PutBn(r.prime1, 128, k.p);
    PutBn(r.prime2, 128, k.q);
    PutBn(r.exponent1, 128, k.dmp1);
    PutBn(r.exponent2, 128, k.dmq1);
    PutBn(r.coefficient, 128, k.iqmp);
    return r;
}

// The set0 calls take ownership of what they are given, so each gets a duplicate and KeyNumbers
// keeps its own numbers.
Rsa RsaOf(const KeyNumbers& k) {
    Rsa rsa(RSA_new());
    auto dup = [](const Bn& b) { return BN_dup(b.get()); };
    RSA_set0_key(rsa.get(), dup(k.n), dup(k.e), dup(k.d));
    RSA_set0_factors(rsa.get(), dup(k.p), dup(k.q));
    RSA_set0_crt_params(rsa.get(), dup(k.dmp1), dup(k.dmq1), dup(k.iqmp));
    return rsa;
}

// With *der null, the i2d encoder allocates the output itself and returns its length. The bytes
// are copied out and the allocation is freed; a failure gives an empty result.
template <typename Encoder>
Bytes OpenSslDer(RSA* rsa, Encoder encode) {
    unsigned char* der = nullptr;
    const int length = encode(rsa, &der);
    EXPECT_GT(length, 0);
    Bytes out(der, der + (length > 0 ? length : 0));
    OPENSSL_free(der);
    return out;
}

Bytes Bin(const Bn& b) {
    Bytes out(static_cast<size_t>(BN_num_bytes(b.get())));
    BN_bn2bin(b.get(), out.data());
    return out;
}

// Everything the conversions promise about one set of numbers.
void CheckAgainstOpenSsl(const KeyNumbers& k) {
    const RsaPrivateKeyRecord record = RecordOf(k);
    // Reads the private record's leading bytes as a public record, relying on both types placing
    // the modulus and public exponent at the same offsets.
    const auto& publicRecord = reinterpret_cast<const RsaPublicKeyRecord&>(record);
    Rsa rsa = RsaOf(k);
    const Bytes publicDer = OpenSslDer(rsa.get(), i2d_RSAPublicKey);
    const Bytes privateDer = OpenSslDer(rsa.get(), i2d_RSAPrivateKey);

    Bytes out(2000, 0xEE);
    uint32_t length = 0;
    ASSERT_EQ(vesk::PublicKeyRecordToDer(&publicRecord, out.data(), &length, 256), 0);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + length), publicDer);
    ASSERT_EQ(vesk::PrivateKeyRecordToDer(&record, out.data(), &length, 256), 0);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + length), privateDer);

    RsaPublicKeyRecord back;
    std::memset(&back, 0xAA, sizeof back);
    ASSERT_EQ(
        vesk::DerToPublicKeyRecord(&back, publicDer.data(), static_cast<int32_t>(publicDer.size())),
        0);
    RsaPublicKeyRecord expected = publicRecord;
    // Decoding leaves bits at zero, so only that field may differ from the encoded record.
    expected.bits = 0;
    EXPECT_EQ(std::memcmp(&back, &expected, sizeof back), 0) << "record not given back";

    // The private encoding splits into OpenSSL's numbers, version first.
    vesk::DerChain sequence(dertest::Encoded(privateDer));
    vesk::DerChain list;
    ASSERT_EQ(vesk::DerParseSequence(sequence.get(), list.Receive()), 0);
    const BIGNUM* const numbers[] = {k.n.get(), k.e.get(),    k.d.get(),    k.p.get(),
                                     k.q.get(), k.dmp1.get(), k.dmq1.get(), k.iqmp.get()};
    const vesk::DerElement* e = list.get();
    // Index -1 is the version, whose content must be a single 00. The next eight are compared with
    // the numbers' minimal bytes, so the parsed content must come without the sign byte OpenSSL
    // puts before a set top bit.
    for (int i = -1; i < 8; ++i, e = e->next) {
        ASSERT_NE(e, nullptr);
        vesk::DerElement content{};
        ASSERT_EQ(vesk::DerParseElement(e, &content), 0);
        const Bytes expectedContent = i < 0 ? Bytes{0x00} : Bin(Bn(BN_dup(numbers[i])));
        EXPECT_EQ(dertest::BytesOf(&content), expectedContent) << "number " << i;
        vesk::DerRelease(content.data, static_cast<size_t>(content.length));
    }
    EXPECT_EQ(e, nullptr);

    // Every cut and one extra byte are refused, and nothing past the given
    // length is read (the copy ends where the length does).
    for (size_t cut = 1; cut < publicDer.size(); ++cut) {
        Bytes prefix(publicDer.begin(), publicDer.begin() + cut);
        ASSERT_EQ(vesk::DerToPublicKeyRecord(&back, prefix.data(), static_cast<int32_t>(cut)), -5)
            << "prefix " << cut;
    }
    for (size_t cut = 1; cut < privateDer.size(); ++cut) {
        // Encoded allocates exactly `cut` bytes, so a parse that reads past the prefix is caught
        // under AddressSanitizer.
        vesk::DerChain prefix(
            dertest::Encoded(Bytes(privateDer.begin(), privateDer.begin() + cut)));
        vesk::DerElement* parsed = nullptr;
        ASSERT_EQ(vesk::DerParseSequence(prefix.get(), &parsed), -5) << "prefix " << cut;
    }
    Bytes longer = publicDer;
    longer.push_back(0x00);
    EXPECT_EQ(vesk::DerToPublicKeyRecord(&back, longer.data(), static_cast<int32_t>(longer.size())),
              -5);
}

struct Batch {
    int bits;
    int keys;
};

class OpenSslOracle : public ::testing::TestWithParam<Batch> {};

TEST_P(OpenSslOracle, KeysAndTweakedNumbersMatch) {
    // Exponents are cycled by key index. 0x800001 has a set top bit in its first byte and encodes
    // as 00 80 00 01, while 0x7FFFFFFF needs no sign byte.
    static const unsigned long kExponents[] = {65537, 3, 17, 0x800001, 0x7FFFFFFF};
    const Batch batch = GetParam();
    std::mt19937_64 rng(0x5EED0000u + static_cast<unsigned>(batch.bits));
    std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
    for (int i = 0; i < batch.keys; ++i) {
        SCOPED_TRACE(i);
        const KeyNumbers key = SeededKey(rng, batch.bits, kExponents[i % 5], ctx.get());
        ASSERT_EQ(BN_num_bits(key.n.get()), batch.bits);
        CheckAgainstOpenSsl(key);
        CheckAgainstOpenSsl(RandomNumbers(rng));
        // A fatal assertion inside a helper returns only from that helper, so the loop is stopped
        // here instead.
        if (HasFatalFailure()) {
            return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, OpenSslOracle,
                         ::testing::Values(Batch{512, 120}, Batch{1024, 80}, Batch{1536, 40},
                                           Batch{2048, 24}),
                         [](const auto& info) { return std::to_string(info.param.bits); });

}  // namespace
