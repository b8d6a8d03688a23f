/*
 * One host session against the fake token library, calling every export of
 * vesk_rq_dll.dll once through a table of pointers, however the host
 * reached them (GetProcAddress by ordinal or by name, or an import
 * library). C89 and free of the C runtime, so that hosts built with the
 * MSVC rules and no runtime library can run it too.
 */
#ifndef HOST_SCENARIO_H
#define HOST_SCENARIO_H

#include "vesk.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t(VESK_CALL* VeskNoArgumentsFn)(void);

typedef struct VeskExports {
    int32_t(VESK_CALL* Initialize)(VESK_HANDLE*);
    int32_t(VESK_CALL* Finalize)(VESK_HANDLE);
    int32_t(VESK_CALL* GenerateKeyPair)(VESK_HANDLE, const char*);
    int32_t(VESK_CALL* SetKeyPair)(VESK_HANDLE, const char*, uint32_t, const RsaPrivateKeyRecord*);
    int32_t(VESK_CALL* GetPublicKey)(VESK_HANDLE, const char*, uint32_t, RsaPublicKeyRecord*);
    int32_t(VESK_CALL* PublicEncrypt)(VESK_HANDLE, const char*, uint32_t, const void*,
                                      const unsigned char*, uint32_t, unsigned char*, uint32_t*);
    int32_t(VESK_CALL* PrivateDecrypt)(VESK_HANDLE, const char*, uint32_t, const unsigned char*,
                                       uint32_t, unsigned char*, uint32_t*);
    int32_t(VESK_CALL* Sign)(VESK_HANDLE, const char*, uint32_t, const unsigned char*, uint32_t,
                             unsigned char*, uint32_t*);
    int32_t(VESK_CALL* Verify)(VESK_HANDLE, const char*, uint32_t, const RsaPublicKeyRecord*,
                               const unsigned char*, uint32_t, unsigned char*, uint32_t*);
    VeskNoArgumentsFn Encrypt;
    VeskNoArgumentsFn Decrypt;
    int32_t(VESK_CALL* VerifyPin)(VESK_HANDLE, uint32_t, const char*, uint32_t);
    int32_t(VESK_CALL* ChangePin)(VESK_HANDLE, uint32_t, const char*, uint32_t, const char*,
                                  uint32_t);
    int32_t(VESK_CALL* UnblockPin)(VESK_HANDLE, const char*, uint32_t, const char*, uint32_t);
    int32_t(VESK_CALL* GenerateRandomBytes)(VESK_HANDLE, unsigned char*, uint32_t);
    VeskNoArgumentsFn GenerateSessionKey;
    VeskNoArgumentsFn GetKeyStatus;
    VeskNoArgumentsFn DeleteKey;
    int32_t(VESK_CALL* WriteData)(VESK_HANDLE, const char*, const unsigned char*, uint32_t);
    int32_t(VESK_CALL* ReadData)(VESK_HANDLE, const char*, unsigned char*, uint32_t*);
    VeskNoArgumentsFn C_Digest;
    int32_t(VESK_CALL* SetPublicKeyCert)(VESK_HANDLE, const char*, const unsigned char*, uint32_t);
    int32_t(VESK_CALL* GetPublicKeyCert)(VESK_HANDLE, const char*, unsigned char*, uint32_t*);
    int32_t(VESK_CALL* CreateContainer)(VESK_HANDLE, const char*);
    int32_t(VESK_CALL* GetICSN)(VESK_HANDLE, unsigned char*);
    int32_t(VESK_CALL* Format)(void);
} VeskExports;

/* Runs the session, writing "Name=rc" words (and what they gave back) into
 * report, NUL-terminated. Returns 0 when every call gave what the fake
 * makes it give, else 1; the report says which did not. */
int RunHostScenario(const VeskExports* exports, char* report, uint32_t capacity);

#ifdef __cplusplus
}
#endif

#endif
