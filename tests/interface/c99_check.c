/* Compiled as C99 with warnings as errors: the public headers are usable
 * from plain C. */
#include "vesk.h"
#include "ztkey_lib.h"

int32_t vesk_c99_check(void);

int32_t vesk_c99_check(void) {
    VESK_HANDLE handle = 0;
    RsaPublicKeyRecord key;
    ContainerIndex index;
    unsigned char out[128];
    uint32_t outLength = sizeof out;
    key.bits = VESK_SIZE_CLASS_BITS(128);
    index.entries[VESK_INDEX_ENTRIES - 1].name[0] = '\0';
    if (VESK_Initialize(&handle) != VESK_OK) {
        return VESK_E_NO_TOKEN;
    }
    (void)VESK_Verify(handle, 0, 0, &key, out, sizeof out, out, &outLength);
    (void)VESK_WriteData(handle, "file_CSP", (const unsigned char*)&index, sizeof index);
    return VESK_Finalize(handle);
}
