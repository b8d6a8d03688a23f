#include "pin_state.h"

#include <dlfcn.h>
#include <p11-kit/pkcs11.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vtool {
namespace {

constexpr char kDefaultModule[] = "/usr/lib/softhsm/libsofthsm2.so";
constexpr char kCountApplication[] = "ztkey user PIN";

std::string Trimmed(const unsigned char* text, size_t size) {
    std::string value(reinterpret_cast<const char*>(text), size);
    value.erase(value.find_last_not_of(' ') + 1);
    return value;
}

// The highest count among the counter objects, as the token library reads it.
std::optional<unsigned> BridgeCount(CK_FUNCTION_LIST* fn, CK_SLOT_ID slot) {
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    if (fn->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session) != CKR_OK) {
        return std::nullopt;
    }
    CK_OBJECT_CLASS data = CKO_DATA;
    char application[sizeof kCountApplication - 1];
    std::memcpy(application, kCountApplication, sizeof application);
    CK_ATTRIBUTE match[] = {{CKA_CLASS, &data, sizeof data},
                            {CKA_APPLICATION, application, sizeof application}};
    std::vector<CK_OBJECT_HANDLE> found(16);
    CK_ULONG count = 0;
    std::optional<unsigned> most;
    if (fn->C_FindObjectsInit(session, match, 2) == CKR_OK) {
        fn->C_FindObjects(session, found.data(), found.size(), &count);
        fn->C_FindObjectsFinal(session);
    }
    for (CK_ULONG i = 0; i < count; ++i) {
        char label[32] = {};
        CK_ATTRIBUTE get{CKA_LABEL, label, sizeof label - 1};
        if (fn->C_GetAttributeValue(session, found[i], &get, 1) != CKR_OK) {
            continue;
        }
        char* end = nullptr;
        const unsigned long value = std::strtoul(label, &end, 10);
        if (end != label && *end == '\0') {
            most = std::max(most.value_or(0), static_cast<unsigned>(std::min(value, 1000UL)));
        }
    }
    fn->C_CloseSession(session);
    // No counter object: nothing counted yet, where the token takes public
    // data objects; a token that does not keeps its own count.
    return most;
}

}  // namespace

std::optional<PinState> ReadPinState(const std::string& serial) {
    const char* path = std::getenv("ZTKEY_PKCS11_MODULE");
    if (path == nullptr || *path == '\0') {
        path = kDefaultModule;
    }
    // The token library has loaded and initialised this module already.
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (library == nullptr) {
        return std::nullopt;
    }
    auto getList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(library, "C_GetFunctionList"));
    CK_FUNCTION_LIST* fn = nullptr;
    std::optional<PinState> state;
    // Some modules (p11-kit's client) give each caller a function list of
    // its own, to initialise and finalise; others answer that the token
    // library initialised them already.
    bool ours = false;
    if (getList != nullptr && getList(&fn) == CKR_OK && fn != nullptr) {
        CK_C_INITIALIZE_ARGS args{};
        args.flags = CKF_OS_LOCKING_OK;
        const CK_RV rv = fn->C_Initialize(&args);
        ours = rv == CKR_OK;
        if (!ours && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
            fn = nullptr;
        }
    }
    if (fn != nullptr) {
        CK_ULONG count = 0;
        std::vector<CK_SLOT_ID> slots;
        if (fn->C_GetSlotList(CK_TRUE, nullptr, &count) == CKR_OK) {
            slots.resize(count);
            if (fn->C_GetSlotList(CK_TRUE, slots.data(), &count) != CKR_OK) {
                count = 0;
            }
        }
        for (CK_ULONG i = 0; i < count && !state; ++i) {
            CK_TOKEN_INFO info{};
            if (fn->C_GetTokenInfo(slots[i], &info) != CKR_OK ||
                Trimmed(info.serialNumber, sizeof info.serialNumber) != serial) {
                continue;
            }
            PinState found;
            found.userLocked = (info.flags & CKF_USER_PIN_LOCKED) != 0;
            found.userFinalTry = (info.flags & CKF_USER_PIN_FINAL_TRY) != 0;
            found.userCountLow = (info.flags & CKF_USER_PIN_COUNT_LOW) != 0;
            found.soLocked = (info.flags & CKF_SO_PIN_LOCKED) != 0;
            found.bridgeWrong = BridgeCount(fn, slots[i]);
            state = found;
        }
        if (ours) {
            fn->C_Finalize(nullptr);
        }
    }
    dlclose(library);
    return state;
}

}  // namespace vtool
