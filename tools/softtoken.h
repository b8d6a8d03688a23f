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

struct TokenChoice {
    std::string description;  // for the demo's report
    bool defaultSoftToken;    // false: a token the environment names
};

// For the demo: the token in use, the default software token made first
// when the environment names none and there is none yet.
TokenChoice EnsureSoftToken(const Output& output);

}  // namespace vtool
