/*
 * A host that knows vesk_rq_dll.dll only through LoadLibrary and
 * GetProcAddress. Every export must resolve by its ordinal and by its name
 * to one address, and ordinal 3033 must not resolve; then the host session
 * (host_scenario.c) runs through the pointers got by ordinal
 * (`vesk_ordinal_probe ordinal`) or by name (`vesk_ordinal_probe name`).
 * Prints the session's report, or "probe: ..." on a failure to load or
 * resolve; exits nonzero on any failure.
 *
 * `vesk_ordinal_probe plugin PATH` loads the DLL by full path from a folder
 * that also holds ztkey_lib.dll, as a host loads a plug-in, first plainly,
 * then with LOAD_WITH_ALTERED_SEARCH_PATH, and prints the error of each
 * ("plain=126 altered=0": the token library is found only the second way).
 */
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "host_scenario.h"

static const struct {
    WORD ordinal;
    const char* name;
    size_t field;
} kExports[] = {
    {3010, "VESK_Initialize", offsetof(VeskExports, Initialize)},
    {3011, "VESK_Finalize", offsetof(VeskExports, Finalize)},
    {3012, "VESK_GenerateKeyPair", offsetof(VeskExports, GenerateKeyPair)},
    {3013, "VESK_SetKeyPair", offsetof(VeskExports, SetKeyPair)},
    {3014, "VESK_GetPublicKey", offsetof(VeskExports, GetPublicKey)},
    {3015, "VESK_PublicEncrypt", offsetof(VeskExports, PublicEncrypt)},
    {3016, "VESK_PrivateDecrypt", offsetof(VeskExports, PrivateDecrypt)},
    {3017, "VESK_Sign", offsetof(VeskExports, Sign)},
    {3018, "VESK_Verify", offsetof(VeskExports, Verify)},
    {3019, "VESK_Encrypt", offsetof(VeskExports, Encrypt)},
    {3020, "VESK_Decrypt", offsetof(VeskExports, Decrypt)},
    {3021, "VESK_VerifyPin", offsetof(VeskExports, VerifyPin)},
    {3022, "VESK_ChangePin", offsetof(VeskExports, ChangePin)},
    {3023, "VESK_UnblockPin", offsetof(VeskExports, UnblockPin)},
    {3024, "VESK_GenerateRandomBytes", offsetof(VeskExports, GenerateRandomBytes)},
    {3025, "VESK_GenerateSessionKey", offsetof(VeskExports, GenerateSessionKey)},
    {3026, "VESK_GetKeyStatus", offsetof(VeskExports, GetKeyStatus)},
    {3027, "VESK_DeleteKey", offsetof(VeskExports, DeleteKey)},
    {3028, "VESK_WriteData", offsetof(VeskExports, WriteData)},
    {3029, "VESK_ReadData", offsetof(VeskExports, ReadData)},
    {3030, "VESK_C_Digest", offsetof(VeskExports, C_Digest)},
    {3031, "VESK_SetPublicKeyCert", offsetof(VeskExports, SetPublicKeyCert)},
    {3032, "VESK_GetPublicKeyCert", offsetof(VeskExports, GetPublicKeyCert)},
    {3034, "VESK_CreateContainer", offsetof(VeskExports, CreateContainer)},
    {3035, "VESK_GetICSN", offsetof(VeskExports, GetICSN)},
    {3036, "VESK_Format", offsetof(VeskExports, Format)},
};
enum { ORD_UNASSIGNED = 3033 };

static int LoadAsPlugin(const char* path) {
    HMODULE plain, altered;
    unsigned long plainError = 0, alteredError = 0;
    plain = LoadLibraryA(path);
    if (plain == NULL) {
        plainError = (unsigned long)GetLastError();
    }
    altered = LoadLibraryExA(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (altered == NULL) {
        alteredError = (unsigned long)GetLastError();
    }
    printf("plain=%lu altered=%lu\n", plainError, alteredError);
    return 0;
}

int main(int argc, char** argv) {
    const int byName = argc > 1 && strcmp(argv[1], "name") == 0;
    VeskExports exports;
    static char report[2048];
    size_t i;
    int failed;

    HMODULE dll;
    if (argc > 2 && strcmp(argv[1], "plugin") == 0) {
        return LoadAsPlugin(argv[2]);
    }
    dll = LoadLibraryA("vesk_rq_dll.dll");
    if (dll == NULL) {
        printf("probe: LoadLibrary failed, error %lu\n", (unsigned long)GetLastError());
        return 1;
    }
    if (GetProcAddress(dll, MAKEINTRESOURCEA(ORD_UNASSIGNED)) != NULL) {
        printf("probe: ordinal %d resolves but must be unassigned\n", ORD_UNASSIGNED);
        return 1;
    }
    memset(&exports, 0, sizeof exports);
    for (i = 0; i < sizeof kExports / sizeof kExports[0]; ++i) {
        FARPROC byOrdinal = GetProcAddress(dll, MAKEINTRESOURCEA(kExports[i].ordinal));
        FARPROC named = GetProcAddress(dll, kExports[i].name);
        if (byOrdinal == NULL || byOrdinal != named) {
            printf("probe: ordinal %u does not resolve to %s\n", (unsigned)kExports[i].ordinal,
                   kExports[i].name);
            return 1;
        }
        /* Every field is a pointer to a VESK_CALL function. */
        memcpy((char*)&exports + kExports[i].field, byName ? &named : &byOrdinal, sizeof(FARPROC));
    }

    failed = RunHostScenario(&exports, report, sizeof report);
    printf("%s\n", report);
    FreeLibrary(dll);
    return failed;
}
