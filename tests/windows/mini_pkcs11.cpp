// mini_pkcs11.dll: the smallest PKCS#11 module that the bridge's
// ztkey_lib.dll can be driven against under wine, for want of a Windows
// build of a real one. One slot with one initialised token (user PIN 7395,
// SO PIN 482916), objects kept in memory with their attributes, templates
// matched byte for byte. Key pairs are not RSA: a "key" is its modulus
// size, and C_Sign gives MiniSignature(input) of that size, which the test
// host computes too, so a signature proves the input went through the
// bridge to the module and back.
//
// Extra exports for the test host: MiniFinalizeCount (how often
// C_Finalize ran) and, on stdout, a line when C_Finalize comes after the
// module was unloaded.
#include <windows.h>

#include <cstring>
#include <map>
#include <vector>

#include "mini_pkcs11.h"

#include <p11-kit/pkcs11.h>

namespace {

using Bytes = std::vector<unsigned char>;
using Object = std::map<CK_ATTRIBUTE_TYPE, Bytes>;

// Per-session state: found holds the pending FindObjects results, which are consumed from the
// front, and signKey is the key chosen by SignInit, with 0 meaning no sign operation is active. 0
// is never a handle because next starts at 1.
struct Session {
    std::vector<CK_OBJECT_HANDLE> found;
    CK_OBJECT_HANDLE signKey = 0;
};

// Module-wide state, guarded by lock. Objects and sessions draw handles from the one counter next,
// so a session handle never equals an object handle; loggedIn is shared by all sessions rather
// than kept per session.
struct Module {
    bool initialised = false;
    CK_USER_TYPE loggedIn = static_cast<CK_USER_TYPE>(-1);
    std::map<CK_OBJECT_HANDLE, Object> objects;
    std::map<CK_SESSION_HANDLE, Session> sessions;
    CK_ULONG next = 1;
};

constexpr CK_SLOT_ID kSlot = 1;
constexpr CK_ULONG kNobody = static_cast<CK_ULONG>(-1);
Module module;
CRITICAL_SECTION lock;
// Counts only the C_Finalize calls that succeeded; MiniFinalizeCount returns it.
long finalizeCount = 0;
bool detached = false;

// Scope guard around lock, which DllMain initialises on process attach.
struct Locked {
    Locked() { EnterCriticalSection(&lock); }
    ~Locked() { LeaveCriticalSection(&lock); }
};

void Say(const char* text) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(std::strlen(text)),
              &written, nullptr);
}

// Token-info text fields are blank-padded, not NUL-terminated, and text must be no longer than
// size: "test" in the 32-byte manufacturerID becomes "test" followed by 28 spaces.
void Pad(unsigned char* field, size_t size, const char* text) {
    std::memset(field, ' ', size);
    std::memcpy(field, text, std::strlen(text));
}

// A null pValue yields empty bytes, so an attribute given only a length is stored, and matched, as
// empty.
Bytes ValueOf(const CK_ATTRIBUTE& a) {
    const auto* p = static_cast<const unsigned char*>(a.pValue);
    return p == nullptr ? Bytes{} : Bytes(p, p + a.ulValueLen);
}

// The native byte layout of a CK_ULONG. FindObjectsInit compares bytes, so a template value must
// have the same width to match.
Bytes Ulong(CK_ULONG value) {
    Bytes b(sizeof value);
    std::memcpy(b.data(), &value, sizeof value);
    return b;
}

CK_OBJECT_HANDLE Add(Object object) {
    const CK_OBJECT_HANDLE handle = module.next++;
    module.objects[handle] = std::move(object);
    return handle;
}

// A type repeated in the template keeps its last value.
Object FromTemplate(CK_ATTRIBUTE* attributes, CK_ULONG count) {
    Object o;
    for (CK_ULONG i = 0; i < count; ++i) {
        o[attributes[i].type] = ValueOf(attributes[i]);
    }
    return o;
}

// Returns CKR_OK, which is 0, when the session exists, so callers test it in an if with an
// initialiser and pass any other code on. It takes no lock because every caller already holds it.
CK_RV NoSession(CK_SESSION_HANDLE s) {
    if (!module.initialised) {
        return CKR_CRYPTOKI_NOT_INITIALIZED;
    }
    return module.sessions.count(s) != 0 ? CKR_OK : CKR_SESSION_HANDLE_INVALID;
}

