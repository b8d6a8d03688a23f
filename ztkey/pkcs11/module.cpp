#include "module.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

#include "bridge_error.h"

namespace ztp11 {
namespace {

constexpr const char* kDefaultModule = "/usr/lib/softhsm/libsofthsm2.so";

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
            library_ = dlopen(ModulePath(), RTLD_NOW | RTLD_LOCAL);
            if (library_ == nullptr) {
                throw Failure{kNoModule};
            }
        }
        auto getList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(library_, "C_GetFunctionList"));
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

void Check(CK_RV rv) {
    if (rv != CKR_OK) {
        const auto code = static_cast<int32_t>(rv);
        throw Failure{code != 0 ? code : kInternal};
    }
}

}  // namespace ztp11
