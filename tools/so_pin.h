// The SO PIN, which the library's exports only ever present (its format
// uses the fixed factory one): changed, and a format with a changed one,
// through the token library directly.
#pragma once

#include <string>

#include "output.h"
#include "token.h"

namespace vtool {

// Published with the library, so anyone can use it until it is changed.
inline constexpr char kFactorySoPin[] = "482916";
// A format carries the SO PIN in a 17-byte field with its NUL.
inline constexpr size_t kSoPinMax = 16;

// Checks the current SO PIN, then changes it.
void ChangeSoPin(const Token& token, const std::string& soPin, const std::string& newSoPin,
                 const Output& output);

// The library's format, step for step and with its codes, but presenting
// and keeping the given SO PIN instead of the factory one.
void FormatWithSoPin(const std::string& soPin, const Output& output);

// On stderr and in the JSON fields: the token answers to the factory SO PIN.
void WarnFactorySoPin(Output& output);

}  // namespace vtool