CK_RV Initialize(void*) {
    Locked l;
    if (module.initialised) {
        return CKR_CRYPTOKI_ALREADY_INITIALIZED;
    }
    module.initialised = true;
    return CKR_OK;
}

// Prints the line when called after the process detach, then finalises anyway. Sessions and the
// login are dropped but objects are kept, so keys survive a C_Finalize followed by a C_Initialize.
CK_RV Finalize(void*) {
    if (detached) {
        Say("mini_pkcs11: C_Finalize after the module was unloaded\n");
    }
    Locked l;
    if (!module.initialised) {
        return CKR_CRYPTOKI_NOT_INITIALIZED;
    }
    module.initialised = false;
    module.sessions.clear();
    module.loggedIn = kNobody;
    ++finalizeCount;
    return CKR_OK;
}

// Reports the single slot, and a null list is a count query answered with 1; the tokenPresent flag
// is ignored.
CK_RV GetSlotList(CK_BBOOL, CK_SLOT_ID* list, CK_ULONG* count) {
    if (!module.initialised) {
        return CKR_CRYPTOKI_NOT_INITIALIZED;
    }
    if (list != nullptr) {
        if (*count < 1) {
            *count = 1;
            return CKR_BUFFER_TOO_SMALL;
        }
        list[0] = kSlot;
    }
    *count = 1;
    return CKR_OK;
}

CK_RV GetTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO* info) {
    if (slot != kSlot) {
        return CKR_SLOT_ID_INVALID;
    }
    std::memset(info, 0, sizeof *info);
    Pad(info->label, sizeof info->label, "mini token");
    Pad(info->manufacturerID, sizeof info->manufacturerID, "test");
    Pad(info->model, sizeof info->model, "mini");
    Pad(info->serialNumber, sizeof info->serialNumber, "MINI000000000001");
    info->flags = CKF_TOKEN_INITIALIZED | CKF_USER_PIN_INITIALIZED | CKF_LOGIN_REQUIRED | CKF_RNG;
    info->ulMaxPinLen = 64;
    info->ulMinPinLen = 4;
    return CKR_OK;
}

// The new handle comes from the shared counter: with objects 1 and 2 already made, the session
// gets 3.
CK_RV OpenSession(CK_SLOT_ID slot, CK_FLAGS, void*, CK_NOTIFY, CK_SESSION_HANDLE* session) {
    Locked l;
    if (slot != kSlot) {
        return CKR_SLOT_ID_INVALID;
    }
    *session = module.next++;
    module.sessions[*session] = Session{};
    return CKR_OK;
}

CK_RV CloseSession(CK_SESSION_HANDLE s) {
    Locked l;
    if (CK_RV rv = NoSession(s)) {
        return rv;
    }
    module.sessions.erase(s);
    // Closing the last session drops the login, since the login is held for all sessions at once.
    if (module.sessions.empty()) {
        module.loggedIn = kNobody;
    }
    return CKR_OK;
}

CK_RV GetSessionInfo(CK_SESSION_HANDLE s, CK_SESSION_INFO* info) {
    Locked l;
    if (CK_RV rv = NoSession(s)) {
        return rv;
    }
    std::memset(info, 0, sizeof *info);
    info->slotID = kSlot;
    info->flags = CKF_SERIAL_SESSION | CKF_RW_SESSION;
    // The state follows the module-wide login and is always the read-write form, matching
    // CKF_RW_SESSION.
    info->state = module.loggedIn == CKU_USER ? CKS_RW_USER_FUNCTIONS
                  : module.loggedIn == CKU_SO ? CKS_RW_SO_FUNCTIONS
                                              : CKS_RW_PUBLIC_SESSION;
    return CKR_OK;
}

