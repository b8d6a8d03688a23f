/* Compiled as C99 with warnings as errors: the public headers are usable
 * from plain C. */
#include "vesk.h"
#include "ztkey_lib.h"

int32_t vesk_c99_check(void);

int32_t vesk_c99_check(void) {
    VESK_HANDLE handle = 0;
    RsaPublicKeyRecord key;
    unsigned char out[128];
    uint32_t outLength = sizeof out;
    key.bits = 1024;
    if (VESK_Initialize(&handle) != VESK_OK) {
        return VESK_E_NO_TOKEN;
    }
    (void)VESK_Verify(handle, 0, 0, &key, out, sizeof out, out, &outLength);
    return VESK_Finalize(handle);
}
