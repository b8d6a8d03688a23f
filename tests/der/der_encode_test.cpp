/*
 * Tests for the DER writer. They cover length-field size and bytes, INTEGER encoding of unsigned
 * big-endian content, headers under other identifiers, encoding of 32-bit values, SEQUENCE
 * wrapping of a chain, and leading-zero stripping. Most cases compare whole byte strings from hex
 * tables, then check element fields and confirm that the inputs they were built from did not
 * change. The last test checks that refused inputs leave the output pointer untouched.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "der/der_alloc.h"
#include "der_test_support.h"

namespace {

using dertest::Bytes;
using dertest::BytesOf;
using dertest::Hex;
using dertest::operator+;
using vesk::DerChain;
using vesk::DerElement;

// An encoded element is expected to stand alone, with no links to others.
void ExpectEncodedFields(const DerElement* e, uint32_t tag) {
    EXPECT_EQ(e->tag, tag);
    EXPECT_EQ(e->mode, vesk::kDerModeEncoded);
    EXPECT_EQ(e->next, nullptr);
    EXPECT_EQ(e->prev, nullptr);
}

TEST(DerLength, FieldSizeAndBytes) {
    // Lengths up to 127 take one byte. Larger lengths take 0x80 plus a byte count, followed by
    // that many big-endian bytes: 65536 needs three bytes, giving "83 01 00 00", four in all.
    struct Case {
        uint32_t length;
        int size;
        const char* field;
    } const cases[] = {
        {0, 1, "00"},
        {127, 1, "7F"},
        {128, 2, "81 80"},
        {255, 2, "81 FF"},
        {256, 3, "82 01 00"},
        {300, 3, "82 01 2C"},
        {65535, 3, "82 FF FF"},
        {65536, 4, "83 01 00 00"},
        {16777215, 4, "83 FF FF FF"},
        {16777216, 5, "84 01 00 00 00"},
        {0xFFFFFFFFu, 5, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(vesk::DerLengthSize(c.length), c.size);
        // 0xFFFFFFFF is checked for its size only, since building its header would need that much
        // content.
        if (c.field == nullptr) {
            continue;
        }
        // The field as DerBuildHeader writes it, for content of that length
        // under an identifier that adds no byte of its own.
        DerElement content{nullptr, static_cast<int32_t>(c.length), 0, 0, 0, nullptr, nullptr};
        Bytes storage(c.length);
        content.data = storage.data();
        DerChain header;
        unsigned char* contentAt = nullptr;
        ASSERT_EQ(vesk::DerBuildHeader(&content, 0x04, header.Receive(), &contentAt), 0);
        const Bytes field = Hex(c.field);
        ASSERT_EQ(header->length, static_cast<int32_t>(1 + field.size() + c.length));
        EXPECT_EQ(header->data[0], 0x04);
        EXPECT_EQ(Bytes(header->data + 1, header->data + 1 + field.size()), field);
        EXPECT_EQ(contentAt, header->data + 1 + field.size());
    }
}

TEST(DerEncode, IntegerIsMinimalAndNonNegative) {
    // 0x80 followed by 255 bytes gives 256 bytes; with the sign byte that makes 257 = 0x0101,
    // hence "82 01 01".
    const Bytes big = Hex("80") + dertest::Repeat(0x11, 255);
    struct Case {
        Bytes content;
        Bytes encoding;
    } const cases[] = {
        {Hex("80"), Hex("02 02 00 80")},
        {Hex("7F"), Hex("02 01 7F")},
        {Hex("00"), Hex("02 01 00")},
        {Hex("01 00 01"), Hex("02 03 01 00 01")},
        {Hex("FF FF"), Hex("02 03 00 FF FF")},
        {{}, Hex("02 00")},
        {big, Hex("02 82 01 01 00") + big},
        {Hex("7F") + dertest::Repeat(0, 127), Hex("02 81 80 7F") + dertest::Repeat(0, 127)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.encoding));
        DerChain content;
        ASSERT_EQ(vesk::DerMakeInteger(c.content.data(), static_cast<int32_t>(c.content.size()),
                                       content.Receive()),
                  0);
        EXPECT_EQ(BytesOf(content.get()), c.content);
        EXPECT_EQ(content->tag, vesk::kDerIntegerTag);
        // The content element keeps content mode and its raw bytes; only the result of
        // DerEncodeInteger is an encoded element.
        EXPECT_EQ(content->mode, vesk::kDerModeContent);
        DerChain integer;
        ASSERT_EQ(vesk::DerEncodeInteger(content.get(), integer.Receive()), 0);
        EXPECT_EQ(BytesOf(integer.get()), c.encoding);
        ExpectEncodedFields(integer.get(), vesk::kDerIntegerTag);
        EXPECT_EQ(BytesOf(content.get()), c.content) << "content element changed";
    }
}

TEST(DerEncode, HeaderForOtherIdentifiers) {
    // Only the BIT STRING header uses the third field (5 here): its length covers the extra
    // unused-bits byte, giving 03 03 05.
    DerElement content{nullptr, 2, 5, 0, 0, nullptr, nullptr};
    unsigned char bytes[2] = {0xAB, 0xCD};
    content.data = bytes;
    struct Case {
        unsigned char identifier;
        Bytes header;
        uint32_t tag;
        uint32_t unusedBits;
    } const cases[] = {
        {0x03, Hex("03 03 05"), 3, 5},  // room for the unused-bits byte
        {0x04, Hex("04 02"), 4, 0},     // no sign byte outside INTEGER
        {0xA0, Hex("A0 02"), 160, 0},
        {0x30, Hex("30 02"), 16, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.identifier));
        DerChain element;
        unsigned char* contentAt = nullptr;
        ASSERT_EQ(vesk::DerBuildHeader(&content, c.identifier, element.Receive(), &contentAt), 0);
        // The element's length is the header plus the two content bytes.
        ASSERT_EQ(element->length, static_cast<int32_t>(c.header.size() + 2));
        EXPECT_EQ(Bytes(element->data, contentAt), c.header);
        EXPECT_EQ(element->tag, c.tag);
        EXPECT_EQ(element->unusedBits, c.unusedBits);
    }
}

TEST(DerEncode, SmallIntegers) {
    // Values are written big-endian in the fewest bytes, with a 00 in front when the top bit is
    // set. For example, 0x8000 gives "00 80 00" inside "02 03".
    struct Case {
        uint32_t value;
        const char* encoding;
    } const cases[] = {
        {0, "02 01 00"},
        {0x7F, "02 01 7F"},
        {0x80, "02 02 00 80"},
        {0xFF, "02 02 00 FF"},
        {0x100, "02 02 01 00"},
        {0x7FFF, "02 02 7F FF"},
        {0x8000, "02 03 00 80 00"},
        {0xFFFF, "02 03 00 FF FF"},
        {0x10000, "02 03 01 00 00"},
        {0x7FFFFF, "02 03 7F FF FF"},
        {0x800000, "02 04 00 80 00 00"},
        {0x1000000, "02 04 01 00 00 00"},
        {0x7FFFFFFF, "02 04 7F FF FF FF"},
        {0x80000000u, "02 05 00 80 00 00 00"},
        {0xFFFFFFFFu, "02 05 00 FF FF FF FF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const Bytes expected = Hex(c.encoding);
        unsigned char* bytes = nullptr;
        uint32_t count = 0;
        ASSERT_EQ(vesk::DerUnsignedToBytes(c.value, &bytes, &count), 0);
        // DerUnsignedToBytes yields only the content, so it is compared with the expected encoding
        // minus its two header bytes.
        EXPECT_EQ(Bytes(bytes, bytes + count), Bytes(expected.begin() + 2, expected.end()));
        vesk::DerRelease(bytes, count);

        DerChain integer;
        ASSERT_EQ(vesk::DerMakeSmallInteger(c.value, integer.Receive()), 0);
        EXPECT_EQ(BytesOf(integer.get()), expected);
        ExpectEncodedFields(integer.get(), vesk::kDerIntegerTag);
    }
}

TEST(DerEncode, WrapSequence) {
    // 200 bytes of content needs a long-form length, giving "81 C8" (0xC8 = 200).
    struct Case {
        std::vector<Bytes> chain;
        Bytes encoding;
    } const cases[] = {
        {{}, Hex("30 00")},
        {{Hex("02 01 00"), Hex("02 01 05")}, Hex("30 06 02 01 00 02 01 05")},
        {{Bytes(100, 0x41), Bytes(100, 0x42)},
         Hex("30 81 C8") + Bytes(100, 0x41) + Bytes(100, 0x42)},
        {{Bytes(300, 0x43)}, Hex("30 82 01 2C") + Bytes(300, 0x43)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoding.size());
        DerChain chain;
        for (const auto& part : c.chain) {
            chain.Append(dertest::Encoded(part));
        }
        DerChain sequence;
        ASSERT_EQ(vesk::DerWrapSequence(chain.get(), sequence.Receive()), 0);
        EXPECT_EQ(BytesOf(sequence.get()), c.encoding);
        ExpectEncodedFields(sequence.get(), vesk::kDerSequenceTag);
        size_t i = 0;
        for (const DerElement* e = chain.get(); e != nullptr; e = e->next, ++i) {
            ASSERT_LT(i, c.chain.size());
            EXPECT_EQ(BytesOf(e), c.chain[i]) << "chain changed";
        }
    }
}

TEST(DerEncode, StripLeadingZeros) {
    // A call with a null destination only counts the significant bytes, and an all-zero or empty
    // source gives a count of 0. `count` starts at 99 so that a missing write shows.
    struct Case {
        Bytes source;
        Bytes significant;
    } const cases[] = {
        {Hex("00 00 01 00"), Hex("01 00")}, {Hex("00 00 00 00"), {}},  {{}, {}},
        {Hex("80 00"), Hex("80 00")},       {Hex("00 7F"), Hex("7F")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.source));
        uint32_t count = 99;
        EXPECT_EQ(vesk::StripLeadingZeros(c.source.data(), static_cast<uint32_t>(c.source.size()),
                                          nullptr, &count),
                  0);
        ASSERT_EQ(count, c.significant.size());
        Bytes dst(count + 1, 0xEE);
        vesk::StripLeadingZeros(c.source.data(), static_cast<uint32_t>(c.source.size()), dst.data(),
                                &count);
        // The extra 0xEE byte must survive, which shows the copy stopped at `count`.
        EXPECT_EQ(dst, c.significant + Hex("EE")) << "copied more than the count";
    }
}

TEST(DerEncode, RefusesElementsItCannotUse) {
    // A negative length, and data that is null while the length is 3, are both refused.
    DerElement negative{nullptr, -1, 0, 0, 0, nullptr, nullptr};
    DerElement noData{nullptr, 3, 0, 0, 0, nullptr, nullptr};
    DerElement* out = reinterpret_cast<DerElement*>(0x1);
    unsigned char* at = nullptr;
    EXPECT_EQ(vesk::DerEncodeInteger(nullptr, &out), vesk::kDerRefused);
    EXPECT_EQ(vesk::DerEncodeInteger(&negative, &out), vesk::kDerRefused);
    EXPECT_EQ(vesk::DerBuildHeader(&noData, 0x04, &out, &at), vesk::kDerRefused);
    EXPECT_EQ(vesk::DerWrapSequence(&noData, &out), vesk::kDerRefused);
    // None of the refused calls may have replaced the sentinel output pointer.
    EXPECT_EQ(out, reinterpret_cast<DerElement*>(0x1)) << "output set on failure";
}

}  // namespace
