/*
 * A host built by the MSVC rules (clang-cl, lld-link) with no SDK and no C
 * runtime, linked against the kit's vesk_rq_dll.lib: the exports are
 * reached through the import library, then the host session runs. Writes
 * the session's report to standard output; the exit code is 0 when it
 * passed. Entry point HostMain.
 */
#include "host_scenario.h"

/* kernel32, declared here for want of the SDK's headers. */
__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* data, unsigned long size,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);
static char report[2048];
void HostMain(void) {
    /* Assigned, not cast: each export must have its field's exact type,
     * VESK_CALL included. */
    VeskExports x;
    unsigned long n = 0, len = 0;
    int failed;
    x.Initialize = VESK_Initialize;
    x.Finalize = VESK_Finalize;
    x.GenerateKeyPair = VESK_GenerateKeyPair;
    x.SetKeyPair = VESK_SetKeyPair;
    x.GetPublicKey = VESK_GetPublicKey;
    x.PublicEncrypt = VESK_PublicEncrypt;
    x.PrivateDecrypt = VESK_PrivateDecrypt;
    x.Sign = VESK_Sign;
    x.Verify = VESK_Verify;
    x.Encrypt = VESK_Encrypt;
    x.Decrypt = VESK_Decrypt;
    x.VerifyPin = VESK_VerifyPin;
    x.ChangePin = VESK_ChangePin;
    x.UnblockPin = VESK_UnblockPin;
    x.GenerateRandomBytes = VESK_GenerateRandomBytes;
    x.GenerateSessionKey = VESK_GenerateSessionKey;
    x.GetKeyStatus = VESK_GetKeyStatus;
    x.DeleteKey = VESK_DeleteKey;
    x.WriteData = VESK_WriteData;
    x.ReadData = VESK_ReadData;
    x.C_Digest = VESK_C_Digest;
    x.SetPublicKeyCert = VESK_SetPublicKeyCert;
    x.GetPublicKeyCert = VESK_GetPublicKeyCert;
    x.CreateContainer = VESK_CreateContainer;
    x.GetICSN = VESK_GetICSN;
    x.Format = VESK_Format;
    failed = RunHostScenario(&x, report, sizeof report - 1);
    while (report[len] != '\0') {
        ++len;
    }
    report[len++] = '\n';
    WriteFile(GetStdHandle((unsigned long)-11) /* STD_OUTPUT_HANDLE */, report, len, &n, 0);
    ExitProcess((unsigned)failed);
}
