// One function exported under six names: it reads no argument, touches no
// token and returns 0. The six are aliases of it, so they share its address
// (on Windows too, where the .def file then lists plain names only).
#include "export.h"

extern "C" int32_t VESK_CALL VeskReturnZero() { return VESK_OK; }

// clang takes gcc's nothrow here for an exception specification the
// header's declaration lacks, and refuses the mismatch.
#if defined(__clang__)
#define VESK_ZERO_ALIAS(name) \
    VESK_EXPORT int32_t name(void) __attribute__((alias("VeskReturnZero")));
#else
#define VESK_ZERO_ALIAS(name) \
    VESK_EXPORT int32_t name(void) __attribute__((alias("VeskReturnZero"), nothrow));
#endif
VESK_ZERO_ALIAS(VESK_Encrypt)
VESK_ZERO_ALIAS(VESK_Decrypt)
VESK_ZERO_ALIAS(VESK_GenerateSessionKey)
VESK_ZERO_ALIAS(VESK_GetKeyStatus)
VESK_ZERO_ALIAS(VESK_DeleteKey)
VESK_ZERO_ALIAS(VESK_C_Digest)
