// The minimal DER reader and the public key parser.
#include <gtest/gtest.h>

#include <string>

#include "bignum/der_reader.h"
#include "bignum/soft_rsa_key.h"
#include "der_builder.h"

namespace vesk {
namespace {

using test::Bytes;
using test::Concat;
using test::DerInteger;
using test::Filled;
using test::PublicKeyDer;
using test::Tlv;

// The elements of a split, or nullopt-like failure marker.
struct Split {
    // 0 when DerSplitSequence accepts the input, 1 when it refuses it, as the cases below expect.
    int result;
    std::vector<Bytes> elements;
};

// Runs the split and copies each element's bytes out of the list nodes, so the result outlives the
// guard that releases the list.
Split SplitAll(const Bytes& der) {
    SeqListGuard list;
    // The list is walked whatever the result, so a refused input must leave head null to match the
    // empty element lists the failure cases expect.
    Split out{DerSplitSequence(static_cast<uint32_t>(der.size()), der.data(), &list.head), {}};
    for (const SeqItem* node = list.head; node != nullptr; node = node->next) {
        out.elements.emplace_back(node->item.data, node->item.data + node->item.length);
    }
    return out;
}

TEST(DerSplitSequence, SplitsIntoElementCopies) {
    struct Case {
        const char* name;
        Bytes der;
        int result;
        std::vector<Bytes> elements;
    };
    const Bytes three = {0x02, 0x01, 0x03};
    const Bytes anyTag = {0xA5, 0x02, 0xFF, 0xEE};
    const Bytes longForm = {0x04, 0x81, 0x01, 0x09};
    // Elements are taken with any tag, as 0xA5 shows. A long-form length may carry leading zero
    // bytes and up to four length bytes; a fifth is refused, and 0x80 with no length bytes reads
    // as length zero. The content length must match the buffer exactly: around a 3-byte element,
    // both 4 and 2 are refused.
    const Case cases[] = {
        {"empty", {0x30, 0x00}, 0, {}},
        {"long form without length bytes", {0x30, 0x80}, 0, {}},
        {"two elements", Concat({{0x30, 0x07}, three, anyTag}), 0, {three, anyTag}},
        {"non-minimal lengths",
         Concat({{0x30, 0x82, 0x00, 0x07}, three, longForm}),
         0,
         {three, longForm}},
        {"four length bytes", Concat({{0x30, 0x84, 0, 0, 0, 0x03}, three}), 0, {three}},
        {"too short", {0x30}, 1, {}},
        {"not a sequence", {0x31, 0x00}, 1, {}},
        {"length one more", Concat({{0x30, 0x04}, three}), 1, {}},
        {"length one less", Concat({{0x30, 0x02}, three}), 1, {}},
        {"five length bytes", Concat({{0x30, 0x85, 0, 0, 0, 0, 0x03}, three}), 1, {}},
        {"length bytes missing", {0x30, 0x82, 0x00}, 1, {}},
        {"huge length", {0x30, 0x84, 0xFF, 0xFF, 0xFF, 0xFF}, 1, {}},
        {"element overruns", {0x30, 0x03, 0x02, 0x02, 0x01}, 1, {}},
        {"element header cut", {0x30, 0x04, 0x02, 0x01, 0x05, 0x02}, 1, {}},
        {"element length bytes cut", {0x30, 0x03, 0x02, 0x82, 0x00}, 1, {}},
        {"element with five length bytes", {0x30, 0x07, 0x02, 0x85, 0, 0, 0, 0, 0}, 1, {}},
    };
    for (const Case& k : cases) {
        const Split got = SplitAll(k.der);
        EXPECT_EQ(got.result, k.result) << k.name;
        EXPECT_EQ(got.elements, k.elements) << k.name;
    }
}

TEST(DerReadInteger, MagnitudeWithOneLeadingZeroDropped) {
    struct Case {
        Bytes element;
        int result;
        Bytes magnitude;
    };
    // Only one leading 0x00 is dropped: 00 00 05 keeps 00 05, a lone 00 stays 00, and an empty
    // INTEGER gives an empty magnitude. A length that runs past the element is refused, and so are
    // content bytes left after it.
    const Case cases[] = {
        {{0x02, 0x03, 0x00, 0x00, 0x05}, 0, {0x00, 0x05}},
        {{0x02, 0x01, 0x00}, 0, {0x00}},
        {{0x02, 0x02, 0x00, 0x80}, 0, {0x80}},
        {{0x02, 0x01, 0x80}, 0, {0x80}},  // the sign bit is not looked at
        {{0x02, 0x81, 0x01, 0x07}, 0, {0x07}},
        {{0x02, 0x00}, 0, {}},
        {{0x04, 0x01, 0x05}, 1, {}},
        {{0x02, 0x02, 0x05}, 1, {}},
        {{0x02, 0x01, 0x05, 0x06}, 1, {}},
        {{0x02}, 1, {}},
    };
    for (const Case& k : cases) {
        ByteBlockGuard block;
        EXPECT_EQ(
            DerReadInteger(static_cast<uint32_t>(k.element.size()), k.element.data(), &block.block),
            k.result);
        // Checked for refused elements too, whose magnitude must stay empty.
        EXPECT_EQ(Bytes(block.block.data, block.block.data + block.block.length), k.magnitude);
    }
}

// Right-aligned in a field of SOFT_RSA_FIELD_LEN bytes, zeros in front.
Bytes Field(const Bytes& number) {
    // Requires number.size() <= SOFT_RSA_FIELD_LEN; for example, a 3-byte exponent gets
    // SOFT_RSA_FIELD_LEN - 3 zero bytes in front of it.
    Bytes out(SOFT_RSA_FIELD_LEN - number.size(), 0);
    out.insert(out.end(), number.begin(), number.end());
    return out;
}

TEST(SoftRsaParsePublicKey, SizeClassAndFields) {
    struct Case {
        const char* name;
        Bytes der;
        int result;
        uint32_t bits;
        Bytes modulus, exponent;
    };
    const Bytes e = {0x01, 0x00, 0x01};
    const Bytes m64 = Filled(64, 0xC1, 0x11), m65 = Filled(65, 0x01, 0x22),
                m128 = Filled(128, 0x81, 0x33);
    const Bytes m129 = Filled(129, 0x01, 0x44), m256 = Filled(256, 0xF0, 0x55), m1 = {0x07};
    const Bytes e319 = Filled(319, 0x7F, 0x66);
    // Moduli of 1 to 64 bytes class as 512 bits, 65 to 128 as 1024, and 129 to 256 as 2048. m256
    // begins with 0xF0, so DerInteger prepends 0x00 and makes 257 content bytes, accepted because
    // that zero is dropped; 257 bytes starting with 0x01 are refused. A 319-byte exponent starting
    // with 0x7F gets no prefix and fits, but a 320-byte one does not.
    const Case cases[] = {
        {"64 bytes", PublicKeyDer(m64, e), 0, 512, m64, e},
        {"65 bytes", PublicKeyDer(m65, e), 0, 1024, m65, e},
        {"128 bytes", PublicKeyDer(m128, e), 0, 1024, m128, e},
        {"129 bytes", PublicKeyDer(m129, e), 0, 2048, m129, e},
        {"256 bytes after its 0x00", PublicKeyDer(m256, e), 0, 2048, m256, e},
        {"1 byte", PublicKeyDer(m1, e), 0, 512, m1, e},
        {"third element ignored",
         Tlv(0x30, Concat({DerInteger(m65), DerInteger(e), {0xC7, 0x01, 0x00}})), 0, 1024, m65, e},
        {"exponent fills its field", PublicKeyDer(m128, e319), 0, 1024, m128, e319},
        {"257 bytes without 0x00",
         Tlv(0x30, Concat({Tlv(0x02, Filled(257, 0x01, 0x55)), DerInteger(e)})),
         1,
         0,
         {},
         {}},
        {"exponent wider than its field",
         PublicKeyDer(m128, Filled(320, 0x01, 0x66)),
         1,
         0,
         {},
         {}},
        {"second element not an INTEGER",
         Tlv(0x30, Concat({DerInteger(m65), Tlv(0x04, e)})),
         1,
         0,
         {},
         {}},
        {"first element not an INTEGER",
         Tlv(0x30, Concat({Tlv(0x04, m65), DerInteger(e)})),
         1,
         0,
         {},
         {}},
        {"one element", Tlv(0x30, DerInteger(m65)), 1, 0, {}, {}},
        {"empty sequence", {0x30, 0x00}, 1, 0, {}, {}},
    };
    for (const Case& k : cases) {
        SoftRsaPublicKey key;
        ASSERT_EQ(SoftRsaParsePublicKey(k.der.data(), static_cast<uint32_t>(k.der.size()), &key),
                  k.result)
            << k.name;
        // Only accepted parses have their fields compared.
        if (k.result != 0) {
            continue;
        }
        EXPECT_EQ(key.bits, k.bits) << k.name;
        // Both fields are compared in full, so the zero padding in front of each number counts.
        EXPECT_EQ(Bytes(key.modulus, key.modulus + SOFT_RSA_FIELD_LEN), Field(k.modulus)) << k.name;
        EXPECT_EQ(Bytes(key.exponent, key.exponent + SOFT_RSA_FIELD_LEN), Field(k.exponent))
            << k.name;
    }
}

TEST(SoftRsaParsePublicKey, EveryTruncatedPrefixIsRefused) {
    // A 256-byte modulus with its top bit set needs a 0x00 and a long-form length. The prefixes
    // therefore cut through every kind of header as well as through content, and each must be
    // refused with 1.
    const Bytes der = PublicKeyDer(Filled(256, 0xC3, 0x5A), {0x01, 0x00, 0x01});
    for (size_t length = 0; length < der.size(); ++length) {
        SoftRsaPublicKey key;
        ASSERT_EQ(SoftRsaParsePublicKey(der.data(), static_cast<uint32_t>(length), &key), 1)
            << length;
    }
}

}  // namespace
}  // namespace vesk