CK_RV Login(CK_SESSION_HANDLE s, CK_USER_TYPE user, unsigned char* pin, CK_ULONG length) {
    Locked l;
    if (CK_RV rv = NoSession(s)) {
        return rv;
    }
    // Only one login at a time across all sessions, whatever user type is asked for.
    if (module.loggedIn != kNobody) {
        return CKR_USER_ALREADY_LOGGED_IN;
    }
    // Any user type other than CKU_SO is checked against 7395. The length must match exactly, so
    // "73950" fails even though its first four bytes agree.
    const char* right = user == CKU_SO ? "482916" : "7395";
    if (pin == nullptr || length != std::strlen(right) || std::memcmp(pin, right, length) != 0) {
        return CKR_PIN_INCORRECT;
    }
    module.loggedIn = user;
    return CKR_OK;
}

CK_RV Logout(CK_SESSION_HANDLE s) {
    Locked l;
    if (CK_RV rv = NoSession(s)) {
        return rv;
    }
    if (module.loggedIn == kNobody) {
        return CKR_USER_NOT_LOGGED_IN;
    }
    module.loggedIn = kNobody;
    return CKR_OK;
}

// Stores the template as given, with no login or attribute checks.
CK_RV CreateObject(CK_SESSION_HANDLE s, CK_ATTRIBUTE* t, CK_ULONG n, CK_OBJECT_HANDLE* object) {
    Locked l;
    if (CK_RV rv = NoSession(s)) {
        return rv;
    }
    *object = Add(FromTemplate(t, n));
    return CKR_OK;
}

CK_RV DestroyObject(CK_SESSION_HANDLE s, CK_OBJECT_HANDLE object) {
    Locked l;
    if (CK_RV rv = NoSession(s)) {
        return rv;
    }
    return module.objects.erase(object) != 0 ? CKR_OK : CKR_OBJECT_HANDLE_INVALID;
}

CK_RV GetAttributeValue(CK_SESSION_HANDLE s, CK_OBJECT_HANDLE object, CK_ATTRIBUTE* t, CK_ULONG n) {
    Locked l;
    if (CK_RV rv = NoSession(s)) {
        return rv;
    }
    auto it = module.objects.find(object);
    if (it == module.objects.end()) {
        return CKR_OBJECT_HANDLE_INVALID;
    }
    // Every attribute is handled even after one fails, and result keeps the code of the last
    // failing one. An unknown type and a short buffer both set CK_UNAVAILABLE_INFORMATION, and a
    // null pValue only reports the stored length.
    CK_RV result = CKR_OK;
    for (CK_ULONG i = 0; i < n; ++i) {
        auto value = it->second.find(t[i].type);
        if (value == it->second.end()) {
            t[i].ulValueLen = CK_UNAVAILABLE_INFORMATION;
            result = CKR_ATTRIBUTE_TYPE_INVALID;
        } else if (t[i].pValue == nullptr) {
            t[i].ulValueLen = static_cast<CK_ULONG>(value->second.size());
        } else if (t[i].ulValueLen < value->second.size()) {
            t[i].ulValueLen = CK_UNAVAILABLE_INFORMATION;
            result = CKR_BUFFER_TOO_SMALL;
        } else {
            std::memcpy(t[i].pValue, value->second.data(), value->second.size());
            t[i].ulValueLen = static_cast<CK_ULONG>(value->second.size());
        }
    }
    return result;
}

CK_RV SetAttributeValue(CK_SESSION_HANDLE s, CK_OBJECT_HANDLE object, CK_ATTRIBUTE* t, CK_ULONG n) {
    Locked l;
    if (CK_RV rv = NoSession(s)) {
        return rv;
    }
    auto it = module.objects.find(object);
    if (it == module.objects.end()) {
        return CKR_OBJECT_HANDLE_INVALID;
    }
    // Adds or replaces each attribute without checks, so a later FindObjectsInit matches on the
    // new values.
    for (CK_ULONG i = 0; i < n; ++i)
        it->second[t[i].type] = ValueOf(t[i]);
    return CKR_OK;
}

