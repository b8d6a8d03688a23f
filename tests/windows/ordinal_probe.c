/*
 * Loads vesk_rq_dll.dll, resolves three exports by ordinal and calls them
 * against the fake token library, printing one line of what it saw:
 *   init=<rc> icsn=<rc> serial=<text> sign=<rc>
 * A failure to load or resolve prints "probe: ..." and exits nonzero.
 */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "vesk.h"

typedef __typeof__(&VESK_Initialize) InitializeFn;
typedef __typeof__(&VESK_Finalize) FinalizeFn;
typedef __typeof__(&VESK_Sign) SignFn;
typedef __typeof__(&VESK_GetICSN) GetIcsnFn;

enum { ORD_INITIALIZE = 3010, ORD_FINALIZE = 3011, ORD_SIGN = 3017, ORD_UNASSIGNED = 3033,
       ORD_GETICSN = 3035 };

/* The export at `ordinal`, checked to be the one exported as `name`. */
static void (*Resolve(HMODULE dll, WORD ordinal, const char *name))(void) {
    FARPROC byOrdinal = GetProcAddress(dll, MAKEINTRESOURCEA(ordinal));
    FARPROC byName = GetProcAddress(dll, name);
    if (byOrdinal == NULL || byOrdinal != byName) {
        printf("probe: ordinal %u does not resolve to %s\n", (unsigned)ordinal, name);
        return NULL;
    }
    return (void (*)(void))byOrdinal;
}

int main(void) {
    HMODULE dll = LoadLibraryA("vesk_rq_dll.dll");
    if (dll == NULL) {
        printf("probe: LoadLibrary failed, error %lu\n", (unsigned long)GetLastError());
        return 1;
    }
    if (GetProcAddress(dll, MAKEINTRESOURCEA(ORD_UNASSIGNED)) != NULL) {
        printf("probe: ordinal %d resolves but must be unassigned\n", ORD_UNASSIGNED);
        return 1;
    }
    InitializeFn initialize = (InitializeFn)Resolve(dll, ORD_INITIALIZE, "VESK_Initialize");
    FinalizeFn finalize = (FinalizeFn)Resolve(dll, ORD_FINALIZE, "VESK_Finalize");
    SignFn sign = (SignFn)Resolve(dll, ORD_SIGN, "VESK_Sign");
    GetIcsnFn getIcsn = (GetIcsnFn)Resolve(dll, ORD_GETICSN, "VESK_GetICSN");
    if (!initialize || !finalize || !sign || !getIcsn) {
        return 1;
    }

    VESK_HANDLE handle = NULL;
    const int32_t initRc = initialize(&handle);
    if (initRc != VESK_OK) {
        printf("init=%d\n", (int)initRc);
        return 1;
    }

    /* One byte more than the 20 offered, so the text always ends. */
    unsigned char serial[21] = {0};
    const int32_t icsnRc = getIcsn(handle, serial);

    unsigned char input[128] = {0};
    unsigned char output[256];
    uint32_t outputLength = sizeof output;
    const int32_t signRc = sign(handle, "absent.sig", 0, input, sizeof input, output,
                                &outputLength);

    finalize(handle);
    printf("init=%d icsn=%d serial=%s sign=%d\n", (int)initRc, (int)icsnRc,
           (const char *)serial, (int)signRc);
    FreeLibrary(dll);
    return 0;
}
