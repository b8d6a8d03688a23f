// Signing one raw 1024-bit block: through the library and the bridge (a
// connect, a container open, the signature and a disconnect per call),
// through the bridge's ZT_ calls alone, and directly through PKCS#11 on a
// session kept open (C_SignInit + C_Sign). The token is a scratch SoftHSM2
// token made by scripts/softtoken.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <p11-kit/pkcs11.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "vesk.h"
#include "ztkey_lib.h"

namespace {

// A 128-byte input is signed raw as one whole block. Only the first four bytes are set and the
// rest are zero. The leading zero byte keeps the number below any 1024-bit modulus, whose top bit
// is set.
const unsigned char kBlock[128] = {0x00, 0x42, 0x17, 0x99};

// The one token setup that every benchmark shares. It is built on first use through TheToken() and
// torn down at static destruction, after main returns.
struct Token {
    std::string dir;
    Token() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vesk-bench-XXXXXX").string();
        // mkdtemp writes the random suffix into pattern's own buffer, so dir holds the real name.
        // Without a directory no benchmark can run, so failure aborts.
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        dir = pattern;
        // The script fills the quoted directory with a fresh token and its config, with its output
        // discarded. A nonzero exit aborts, because every later step needs the token.
        const std::string command =
            std::string(SOFTTOKEN_SCRIPT) + " '" + dir + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) {
            std::abort();
        }
        // This has to be set before the first token call below, because the token library and
        // SoftHSM2 read their setup at their first call in the process.
        setenv("SOFTHSM2_CONF", (dir + "/softhsm2.conf").c_str(), 1);
        // A key k.sig, made through the bridge, and the PIN verified.
        ZT_HANDLE c = 0, h = 0;
        // The chain stops at the first step that fails and aborts. The PIN login belongs to the
        // token, not to a handle, so it outlives the disconnect and later signing calls need no
        // PIN. shared is made last, once the key exists.
        if (ZT_ConnectDidu(0, &c) != 0 || ZT_VerifyPin(c, "7395", 4, ZT_PIN_USER) != 0 ||
            ZT_CreateContainer(c, "k", &h, ZT_CONTAINER_CREATE) != 0 ||
            ZT_GenRSAKey(h, ZT_KEY_SIGNATURE) != 0 || ZT_DisconnectDidu(c) != 0 ||
            VESK_Initialize(&shared) != 0) {
            std::abort();
        }
    }
    ~Token() {
        VESK_Finalize(shared);
        // The directory is removed only after the last handle is released.
        std::filesystem::remove_all(dir);
    }
    // Used by every VeskSignShared thread at once. The library only reads a handle, so this is
    // allowed as long as the finalisation in the destructor overlaps no call.
    VESK_HANDLE shared = nullptr;  // one handle for every thread
};

// A function-local static is initialised once, even when several benchmark threads reach it
// together. Each benchmark calls this first so the token and key exist before its own setup.
Token& TheToken() {
    static Token token;
    return token;
}

void VeskSign(benchmark::State& state) {
    TheToken();
    VESK_HANDLE h = nullptr;
    if (VESK_Initialize(&h) != 0) {
        state.SkipWithError("no token");
        return;
    }
    unsigned char out[256];
    // Each VESK_Sign makes its own connection, container open, signature and disconnect, so every
    // iteration pays for all four.
    for (auto _ : state) {
        uint32_t n = sizeof out;
        // "k.sig" selects container k's signature key. Signing the raw 128-byte block with the
        // 1024-bit key must give exactly 128 bytes, so any other n counts as failure. The break
        // after SkipWithError leaves the timing loop.
        if (VESK_Sign(h, "k.sig", 0, kBlock, 128, out, &n) != 0 || n != 128) {
            state.SkipWithError("sign failed");
            break;
        }
    }
    VESK_Finalize(h);
}

// Threads signing at once through one library handle.
void VeskSignShared(benchmark::State& state) {
    VESK_HANDLE h = TheToken().shared;
    unsigned char out[256];
    for (auto _ : state) {
        uint32_t n = sizeof out;
        if (VESK_Sign(h, "k.sig", 0, kBlock, 128, out, &n) != 0 || n != 128) {
            state.SkipWithError("sign failed");
            break;
        }
    }
    // Each thread reports its own iterations. Together with UseRealTime this gives total
    // signatures per second across threads.
    state.SetItemsProcessed(state.iterations());
}

