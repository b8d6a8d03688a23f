// Which PKCS#11 slot a slot index 0 to 7 means: the initialised tokens,
// sorted by serial number (then slot id), at most eight. Spare slots that
// hold no initialised token do not count.
#pragma once

#include <p11-kit/pkcs11.h>

#include <cstdint>
#include <vector>

namespace ztp11 {

// Enumerates the tokens again and remembers the result.
std::vector<CK_SLOT_ID> RefreshSlots();
// The slot of index `index` from the last enumeration (enumerating when
// there was none yet); throws Failure{kNotFound} for an empty index.
CK_SLOT_ID SlotAt(uint32_t index, bool refresh);

// Whether the module has lost sight of a token it had: its information
// fails, or shows it uninitialised, after a short wait. SoftHSM2 stays so,
// once it read a token file that another process was rewriting, until it
// is initialised again.
bool TokenLost(CK_FUNCTION_LIST* fn, CK_SLOT_ID slot);

// The token's information, read again for a moment while the module answers
// as one whose token file another process is rewriting; throws on failure.
CK_TOKEN_INFO TokenInfoOf(CK_FUNCTION_LIST* fn, CK_SLOT_ID slot);

// Forgets the last enumeration: the next connection enumerates again.
void ForgetSlots();

// The token's serial number without its blank padding.
std::vector<unsigned char> SerialOf(CK_SLOT_ID slot);
std::vector<unsigned char> SerialOf(const CK_TOKEN_INFO& info);

}  // namespace ztp11
