// The default software token: a SoftHSM2 configuration and token directory
// under ~/.local/share/vesk/softhsm, made by the vesk-softtoken script.
#pragma once

#include <string>

#include "output.h"

namespace vtool {

// When the environment chooses no PKCS#11 module and no SoftHSM2
// configuration, and the default software token exists, points SoftHSM2 at
// it. Runs before the library is first called.
void UseDefaultSoftToken(const Output& output);

// For the demo: the software token in use, made first if there is none.
// Returns a description of it for the report.
std::string EnsureSoftToken(const Output& output);

}  // namespace vtool
