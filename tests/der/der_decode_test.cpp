/*
 * Table-driven tests for the DER reader. They cover identifier and length fields read from a
 * cursor bounded by an end pointer, SEQUENCEs split into chains of inner elements, and single
 * elements reduced to their content. Every failing case must leave the cursor, the output list or
 * the result struct as it was, and the input element unchanged. The last test cuts a nested valid
 * SEQUENCE at each length and appends bytes to it, to show that only the exact encoding is
 * accepted.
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

constexpr int kOk = vesk::kDerOk;
constexpr int kBad = vesk::kDerMalformed;

TEST(DerRead, Identifier) {
    // `count` is the number of bytes the identifier takes. For example, "1F 81 00" gives tag (1 <<
    // 7) + 0 = 128 in three bytes.
    struct Case {
        const char* bytes;
        int rc;
        uint32_t tag;
        uint32_t count;
    } const cases[] = {
        {"02", kOk, 2, 1},
        {"03", kOk, 3, 1},
        {"30", kOk, 16, 1},
        {"10", kOk, 16, 1},
        {"50", kOk, 16, 1},
        {"70", kOk, 16, 1},
        {"A0", kOk, 160, 1},
        {"1F 81 00", kOk, 128, 3},
        {"1F 1E", kOk, 30, 2},
        {"BF 01", kOk, 1, 2},
        {"1F 8F FF FF FF 7F", kOk, 0xFFFFFFFFu, 6},
        {"", kBad, 0, 0},
        {"1F", kBad, 0, 0},
        {"1F 81", kBad, 0, 0},
        {"1F 9F FF FF FF 7F", kBad, 0, 0},  // above 32 bits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        // The trailing 05 lies just past `end` but inside the vector, so a read beyond `end`
        // yields a wrong answer instead of leaving the buffer.
        const Bytes in = Hex(c.bytes) + Hex("05");  // a byte after the identifier
        const unsigned char* end = in.data() + in.size() - 1;
        const unsigned char* cursor = in.data();
        uint32_t tag = 0;
        uint32_t count = 0;
        // On success the cursor advances by exactly `count`; on failure it must not move.
        ASSERT_EQ(vesk::DerReadIdentifier(&cursor, end, &tag, &count), c.rc);
        if (c.rc == kOk) {
            EXPECT_EQ(tag, c.tag);
            EXPECT_EQ(count, c.count);
            EXPECT_EQ(cursor, in.data() + c.count);
        } else {
            EXPECT_EQ(cursor, in.data());
        }
    }
}

TEST(DerRead, Length) {
    // In the long form the low bits of the first byte give the number of length bytes that follow:
    // "82 01 2C" is 0x012C = 300 in three bytes. More than four such bytes, or 0x80 (indefinite),
    // is refused.
    struct Case {
        const char* bytes;
        int rc;
        uint32_t length;
        uint32_t count;
    } const cases[] = {
        {"00", kOk, 0, 1},
        {"7F", kOk, 127, 1},
        {"81 05", kOk, 5, 2},  // not minimal, accepted
        {"82 00 80", kOk, 128, 3},
        {"82 01 2C", kOk, 300, 3},
        {"84 00 00 01 00", kOk, 256, 5},
        {"84 FF FF FF FF", kOk, 0xFFFFFFFFu, 5},
        {"80", kBad, 0, 0},  // indefinite form
        {"85 00 00 00 00 01", kBad, 0, 0},
        {"FF", kBad, 0, 0},
        {"", kBad, 0, 0},
        {"81", kBad, 0, 0},
        {"84 00 00 01", kBad, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const Bytes in = Hex(c.bytes) + Hex("05");
        const unsigned char* end = in.data() + in.size() - 1;
        const unsigned char* cursor = in.data();
        uint32_t length = 0;
        uint32_t count = 0;
        ASSERT_EQ(vesk::DerReadLength(&cursor, end, &length, &count), c.rc);
        if (c.rc == kOk) {
            EXPECT_EQ(length, c.length);
            EXPECT_EQ(count, c.count);
            EXPECT_EQ(cursor, in.data() + c.count);
        } else {
            EXPECT_EQ(cursor, in.data());
        }
    }
}

// A SEQUENCE is accepted only when its inner elements end exactly at the content end and nothing
// follows it. Identifier 0x10 is accepted as well, while 0x31 is refused.
TEST(DerParse, Sequence) {
    struct Case {
        const char* bytes;
        int rc;
        std::vector<const char*> inner;
        std::vector<uint32_t> tags;
    } const cases[] = {
        {"30 00", kOk, {}, {}},
        {"30 03 02 01 05", kOk, {"02 01 05"}, {2}},
        {"30 06 02 01 00 02 01 05", kOk, {"02 01 00", "02 01 05"}, {2, 2}},
        {"30 81 03 02 01 05", kOk, {"02 01 05"}, {2}},
        {"10 03 02 01 05", kOk, {"02 01 05"}, {2}},
        // Inner elements are neither examined nor descended into.
        {"30 07 30 03 02 01 05 A0 00", kOk, {"30 03 02 01 05", "A0 00"}, {16, 160}},
        {"30 04 1F 81 00 00", kOk, {"1F 81 00 00"}, {128}},
        {"30 03 02 01 05 00", kBad, {}, {}},  // a byte after the SEQUENCE
        {"30 04 02 01 05", kBad, {}, {}},     // content shorter than announced
        {"31 03 02 01 05", kBad, {}, {}},
        {"02 01 05", kBad, {}, {}},
        {"30 85 00 00 00 00 03 02 01 05", kBad, {}, {}},
        {"30 80 02 01 05 00 00", kBad, {}, {}},  // indefinite
        {"30", kBad, {}, {}},
        {"", kBad, {}, {}},
        // Inner elements running past the content end.
        {"30 03 02 05 05", kBad, {}, {}},
        {"30 02 02 81", kBad, {}, {}},
        {"30 01 1F", kBad, {}, {}},
        {"30 04 02 01 05 02", kBad, {}, {}},
        {"30 06 02 01 05 02 84 FF", kBad, {}, {}},
        {"30 07 02 84 FF FF FF FF 05", kBad, {}, {}},
        {"30 03 02 80 00", kBad, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const Bytes in = Hex(c.bytes);
        DerChain input(dertest::Encoded(in));
        // This sentinel must survive any refusal, which shows that the list is only set on
        // success.
        DerElement* list = reinterpret_cast<DerElement*>(0x1);
        const int rc = vesk::DerParseSequence(input.get(), &list);
        ASSERT_EQ(rc, c.rc);
        // Parsing must not change the bytes of the input element.
        EXPECT_EQ(BytesOf(input.get()), in) << "input changed";
        if (rc != kOk) {
            EXPECT_EQ(list, reinterpret_cast<DerElement*>(0x1)) << "list set on failure";
            continue;
        }
        // DerChain takes ownership of the parsed list so that it is freed when the iteration ends.
        DerChain owned(list);
        const DerElement* prev = nullptr;
        size_t i = 0;
        // Walks the chain forward and checks each back link against the element visited before it.
        for (const DerElement* e = list; e != nullptr; prev = e, e = e->next, ++i) {
            ASSERT_LT(i, c.inner.size());
            EXPECT_EQ(BytesOf(e), Hex(c.inner[i]));
            EXPECT_EQ(e->tag, c.tags[i]);
            EXPECT_EQ(e->mode, vesk::kDerModeEncoded);
            EXPECT_EQ(e->unusedBits, 0u);
            EXPECT_EQ(e->prev, prev);
        }
        EXPECT_EQ(i, c.inner.size());
    }
}

TEST(DerParse, Element) {
    // For an INTEGER a leading 00 is dropped only when the next byte has its top bit set: "00 80"
    // gives "80", while "00 7F" and "00 00 80" are kept whole. For a BIT STRING the first content
    // byte, the unused-bits count, is dropped.
    struct Case {
        const char* bytes;
        int rc;
        const char* content;
        uint32_t tag;
    } const cases[] = {
        {"02 02 00 80", kOk, "80", 2},
        {"02 02 00 7F", kOk, "00 7F", 2},
        {"02 01 00", kOk, "00", 2},
        {"02 03 00 00 80", kOk, "00 00 80", 2},
        {"02 02 00 FF", kOk, "FF", 2},
        {"02 00", kOk, "", 2},
        {"02 81 02 00 80", kOk, "80", 2},
        {"04 02 00 80", kOk, "00 80", 4},  // the sign byte is an INTEGER's only
        {"03 03 05 AB CD", kOk, "AB CD", 3},
        {"03 01 00", kOk, "", 3},
        {"30 03 02 01 05", kOk, "02 01 05", 16},
        {"03 00", kBad, "", 0},  // no unused-bits byte
        {"02 02 00", kBad, "", 0},
        {"02 01 05 00", kBad, "", 0},
        {"02 80 05 00 00", kBad, "", 0},
        {"02 85 00 00 00 00 01 05", kBad, "", 0},
        {"1F", kBad, "", 0},
        {"", kBad, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const Bytes in = Hex(c.bytes);
        DerChain input(dertest::Encoded(in));
        unsigned char held = 0x5A;
        // Sets every field to a non-default value so the memcmp on failure catches a partial
        // write.
        const DerElement before{&held, 1, 7, 9, 11, nullptr, nullptr};
        DerElement result = before;
        const int rc = vesk::DerParseElement(input.get(), &result);
        ASSERT_EQ(rc, c.rc);
        EXPECT_EQ(BytesOf(input.get()), in) << "input changed";
        if (rc != kOk) {
            EXPECT_EQ(std::memcmp(&result, &before, sizeof result), 0) << "result changed";
            continue;
        }
        EXPECT_EQ(BytesOf(&result), Hex(c.content));
        EXPECT_EQ(result.tag, c.tag);
        EXPECT_EQ(result.mode, vesk::kDerModeEncoded);
        EXPECT_EQ(result.unusedBits, 0u);
        EXPECT_EQ(result.next, nullptr);
        EXPECT_EQ(result.prev, nullptr);
        // Content returned on success is allocated and must be released with its length.
        vesk::DerRelease(result.data, static_cast<size_t>(result.length));
    }
}

TEST(DerParse, EveryTruncationAndExtensionIsRefused) {
    // Nested, long-form and high-tag elements, so that a cut falls inside
    // every kind of field.
    const Bytes valid = Hex("30 82 00 11 02 81 03 00 80 01 1F 81 00 02 AB CD 30 03 02 01 05");
    // Each prefix, from empty up to one byte short, must be refused.
    for (size_t cut = 0; cut < valid.size(); ++cut) {
        SCOPED_TRACE(cut);
        DerChain prefix(dertest::Encoded(Bytes(valid.begin(), valid.begin() + cut)));
        DerElement* list = nullptr;
        EXPECT_EQ(vesk::DerParseSequence(prefix.get(), &list), kBad);
    }
    // One extra byte after the complete SEQUENCE is refused whatever its value.
    for (unsigned extra : {0x00u, 0x30u, 0xFFu}) {
        DerChain longer(dertest::Encoded(valid + Bytes{static_cast<unsigned char>(extra)}));
        DerElement* list = nullptr;
        EXPECT_EQ(vesk::DerParseSequence(longer.get(), &list), kBad);
    }
    // The whole input parses, so the refusals above come only from the cut or the added byte.
    DerChain whole(dertest::Encoded(valid));
    DerChain list;
    EXPECT_EQ(vesk::DerParseSequence(whole.get(), list.Receive()), kOk);
}

}  // namespace
