/*
 * Fills the packed 84-byte FormatParams record that VESK_Format passes to ZT_FormatDidu. The
 * label, key bytes and both PINs are copied without their terminating NULs, and six 32-bit numbers
 * are stored little-endian at fixed offsets. The static_asserts tie each field to its offset, so a
 * layout change in the header stops the build instead of shifting bytes.
 */
#include "format_params.h"

#include <cstddef>
#include <cstring>

#include "byte_order.h"

namespace vesk {

// Offsets like 17 and 25, right after an 8-byte field, show the record has no padding; SetLe32
// writes through these same offsets.
static_assert(offsetof(FormatParams, label) == 0);
static_assert(offsetof(FormatParams, keyValue) == 17);
static_assert(offsetof(FormatParams, soPin) == 25);
static_assert(offsetof(FormatParams, userPin) == 42);
static_assert(offsetof(FormatParams, zero) == 59);
static_assert(offsetof(FormatParams, value60) == 60);
static_assert(offsetof(FormatParams, soPinLength) == 64);
static_assert(offsetof(FormatParams, userPinLength) == 68);
static_assert(offsetof(FormatParams, value72) == 72);
static_assert(offsetof(FormatParams, value76) == 76);
static_assert(offsetof(FormatParams, value80) == 80);
static_assert(sizeof(FormatParams) == 84);

namespace {

constexpr char kLabel[] = "AAQF_JEOSMMS";
constexpr uint8_t kKeyValue[8] = {0x5A, 0xC3, 0x19, 0xE7, 0x40, 0xB2, 0x6D, 0x8F};

// The copies below leave out the NUL. Because sizeof counts that NUL, each assert demands one byte
// more room than the copy uses.
static_assert(sizeof kLabel <= sizeof FormatParams::label);
static_assert(sizeof kFormatSoPin <= sizeof FormatParams::soPin);
static_assert(sizeof kFormatUserPin <= sizeof FormatParams::userPin);

// The record's numbers are little-endian whatever the host; stored by
// offset because the record is packed.
void SetLe32(FormatParams* params, size_t offset, uint32_t value) noexcept {
    StoreLe32(reinterpret_cast<unsigned char*>(params) + offset, value);
}

}  // namespace

void BuildFormatParams(FormatParams* out) noexcept {
    // Zeroing first leaves the unused tails of the label and PIN fields, and the byte at offset
    // 59, as zero.
    std::memset(out, 0, sizeof *out);
    std::memcpy(out->label, kLabel, sizeof kLabel - 1);
    std::memcpy(out->keyValue, kKeyValue, sizeof kKeyValue);
    std::memcpy(out->soPin, kFormatSoPin, sizeof kFormatSoPin - 1);
    std::memcpy(out->userPin, kFormatUserPin, sizeof kFormatUserPin - 1);
    SetLe32(out, offsetof(FormatParams, value60), 14);
    // The stored lengths equal the copied byte counts: sizeof minus the NUL.
    SetLe32(out, offsetof(FormatParams, soPinLength), sizeof kFormatSoPin - 1);
    SetLe32(out, offsetof(FormatParams, userPinLength), sizeof kFormatUserPin - 1);
    SetLe32(out, offsetof(FormatParams, value72), 1);
    SetLe32(out, offsetof(FormatParams, value76), 1);
    SetLe32(out, offsetof(FormatParams, value80), 0);
}

}  // namespace vesk
