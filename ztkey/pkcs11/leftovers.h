// Objects that a create cut short leaves behind on some modules. SoftHSM2
// writes a new object's file attribute by attribute before the template's
// values, so a process stopped in between leaves an object with no label,
// no ID and no content, or even no class: nobody can use or name it, and
// every search pays for it. Writes clear them.
#pragma once

#include <p11-kit/pkcs11.h>

#include <atomic>
#include <cstdint>

#include "attributes.h"

namespace ztp11 {

// When this process last swept a token. A sweep looks at every object,
// so a process sweeps a token at most once a minute, at its first write.
class LeftoverSweeps {
public:
    // Whether a sweep is due; if so it counts as done from now.
    bool Due();

private:
    std::atomic<int64_t> last_{0};  // steady clock, milliseconds; 0: never
};

// Destroys the unfinished objects on the token, those that stay unfinished
// across a short pause: an object that another process is making looks the
// same for a moment. Never fails: a leftover only slows searches down.
void ClearUnfinished(Objects& objects, LeftoverSweeps& sweeps);

}  // namespace ztp11
