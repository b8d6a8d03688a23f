/*
 * Checks the RSA key record conversions against hand-built DER. The encoders must emit a SEQUENCE
 * of minimal INTEGERs and reach the named maximum sizes. They must refuse any all-zero field or
 * bad argument without writing, and a field length must take the leading bytes of each field. The
 * decoder must fill both public numbers right-aligned and return the listed error codes on
 * malformed input. Records are built by right-aligning byte strings into zeroed fields, and each
 * encoding is made twice, the first time only for its size.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "der/rsa_record_der.h"
#include "der_test_support.h"

namespace {

using dertest::Bytes;
using dertest::Hex;
using dertest::operator+;
using dertest::Repeat;

constexpr int kOk = 0;

// A number of `size` bytes: `top`, then bytes counting up from 1.
Bytes Number(size_t size, unsigned char top) {
    // For example, Number(4, 0xC5) is C5 01 02 03; sizes up to 256 keep the counter at or below
    // FF.
    Bytes n(size);
    for (size_t i = 0; i < size; ++i) {
        n[i] = static_cast<unsigned char>(i == 0 ? top : i);
    }
    return n;
}

// Right-aligns `number` in the field.
void Put(unsigned char* field, size_t fieldSize, const Bytes& number) {
    // The whole field is cleared first, so an empty number leaves it all zero; `number` must be no
    // longer than the field.
    std::memset(field, 0, fieldSize);
    if (!number.empty()) {
        std::memcpy(field + fieldSize - number.size(), number.data(), number.size());
    }
}

RsaPublicKeyRecord PublicRecord(const Bytes& modulus, const Bytes& exponent) {
    RsaPublicKeyRecord r{};
    Put(r.modulus, sizeof r.modulus, modulus);
    Put(r.publicExponent, sizeof r.publicExponent, exponent);
    return r;
}

// The first call, with a null buffer, only reports the size. The second writes into a vector of
// exactly that size, so a write past the reported length overruns it, and it must report the same
// length.
Bytes EncodePublic(const RsaPublicKeyRecord& r, int* rc, uint32_t fieldLength = 256) {
    uint32_t length = 0;
    *rc = vesk::PublicKeyRecordToDer(&r, nullptr, &length, fieldLength);
    if (*rc != kOk) {
        return {};
    }
    Bytes out(length);  // exactly the reported size
    uint32_t again = 0;
    *rc = vesk::PublicKeyRecordToDer(&r, out.data(), &again, fieldLength);
    EXPECT_EQ(again, length);
    return out;
}

Bytes EncodePrivate(const RsaPrivateKeyRecord& r, int* rc, uint32_t fieldLength = 256) {
    uint32_t length = 0;
    *rc = vesk::PrivateKeyRecordToDer(&r, nullptr, &length, fieldLength);
    if (*rc != kOk) {
        return {};
    }
    Bytes out(length);
    uint32_t again = 0;
    *rc = vesk::PrivateKeyRecordToDer(&r, out.data(), &again, fieldLength);
    EXPECT_EQ(again, length);
    return out;
}

// Compares whole records byte for byte, including the zeros before each right-aligned number.
Bytes RecordBytes(const RsaPublicKeyRecord& r) {
    const auto* p = reinterpret_cast<const unsigned char*>(&r);
    return Bytes(p, p + sizeof r);
}

const Bytes kF4 = Hex("01 00 01");

// A 128-byte modulus with top byte C5 needs a sign byte, giving 129 content bytes (81 81) and a
// SEQUENCE of 3 + 129 + 5 = 137 bytes (81 89). With top byte 7F it stays at 128 (81 80), for 136
// in all (81 88). An exponent of 80 likewise becomes 00 80.
TEST(PublicKeyRecordToDer, EncodesMinimalIntegers) {
    struct Case {
        Bytes modulus;
        Bytes exponent;
        Bytes encoding;
    } const cases[] = {
        {Number(128, 0xC5), kF4,
         Hex("30 81 89 02 81 81 00") + Number(128, 0xC5) + Hex("02 03 01 00 01")},
        {Number(256, 0x80), kF4,
         Hex("30 82 01 0A 02 82 01 01 00") + Number(256, 0x80) + Hex("02 03 01 00 01")},
        {Number(128, 0x7F), kF4,
         Hex("30 81 88 02 81 80") + Number(128, 0x7F) + Hex("02 03 01 00 01")},
        {Number(64, 0xFF), Hex("03"), Hex("30 46 02 41 00") + Number(64, 0xFF) + Hex("02 01 03")},
        {Hex("01"), Hex("80"), Hex("30 07 02 01 01 02 02 00 80")},
        {Number(256, 0xFF), Number(256, 0xFF),
         Hex("30 82 02 0A 02 82 01 01 00") + Number(256, 0xFF) + Hex("02 82 01 01 00") +
             Number(256, 0xFF)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoding.size());
        int rc = -99;
        EXPECT_EQ(EncodePublic(PublicRecord(c.modulus, c.exponent), &rc), c.encoding);
        EXPECT_EQ(rc, kOk);
    }
}

// The named maxima that callers size their buffers by are reached, by the
// records with every field full and every top bit set, and never passed.
TEST(KeyRecordToDer, FullRecordsGiveTheNamedMaxima) {
    RsaPrivateKeyRecord full;
    // Every byte FF gives full-length numbers whose top bits are all set, so each INTEGER carries
    // a sign byte and each encoding is the longest possible.
    std::memset(&full, 0xFF, sizeof full);
    RsaPublicKeyRecord fullPublic;
    std::memcpy(&fullPublic, &full, sizeof fullPublic);
    int rc = -99;
    // The full public record encodes like the last case of EncodesMinimalIntegers: 4 header bytes
    // plus 522, so 526 bytes.
    EXPECT_EQ(EncodePublic(fullPublic, &rc).size(), vesk::kPublicKeyDerMax);
    EXPECT_EQ(rc, kOk);
    EXPECT_EQ(EncodePrivate(full, &rc).size(), vesk::kPrivateKeyDerMax);
    EXPECT_EQ(rc, kOk);
}

// Each field of `full` holds only 09 in its last byte, the smallest nonzero content, and the
// record first encodes successfully; zeroing any one field must then be refused.
TEST(KeyRecordToDer, AllZeroFieldOrBadArgumentsFailUntouched) {
    RsaPrivateKeyRecord full{};
    unsigned char* fields[] = {full.modulus,   full.publicExponent, full.privateExponent,
                               full.prime1,    full.prime2,         full.exponent1,
                               full.exponent2, full.coefficient};
    for (unsigned char* f : fields) {
        f[f == full.modulus || f == full.publicExponent || f == full.privateExponent ? 255 : 127] =
            0x09;
    }
    int rc = -99;
    EncodePrivate(full, &rc);
    ASSERT_EQ(rc, kOk);

    // A refusal must leave the buffer and the length exactly as they were set before the call.
    auto expectRefused = [](int result, const Bytes& out, uint32_t outLength) {
        EXPECT_EQ(result, vesk::kDerRefused);
        EXPECT_EQ(out, Bytes(2000, 0xEE)) << "output written";
        EXPECT_EQ(outLength, 0xDEADu) << "length written";
    };
    for (size_t i = 0; i < std::size(fields); ++i) {
        SCOPED_TRACE(i);
        RsaPrivateKeyRecord r = full;
        // Moves the field's address from `full` to the same offset in `r`; the first three fields
        // are 256 bytes and the rest 128.
        std::memset(fields[i] - reinterpret_cast<unsigned char*>(&full) +
                        reinterpret_cast<unsigned char*>(&r),
                    0, i < 3 ? 256 : 128);
        Bytes out(2000, 0xEE);
        uint32_t outLength = 0xDEAD;
        expectRefused(vesk::PrivateKeyRecordToDer(&r, out.data(), &outLength, 256), out, outLength);
        // Only the modulus and the public exponent are part of the public record.
        if (i < 2) {
            expectRefused(
                vesk::PublicKeyRecordToDer(reinterpret_cast<const RsaPublicKeyRecord*>(&r),
                                           out.data(), &outLength, 256),
                out, outLength);
        }
    }
    // Field lengths of 0 and 1 and anything above the 256-byte fields are refused, while 2 is
    // accepted in the next test.
    for (uint32_t fieldLength : {0u, 1u, 257u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(fieldLength);
        Bytes out(2000, 0xEE);
        uint32_t outLength = 0xDEAD;
        expectRefused(vesk::PrivateKeyRecordToDer(&full, out.data(), &outLength, fieldLength), out,
                      outLength);
    }
    Bytes out(2000, 0xEE);
    uint32_t outLength = 0xDEAD;
    expectRefused(vesk::PublicKeyRecordToDer(nullptr, out.data(), &outLength, 256), out, outLength);
    expectRefused(vesk::PrivateKeyRecordToDer(nullptr, out.data(), &outLength, 256), out,
                  outLength);
    EXPECT_EQ(vesk::PrivateKeyRecordToDer(&full, out.data(), nullptr, 256), vesk::kDerRefused);
}

// The field length takes the first bytes of every field (half of it from
// the 128-byte fields): the same as encoding a record whose fields hold
// just those bytes, right-aligned.
TEST(KeyRecordToDer, FieldLengthTakesTheFieldsLeadingBytes) {
    RsaPrivateKeyRecord r{};
    auto* raw = reinterpret_cast<unsigned char*>(&r);
    // From byte 4 on, the record gets the varying pattern i*7+1, so the leading bytes differ from
    // field to field.
    for (size_t i = 4; i < sizeof r; ++i) {
        raw[i] = static_cast<unsigned char>(i * 7 + 1);
    }
    for (uint32_t fieldLength : {2u, 3u, 100u, 255u}) {
        SCOPED_TRACE(fieldLength);
        RsaPrivateKeyRecord shifted{};
        // For example, field length 3 takes 3 bytes of each 256-byte field and 1 of each 128-byte
        // field; 255 takes 255 and 127.
        const uint32_t half = fieldLength / 2;
        const struct {
            const unsigned char* from;
            unsigned char* to;
            size_t size;
            uint32_t take;
        } fields[] = {
            {r.modulus, shifted.modulus, 256, fieldLength},
            {r.publicExponent, shifted.publicExponent, 256, fieldLength},
            {r.privateExponent, shifted.privateExponent, 256, fieldLength},
            {r.prime1, shifted.prime1, 128, half},
            {r.prime2, shifted.prime2, 128, half},
            {r.exponent1, shifted.exponent1, 128, half},
            {r.exponent2, shifted.exponent2, 128, half},
            {r.coefficient, shifted.coefficient, 128, half},
        };
        for (const auto& f : fields) {
            Put(f.to, f.size, Bytes(f.from, f.from + f.take));
        }
        int rc = -99;
        int rcShifted = -99;
        // Encoding with a field length must equal encoding, at the full length 256, a record that
        // holds just the taken bytes right-aligned.
        EXPECT_EQ(EncodePrivate(r, &rc, fieldLength), EncodePrivate(shifted, &rcShifted));
        EXPECT_EQ(rc, kOk);
        EXPECT_EQ(rcShifted, kOk);
        EXPECT_EQ(EncodePublic(reinterpret_cast<const RsaPublicKeyRecord&>(r), &rc, fieldLength),
                  EncodePublic(reinterpret_cast<const RsaPublicKeyRecord&>(shifted), &rcShifted));
    }
}

TEST(DerToPublicKeyRecord, FillsBothNumbersRightAligned) {
    const Bytes modulus = Number(128, 0xC5);
    struct Case {
        Bytes der;
        Bytes modulus;
        Bytes exponent;
    } const cases[] = {
        {Hex("30 81 89 02 81 81 00") + modulus + Hex("02 03 01 00 01"), modulus, kF4},
        {Hex("30 82 01 0A 02 82 01 01 00") + Number(256, 0x80) + Hex("02 03 01 00 01"),
         Number(256, 0x80), kF4},
        // A third element is ignored; so are the tags.
        {Hex("30 09 02 01 05 02 01 03 02 01 07"), Hex("05"), Hex("03")},
        {Hex("30 06 04 01 05 A0 01 03"), Hex("05"), Hex("03")},
        // Only a single sign byte is dropped; an empty number stays zero.
        {Hex("30 08 02 03 00 00 80 02 01 03"), Hex("80"), Hex("03")},
        {Hex("30 04 02 00 02 00"), {}, {}},
        // Exactly 256 bytes after the sign byte still fit.
        {Hex("30 82 01 0A 02 82 01 01 00") + Repeat(0xFF, 256) + Hex("02 03 01 00 01"),
         Repeat(0xFF, 256), kF4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.der.size());
        RsaPublicKeyRecord r;
        // The fill checks that decoding writes every byte of both fields, including the zeros
        // before each number.
        std::memset(&r, 0xAA, sizeof r);
        ASSERT_EQ(vesk::DerToPublicKeyRecord(&r, c.der.data(), static_cast<int32_t>(c.der.size())),
                  kOk);
        EXPECT_EQ(RecordBytes(r), RecordBytes(PublicRecord(c.modulus, c.exponent)));
    }
}

// Both 257-byte cases exceed the 256-byte field. The modulus starts with 01, so it has no sign
// byte to drop, and the exponent still has 257 bytes after its 00 is dropped.
TEST(DerToPublicKeyRecord, RefusesMalformedInput) {
    const Bytes modulus = Number(128, 0xC5);
    // `valid` is 3 header bytes plus 137 content bytes, 140 in all, so the trailing-byte case is
    // 141.
    const Bytes valid = Hex("30 81 89 02 81 81 00") + modulus + Hex("02 03 01 00 01");
    // What the record must hold afterwards. It stays untouched when the arguments are refused with
    // -2, and is all zero when decoding fails before any number is stored. When only the second
    // number fails, it holds the modulus 05 with a zero exponent.
    enum Left { kUntouched, kZero, kModulusOnly };
    struct Case {
        const char* what;
        Bytes der;
        int32_t length;
        int rc;
        Left left;
    } const cases[] = {
        {"trailing byte", valid + Hex("00"), 141, -5, kZero},
        {"length 0", valid, 0, -2, kUntouched},
        {"negative length", valid, -1, -2, kUntouched},
        {"not a SEQUENCE", Hex("31 03 02 01 05"), 5, -5, kZero},
        {"empty SEQUENCE", Hex("30 00"), 2, -5, kZero},
        {"one element", Hex("30 03 02 01 05"), 5, -5, kZero},
        {"indefinite length", Hex("30 80 02 01 05 02 01 03 00 00"), 10, -5, kZero},
        {"5 length bytes", Hex("30 85 00 00 00 00 06 02 01 05 02 01 03"), 13, -5, kZero},
        {"inner past the end", Hex("30 06 02 01 05 02 05 03"), 8, -5, kZero},
        {"modulus of 257 bytes",
         Hex("30 82 01 08 02 82 01 01 01") + Repeat(0x11, 256) + Hex("02 01 03"), 268, -5, kZero},
        {"exponent of 257 bytes", Hex("30 82 01 09 02 01 05 02 82 01 02 00 80") + Repeat(0x11, 256),
         269, -5, kModulusOnly},
        {"BIT STRING without its unused-bits byte", Hex("30 05 02 01 05 03 00"), 7, -5,
         kModulusOnly},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RsaPublicKeyRecord r;
        std::memset(&r, 0xAA, sizeof r);
        const RsaPublicKeyRecord before = r;
        EXPECT_EQ(vesk::DerToPublicKeyRecord(&r, c.der.data(), c.length), c.rc);
        switch (c.left) {
        case kUntouched: EXPECT_EQ(RecordBytes(r), RecordBytes(before)); break;
        case kZero: EXPECT_EQ(RecordBytes(r), RecordBytes(RsaPublicKeyRecord{})); break;
        case kModulusOnly:
            EXPECT_EQ(RecordBytes(r), RecordBytes(PublicRecord(Hex("05"), Bytes(1, 0))));
            break;
        }
    }
    // A null record or null input is refused with kDerRefused rather than one of the codes above.
    EXPECT_EQ(vesk::DerToPublicKeyRecord(nullptr, valid.data(), 140), vesk::kDerRefused);
    RsaPublicKeyRecord r{};
    EXPECT_EQ(vesk::DerToPublicKeyRecord(&r, nullptr, 140), vesk::kDerRefused);
}

}  // namespace
