/*
 * Drives the PKCS#11 bridge's ztkey_lib.dll (the folder's ztkey_lib.dll)
 * against mini_pkcs11.dll, which ZTKEY_PKCS11_MODULE names:
 *   bridge_host unload  connects, logs in, makes a container and a key,
 *                       signs and reads the public key; then FreeLibrary
 *                       must finalise the module exactly once.
 *   bridge_host exit    the same, then exits with the bridge loaded: the
 *                       module, unloaded first, must not be finalised after.
 *   bridge_host diagnose  only ZTX_Diagnose for slot 0: its status.
 * Every mode starts with ZTX_Diagnose (status 0 when the token is usable).
 * Prints one line of what it saw, or "bridge: ..." on a failure; exits
 * nonzero on any failure.
 */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "mini_pkcs11.h"
#include "ztkey_ext.h"
#include "ztkey_lib.h"

typedef int32_t(ZT_CALL* GetDevStateFn)(char*, uint32_t*);
typedef int32_t(ZT_CALL* ConnectFn)(uint32_t, ZT_HANDLE*);
typedef int32_t(ZT_CALL* DisconnectFn)(ZT_HANDLE);
typedef int32_t(ZT_CALL* VerifyPinFn)(ZT_HANDLE, const char*, uint32_t, uint32_t);
typedef int32_t(ZT_CALL* CreateContainerFn)(ZT_HANDLE, const char*, ZT_HANDLE*, uint32_t);
typedef int32_t(ZT_CALL* GenRsaKeyFn)(ZT_HANDLE, uint32_t);
typedef int32_t(ZT_CALL* RsaSignFn)(ZT_HANDLE, const unsigned char*, uint32_t, unsigned char*,
                                    uint32_t*, uint32_t);
typedef int32_t(ZT_CALL* ReadPubKeyFn)(ZT_HANDLE, unsigned char*, uint32_t*, uint32_t);
typedef int32_t(ZT_CALL* DiagnoseFn)(uint32_t, uint32_t*, char*, uint32_t*);
typedef long (*FinalizeCountFn)(void);

/* The export, as a generic function pointer the caller casts to its type. */
typedef void (*AnyFn)(void);
static AnyFn Need(HMODULE dll, const char* name) {
    FARPROC f = GetProcAddress(dll, name);
    if (f == NULL) {
        printf("bridge: %s not exported\n", name);
        ExitProcess(1);
    }
    return (AnyFn)f;
}

int main(int argc, char** argv) {
    const int unload = argc > 1 && strcmp(argv[1], "unload") == 0;
    const int diagnoseOnly = argc > 1 && strcmp(argv[1], "diagnose") == 0;
    char detail[512];
    uint32_t detailLength = sizeof detail, status = 99;
    static const unsigned char digest[35] = "digest info of thirty-five bytes..";
    unsigned char signature[512], expected[512], publicKey[600];
    uint32_t signatureLength = sizeof signature, keyLength = sizeof publicKey, stateLength = 64;
    char state[64];
    ZT_HANDLE connection = 0, container = 0;
    int32_t rcState, rcConnect, rcPin, rcCreate, rcGen, rcSign, rcRead, rcDisconnect;
    HMODULE bridge, module;
    FinalizeCountFn finalizeCount;
    long before, after;

    bridge = LoadLibraryA("ztkey_lib.dll");
    if (bridge == NULL) {
        printf("bridge: LoadLibrary failed, error %lu\n", (unsigned long)GetLastError());
        return 1;
    }
    ((DiagnoseFn)Need(bridge, "ZTX_Diagnose"))(0, &status, detail, &detailLength);
    if (diagnoseOnly) {
        printf("diagnose=%u\n", (unsigned)status);
        return 0;
    }
    rcState = ((GetDevStateFn)Need(bridge, "ZT_GetDevState"))(state, &stateLength);
    rcConnect = ((ConnectFn)Need(bridge, "ZT_ConnectDidu"))(0, &connection);
    rcPin = ((VerifyPinFn)Need(bridge, "ZT_VerifyPin"))(connection, "7395", 4, ZT_PIN_USER);
    rcCreate = ((CreateContainerFn)Need(bridge, "ZT_CreateContainer"))(
        connection, "host", &container, ZT_CONTAINER_CREATE);
    rcGen = ((GenRsaKeyFn)Need(bridge, "ZT_GenRSAKey"))(container, ZT_KEY_SIGNATURE);
    rcSign = ((RsaSignFn)Need(bridge, "ZT_RSASign"))(container, digest, sizeof digest, signature,
                                                     &signatureLength, ZT_KEY_SIGNATURE);
    rcRead = ((ReadPubKeyFn)Need(bridge, "ZT_ReadRSAPubKey"))(container, publicKey, &keyLength,
                                                              ZT_KEY_SIGNATURE);
    rcDisconnect = ((DisconnectFn)Need(bridge, "ZT_DisconnectDidu"))(connection);
    printf(
        "diagnose=%u state=%d connect=%d pin=%d create=%d gen=%d sign=%d read=%d "
        "disconnect=%d",
        (unsigned)status, (int)rcState, (int)rcConnect, (int)rcPin, (int)rcCreate, (int)rcGen,
        (int)rcSign, (int)rcRead, (int)rcDisconnect);
    if (rcSign == 0) {
        MiniSignature(digest, sizeof digest, expected, signatureLength);
        printf(" signature=%u:%s", (unsigned)signatureLength,
               memcmp(signature, expected, signatureLength) == 0 ? "module's" : "wrong");
    }

    /* The bridge loaded the module; this reference only reads its counter. */
    module = GetModuleHandleA("mini_pkcs11.dll");
    if (module == NULL) {
        printf(" module=not-loaded\n");
        return 1;
    }
    finalizeCount = (FinalizeCountFn)Need(module, "MiniFinalizeCount");
    before = finalizeCount();
    if (!unload) {
        printf(" finalized=%ld exit\n", before);
        fflush(stdout);
        return 0;
    }
    /* Keep the module loaded past the bridge's unload to read the count. */
    module = LoadLibraryA("mini_pkcs11.dll");
    FreeLibrary(bridge);
    after = finalizeCount();
    printf(" finalized=%ld unload-finalized=%ld\n", before, after);
    FreeLibrary(module);
    return 0;
}