CK_RV FindObjectsInit(CK_SESSION_HANDLE s, CK_ATTRIBUTE* t, CK_ULONG n) {
    Locked l;
    if (CK_RV rv = NoSession(s)) {
        return rv;
    }
    // A new search discards any earlier leftovers. Objects are scanned in ascending handle order
    // because std::map is ordered, and an empty template matches every object.
    Session& session = module.sessions[s];
    session.found.clear();
    for (const auto& [handle, object] : module.objects) {
        bool match = true;
        // Each template attribute must be present with a byte-equal value, length included.
        for (CK_ULONG i = 0; i < n && match; ++i) {
            auto value = object.find(t[i].type);
            match = value != object.end() && value->second == ValueOf(t[i]);
        }
        if (match)
            session.found.push_back(handle);
    }
    return CKR_OK;
}

CK_RV FindObjects(CK_SESSION_HANDLE s, CK_OBJECT_HANDLE* out, CK_ULONG max, CK_ULONG* count) {
    Locked l;
    if (CK_RV rv = NoSession(s)) {
        return rv;
    }
    std::vector<CK_OBJECT_HANDLE>& found = module.sessions[s].found;
    *count = 0;
    // Hands out up to max handles from the front and removes them, so repeated calls page through
    // the results; a count of 0 means the search is used up.
    while (*count < max && !found.empty()) {
        out[(*count)++] = found.front();
        found.erase(found.begin());
    }
    return CKR_OK;
}

CK_RV FindObjectsFinal(CK_SESSION_HANDLE s) {
    Locked l;
    if (CK_RV rv = NoSession(s)) {
        return rv;
    }
    module.sessions[s].found.clear();
    return CKR_OK;
}

CK_RV GenerateKeyPair(CK_SESSION_HANDLE s, CK_MECHANISM*, CK_ATTRIBUTE* pt, CK_ULONG pn,
                      CK_ATTRIBUTE* kt, CK_ULONG kn, CK_OBJECT_HANDLE* pub,
                      CK_OBJECT_HANDLE* priv) {
    Locked l;
    if (CK_RV rv = NoSession(s)) {
        return rv;
    }
    // The mechanism is ignored; only a user login is required.
    if (module.loggedIn != CKU_USER) {
        return CKR_USER_NOT_LOGGED_IN;
    }
    Object publicKey = FromTemplate(pt, pn);
    // CKA_MODULUS_BITS is honoured only when it is stored at exactly CK_ULONG's width; otherwise
    // 1024 is used.
    CK_ULONG bits = 1024;
    if (auto b = publicKey.find(CKA_MODULUS_BITS);
        b != publicKey.end() && b->second.size() == sizeof bits) {
        std::memcpy(&bits, b->second.data(), sizeof bits);
    }
    // The modulus is a fixed filler of bits/8 bytes, for example 256 bytes for 2048 bits, and its
    // length later sets the size of C_Sign's output.
    Bytes modulus(bits / 8, 0x5a);
    modulus[0] = 0xc1;
    // The generated attributes are set after the template's, so they override anything the caller
    // put under the same types.
    publicKey[CKA_CLASS] = Ulong(CKO_PUBLIC_KEY);
    publicKey[CKA_KEY_TYPE] = Ulong(CKK_RSA);
    publicKey[CKA_MODULUS] = modulus;
    publicKey[CKA_PUBLIC_EXPONENT] = Bytes{1, 0, 1};
    // Both keys share one modulus. The public key's handle is allocated first, so the private
    // key's handle is the next number.
    Object privateKey = FromTemplate(kt, kn);
    privateKey[CKA_CLASS] = Ulong(CKO_PRIVATE_KEY);
    privateKey[CKA_KEY_TYPE] = Ulong(CKK_RSA);
    privateKey[CKA_MODULUS] = modulus;
    privateKey[CKA_PUBLIC_EXPONENT] = Bytes{1, 0, 1};
    *pub = Add(std::move(publicKey));
    *priv = Add(std::move(privateKey));
    return CKR_OK;
}

CK_RV SignInit(CK_SESSION_HANDLE s, CK_MECHANISM* mechanism, CK_OBJECT_HANDLE key) {
    Locked l;
    if (CK_RV rv = NoSession(s)) {
        return rv;
    }
    // The checks run in this order: mechanism, then key handle, then login. A bad mechanism is
    // therefore reported even when nobody is logged in, and the key's class is never checked.
    if (mechanism == nullptr || mechanism->mechanism != CKM_RSA_PKCS) {
        return CKR_MECHANISM_INVALID;
    }
    if (module.objects.count(key) == 0) {
        return CKR_KEY_HANDLE_INVALID;
    }
    if (module.loggedIn != CKU_USER) {
        return CKR_USER_NOT_LOGGED_IN;
    }
    module.sessions[s].signKey = key;
    return CKR_OK;
}

