#include "module.h"

#if defined(_WIN32)
#include <windows.h>

#include <atomic>
#else
#include <dlfcn.h>
#endif

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "bridge_error.h"

namespace ztp11 {
namespace {

#if defined(_WIN32)
// Where SoftHSM2's Windows installer puts its module.
#if defined(_WIN64)
constexpr const char* kDefaultModule = "C:\\SoftHSM2\\lib\\softhsm2-x64.dll";
#else
constexpr const char* kDefaultModule = "C:\\SoftHSM2\\lib\\softhsm2.dll";
#endif

void* OpenModule(const char* path) {
    // A module given by full path finds the DLLs beside it (its crypto
    // library, say); a bare name is looked for the usual way.
    const bool absolute =
        (path[0] != '\0' && path[1] == ':') || (path[0] == '\\' && path[1] == '\\');
    return reinterpret_cast<void*>(
        LoadLibraryExA(path, nullptr, absolute ? LOAD_WITH_ALTERED_SEARCH_PATH : 0));
}

CK_C_GetFunctionList FunctionListOf(void* library) {
    return reinterpret_cast<CK_C_GetFunctionList>(reinterpret_cast<void*>(
        GetProcAddress(static_cast<HMODULE>(library), "C_GetFunctionList")));
}

// Finalised from DllMain when FreeLibrary unloads this library. At process
// exit it is not: the module may have been unloaded before us by then.
std::atomic<CK_FUNCTION_LIST*> toFinalise{nullptr};

void FinaliseAtUnload(CK_FUNCTION_LIST* list) { toFinalise.store(list); }
#else
constexpr const char* kDefaultModule = "/usr/lib/softhsm/libsofthsm2.so";

void* OpenModule(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }

CK_C_GetFunctionList FunctionListOf(void* library) {
    return reinterpret_cast<CK_C_GetFunctionList>(dlsym(library, "C_GetFunctionList"));
}

// Registered only once the module is initialised, so that at exit it runs
// before the module's own static destructors, which were registered while
// it loaded: finalising after them would touch destroyed state. The module
// itself stays mapped.
void FinaliseAtUnload(CK_FUNCTION_LIST* list) {
    static struct Finaliser {
        CK_FUNCTION_LIST* list;
        ~Finaliser() { list->C_Finalize(nullptr); }
    } finaliser{list};
}
#endif

class Loaded {
public:
    CK_FUNCTION_LIST* Get() {
        std::lock_guard lock(mutex_);
        if (functions_ == nullptr) {
            Load();
        }
        return functions_;
    }

    bool Restart() {
        std::lock_guard lock(mutex_);
        if (functions_ == nullptr || !ownInit_) {
            return false;
        }
        functions_->C_Finalize(nullptr);
        CK_C_INITIALIZE_ARGS args{};
        args.flags = CKF_OS_LOCKING_OK;
        if (functions_->C_Initialize(&args) != CKR_OK) {
            functions_ = nullptr;  // the next call loads it anew
            return false;
        }
        return true;
    }

private:
    void Load() {
        if (library_ == nullptr) {
            library_ = OpenModule(ModulePath());
            if (library_ == nullptr) {
                throw Failure{kNoModule};
            }
        }
        CK_C_GetFunctionList getList = FunctionListOf(library_);
        CK_FUNCTION_LIST* list = nullptr;
        if (getList == nullptr || getList(&list) != CKR_OK || list == nullptr) {
            throw Failure{kNoModule};
        }
        CK_C_INITIALIZE_ARGS args{};
        args.flags = CKF_OS_LOCKING_OK;
        const CK_RV rv = list->C_Initialize(&args);
        if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
            throw Failure{kNoModule};
        }
        // Someone else in the process initialised it: they finalise it too.
        if (rv == CKR_OK) {
            FinaliseAtUnload(list);
            ownInit_ = true;
        }
        functions_ = list;
    }

    std::mutex mutex_;
    void* library_ = nullptr;
    CK_FUNCTION_LIST* functions_ = nullptr;
    bool ownInit_ = false;
};

Loaded& TheModule() {
    static Loaded loaded;
    return loaded;
}

}  // namespace

const char* ModulePath() {
    const char* path = std::getenv("ZTKEY_PKCS11_MODULE");
    return path != nullptr && *path != '\0' ? path : kDefaultModule;
}

CK_FUNCTION_LIST* Module() { return TheModule().Get(); }

bool RestartModule() { return TheModule().Restart(); }

namespace {
std::atomic<bool> g_suspect{false};
}  // namespace

bool ModuleSuspect() { return g_suspect.load(); }
void ClearModuleSuspect() { g_suspect.store(false); }

void Check(CK_RV rv) {
    if (rv != CKR_OK) {
        // Answers of a module that may have lost its state: the next
        // connection looks at the token before it trusts it.
        if (rv == CKR_GENERAL_ERROR || rv == CKR_DEVICE_ERROR ||
            rv == CKR_USER_PIN_NOT_INITIALIZED || rv == CKR_TOKEN_NOT_PRESENT) {
            g_suspect.store(true);
        }
        const auto code = static_cast<int32_t>(rv);
        throw Failure{code != 0 ? code : kInternal};
    }
}

}  // namespace ztp11

#if defined(_WIN32)
// reserved is null when FreeLibrary unloads the library, not at exit.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        if (CK_FUNCTION_LIST* list = ztp11::toFinalise.exchange(nullptr)) {
            list->C_Finalize(nullptr);
        }
    }
    return TRUE;
}
#endif
