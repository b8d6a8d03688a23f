// The fixed values a format gives the token: its FormatParams record and
// the PINs verified before and after it.
#pragma once

#include <cstdint>

#include "ztkey_lib.h"

namespace vesk {

// The SO PIN the token must already have, and the one the format keeps.
constexpr char kFormatSoPin[] = "482916";
// The user PIN the format sets and then verifies.
constexpr char kFormatUserPin[] = "7395";

void BuildFormatParams(FormatParams* out) noexcept;

}  // namespace vesk