CK_RV Sign(CK_SESSION_HANDLE s, unsigned char* in, CK_ULONG inLength, unsigned char* out,
           CK_ULONG* outLength) {
    Locked l;
    if (CK_RV rv = NoSession(s)) {
        return rv;
    }
    Session& session = module.sessions[s];
    if (session.signKey == 0) {
        return CKR_OPERATION_NOT_INITIALIZED;
    }
    // The output size is the key's modulus length, for example 128 bytes for a 1024-bit key.
    const auto size = static_cast<CK_ULONG>(module.objects[session.signKey][CKA_MODULUS].size());
    // A null out is a size query and leaves the operation active, as a too-small buffer does.
    if (out == nullptr) {
        *outLength = size;
        return CKR_OK;
    }
    if (*outLength < size) {
        *outLength = size;
        return CKR_BUFFER_TOO_SMALL;
    }
    MiniSignature(in, static_cast<uint32_t>(inLength), out, static_cast<uint32_t>(size));
    *outLength = size;
    // Only a completed signature ends the operation, so the next C_Sign needs a new C_SignInit.
    session.signKey = 0;
    return CKR_OK;
}

CK_RV GenerateRandom(CK_SESSION_HANDLE s, unsigned char* out, CK_ULONG length) {
    Locked l;
    if (CK_RV rv = NoSession(s)) {
        return rv;
    }
    // The output is deterministic: byte i is i*7+1 truncated to 8 bits, giving 1, 8, 15 and so on,
    // and i=37 gives 260, stored as 4.
    for (CK_ULONG i = 0; i < length; ++i) {
        out[i] = static_cast<unsigned char>(i * 7 + 1);
    }
    return CKR_OK;
}

CK_FUNCTION_LIST MakeList() {
    // Value-initialised, so every entry not assigned below stays null.
    CK_FUNCTION_LIST list{};
    list.version = {2, 40};
    list.C_Initialize = Initialize;
    list.C_Finalize = Finalize;
    list.C_GetSlotList = GetSlotList;
    list.C_GetTokenInfo = GetTokenInfo;
    list.C_OpenSession = OpenSession;
    list.C_CloseSession = CloseSession;
    list.C_GetSessionInfo = GetSessionInfo;
    list.C_Login = Login;
    list.C_Logout = Logout;
    list.C_CreateObject = CreateObject;
    list.C_DestroyObject = DestroyObject;
    list.C_GetAttributeValue = GetAttributeValue;
    list.C_SetAttributeValue = SetAttributeValue;
    list.C_FindObjectsInit = FindObjectsInit;
    list.C_FindObjects = FindObjects;
    list.C_FindObjectsFinal = FindObjectsFinal;
    list.C_GenerateKeyPair = GenerateKeyPair;
    list.C_SignInit = SignInit;
    list.C_Sign = Sign;
    list.C_GenerateRandom = GenerateRandom;
    return list;
}

// Built once during static initialisation. C_GetFunctionList hands out its address, so all callers
// share this one table.
CK_FUNCTION_LIST functionList = MakeList();

}  // namespace

extern "C" {

__declspec(dllexport) CK_RV C_GetFunctionList(CK_FUNCTION_LIST** list) {
    if (list == nullptr) {
        return CKR_ARGUMENTS_BAD;
    }
    *list = &functionList;
    return CKR_OK;
}

__declspec(dllexport) long MiniFinalizeCount(void) { return finalizeCount; }

// Process attach initialises lock before any export can run. Detach only sets the flag and tears
// nothing down, so a C_Finalize arriving afterwards still runs and prints its line.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        InitializeCriticalSection(&lock);
    }
    if (reason == DLL_PROCESS_DETACH) {
        detached = true;
    }
    return TRUE;
}

}  // extern "C"