void BridgeSign(benchmark::State& state) {
    TheToken();
    unsigned char out[256];
    for (auto _ : state) {
        ZT_HANDLE c = 0, h = 0;
        uint32_t n = sizeof out;
        // ZT_CONTAINER_OPEN reuses the container made in Token() instead of creating it. This
        // measures the bridge calls without the library's own argument handling.
        if (ZT_ConnectDidu(0, &c) != 0 || ZT_CreateContainer(c, "k", &h, ZT_CONTAINER_OPEN) != 0 ||
            ZT_RSASign(h, kBlock, 128, out, &n, ZT_KEY_SIGNATURE | ZT_FULL_BLOCK) != 0 ||
            ZT_DisconnectDidu(c) != 0) {
            state.SkipWithError("sign failed");
            break;
        }
    }
}

void DirectSign(benchmark::State& state) {
    TheToken();
    // The same module in this process: the bridge initialised it already.
    void* lib = dlopen("/usr/lib/softhsm/libsofthsm2.so", RTLD_NOW | RTLD_NOLOAD);
    auto getList =
        lib ? reinterpret_cast<CK_C_GetFunctionList>(dlsym(lib, "C_GetFunctionList")) : nullptr;
    CK_FUNCTION_LIST* fn = nullptr;
    if (getList == nullptr || getList(&fn) != CKR_OK) {
        state.SkipWithError("module not loaded");
        return;
    }
    CK_SLOT_ID slots[8];
    // count is the array capacity going in and the number of slots with a token coming out.
    CK_ULONG count = 8;
    fn->C_GetSlotList(CK_TRUE, slots, &count);
    CK_SESSION_HANDLE s = CK_INVALID_HANDLE;
    CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
    // The loop stops at the first slot where the key is found, and that slot's session s stays
    // open for the timed loop.
    for (CK_ULONG i = 0; i < count && key == CK_INVALID_HANDLE; ++i) {
        if (fn->C_OpenSession(slots[i], CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr,
                              &s) != CKR_OK) {
            continue;
        }
        CK_OBJECT_CLASS cls = CKO_PRIVATE_KEY;
        // Only a private key with exactly these two ID bytes matches. If none does, every slot is
        // tried and the benchmark skips with "key not found".
        unsigned char id[] = {'k', 2};
        CK_ATTRIBUTE match[] = {{CKA_CLASS, &cls, sizeof cls}, {CKA_ID, id, sizeof id}};
        CK_ULONG found = 0;
        fn->C_FindObjectsInit(s, match, 2);
        fn->C_FindObjects(s, &key, 1, &found);
        fn->C_FindObjectsFinal(s);
        // A session with no matching key is closed, so only the session holding the key remains
        // open.
        if (found == 0) {
            key = CK_INVALID_HANDLE;
            fn->C_CloseSession(s);
        }
    }
    if (key == CK_INVALID_HANDLE) {
        state.SkipWithError("key not found");
        return;
    }
    // CKM_RSA_X_509 is raw RSA with no padding, the same operation as the 128-byte raw block on
    // the other routes.
    CK_MECHANISM raw{CKM_RSA_X_509, nullptr, 0};
    unsigned char out[256];
    for (auto _ : state) {
        CK_ULONG n = sizeof out;
        // C_SignInit runs on every iteration because a successful C_Sign ends the signing
        // operation. The const_cast only satisfies C_Sign's non-const pointer type, and the block
        // is only read.
        if (fn->C_SignInit(s, &raw, key) != CKR_OK ||
            fn->C_Sign(s, const_cast<unsigned char*>(kBlock), 128, out, &n) != CKR_OK) {
            state.SkipWithError("sign failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    // The session is closed after the loop, so open and close stay outside the timing.
    fn->C_CloseSession(s);
}

// Measures VESK_Initialize alone, which scans the slots and connects once, together with its
// matching release.
void VeskInitialize(benchmark::State& state) {
    TheToken();
    for (auto _ : state) {
        VESK_HANDLE h = nullptr;
        if (VESK_Initialize(&h) != 0) {
            state.SkipWithError("no token");
            break;
        }
        VESK_Finalize(h);
    }
}

BENCHMARK(DirectSign);
// Each thread its own session: the module's own scaling, the reference.
BENCHMARK(DirectSign)->Name("DirectSignThreads")->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(VeskSignShared)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BridgeSign);
BENCHMARK(VeskSign);
BENCHMARK(VeskInitialize);

}  // namespace

BENCHMARK_MAIN();
