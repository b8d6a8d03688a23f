// One function exported under six names: it reads no argument, touches no
// token and returns 0. Windows aliases the names in the .def file.
#include "export.h"

extern "C" int32_t VeskReturnZero() { return VESK_OK; }

#if defined(_WIN32)
// The .def file maps the six names onto VeskReturnZero.
#else
#define VESK_ZERO_ALIAS(name) \
    VESK_EXPORT int32_t name(void) __attribute__((alias("VeskReturnZero")));
VESK_ZERO_ALIAS(VESK_Encrypt)
VESK_ZERO_ALIAS(VESK_Decrypt)
VESK_ZERO_ALIAS(VESK_GenerateSessionKey)
VESK_ZERO_ALIAS(VESK_GetKeyStatus)
VESK_ZERO_ALIAS(VESK_DeleteKey)
VESK_ZERO_ALIAS(VESK_C_Digest)
#endif
