// A PKCS#11 module for tests: it passes every call to a real module
// ($STUCK_MODULE_REAL) until the file $STUCK_MODULE_FLAG appears. From
// then on (the file is taken away) token information and new sessions fail
// with CKR_GENERAL_ERROR, as a module that lost its state does, until the
// module is finalised and initialised again. With $STUCK_MODULE_BLIND set,
// the module's first initialisation lists no slot at all (as opencryptoki
// does when its slot daemon's answer comes short), later ones all slots.
// With $STUCK_MODULE_RENUMBER set, every initialisation numbers the slots
// anew, as SoftHSM2 does when it reads its token file differently; ids of
// an earlier one are invalid.
#include <dlfcn.h>
#include <p11-kit/pkcs11.h>

#include <cstdio>
#include <cstdlib>
#include <map>

namespace {

CK_FUNCTION_LIST* g_real = nullptr;
CK_FUNCTION_LIST g_list;
bool g_stuck = false;
int g_initialisations = 0;
std::map<CK_SLOT_ID, CK_SLOT_ID> g_shown;  // the ids given out since the last initialisation

bool Stuck() {
    const char* flag = std::getenv("STUCK_MODULE_FLAG");
    if (!g_stuck && flag != nullptr && std::remove(flag) == 0) {
        g_stuck = true;
    }
    return g_stuck;
}

CK_RV Initialize(void* args) {
    g_stuck = false;
    g_shown.clear();
    ++g_initialisations;
    return g_real->C_Initialize(args);
}

CK_SLOT_ID Shift() {
    return std::getenv("STUCK_MODULE_RENUMBER") != nullptr
               ? 0x1000000 * static_cast<CK_SLOT_ID>(g_initialisations)
               : 0;
}

// The real slot of a slot id given out, or false for a stale one.
bool Real(CK_SLOT_ID shown, CK_SLOT_ID* real) {
    if (Shift() == 0) {
        *real = shown;
        return true;
    }
    auto it = g_shown.find(shown);
    if (it == g_shown.end()) {
        return false;
    }
    *real = it->second;
    return true;
}

CK_RV GetSlotList(CK_BBOOL present, CK_SLOT_ID* slots, CK_ULONG* count) {
    if (g_initialisations == 1 && std::getenv("STUCK_MODULE_BLIND") != nullptr) {
        *count = 0;
        return CKR_OK;
    }
    const CK_RV rv = g_real->C_GetSlotList(present, slots, count);
    for (CK_ULONG i = 0; rv == CKR_OK && slots != nullptr && i < *count; ++i) {
        const CK_SLOT_ID real = slots[i];
        slots[i] += Shift();
        g_shown[slots[i]] = real;
    }
    return rv;
}

CK_RV GetSlotInfo(CK_SLOT_ID slot, CK_SLOT_INFO* info) {
    CK_SLOT_ID real = 0;
    return Real(slot, &real) ? g_real->C_GetSlotInfo(real, info) : CKR_SLOT_ID_INVALID;
}

CK_RV GetSessionInfo(CK_SESSION_HANDLE session, CK_SESSION_INFO* info) {
    const CK_RV rv = g_real->C_GetSessionInfo(session, info);
    if (rv == CKR_OK) {
        info->slotID += Shift();
    }
    return rv;
}

CK_RV GetTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO* info) {
    CK_SLOT_ID real = 0;
    if (!Real(slot, &real)) {
        return CKR_SLOT_ID_INVALID;
    }
    return Stuck() ? CKR_GENERAL_ERROR : g_real->C_GetTokenInfo(real, info);
}

CK_RV OpenSession(CK_SLOT_ID slot, CK_FLAGS flags, void* app, CK_NOTIFY notify,
                  CK_SESSION_HANDLE* session) {
    CK_SLOT_ID real = 0;
    if (!Real(slot, &real)) {
        return CKR_SLOT_ID_INVALID;
    }
    return Stuck() ? CKR_GENERAL_ERROR : g_real->C_OpenSession(real, flags, app, notify, session);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST** list) {
    if (g_real == nullptr) {
        void* real = dlopen(std::getenv("STUCK_MODULE_REAL"), RTLD_NOW | RTLD_LOCAL);
        auto get = real == nullptr
                       ? nullptr
                       : reinterpret_cast<CK_C_GetFunctionList>(dlsym(real, "C_GetFunctionList"));
        if (get == nullptr || get(&g_real) != CKR_OK) {
            return CKR_GENERAL_ERROR;
        }
        g_list = *g_real;
        g_list.C_Initialize = Initialize;
        g_list.C_GetSlotList = GetSlotList;
        g_list.C_GetSlotInfo = GetSlotInfo;
        g_list.C_GetSessionInfo = GetSessionInfo;
        g_list.C_GetTokenInfo = GetTokenInfo;
        g_list.C_OpenSession = OpenSession;
    }
    *list = &g_list;
    return CKR_OK;
}
