// Why no token can be reached, told apart step by step, as a person fixing
// it needs: the module file, the module, its slots, the tokens in them.
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <string>

#include "entry.h"
#include "module.h"
#include "slots.h"
#include "ztkey_ext.h"

using namespace ztp11;

namespace {

struct Finding {
    uint32_t status;
    std::string detail;
};

// Opens the module file apart from the bridge's own load, so that the
// loader's message can be given; the bridge's load keeps it mapped anyway.
#if defined(_WIN32)
Finding CheckModuleFile(const char* path) {
    // As the bridge loads it: a full path finds the DLLs beside the module.
    const bool absolute =
        (path[0] != '\0' && path[1] == ':') || (path[0] == '\\' && path[1] == '\\');
    HMODULE library = LoadLibraryExA(path, nullptr, absolute ? LOAD_WITH_ALTERED_SEARCH_PATH : 0);
    if (library == nullptr) {
        const DWORD error = GetLastError();
        char why[256] = {0};
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                       0, why, sizeof why - 1, nullptr);
        return {ZTX_STATUS_MODULE_NOT_LOADABLE,
                std::string(path) + ": error " + std::to_string(error) + " " + why};
    }
    const bool exports = GetProcAddress(library, "C_GetFunctionList") != nullptr;
    FreeLibrary(library);
    if (!exports) {
        return {ZTX_STATUS_NOT_A_MODULE, std::string(path) + " has no C_GetFunctionList"};
    }
    return {ZTX_STATUS_OK, path};
}
#else
Finding CheckModuleFile(const char* path) {
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = dlerror();
        // The loader's message names the path already.
        return {ZTX_STATUS_MODULE_NOT_LOADABLE, why != nullptr ? why : path};
    }
    const bool exports = dlsym(library, "C_GetFunctionList") != nullptr;
    dlclose(library);
    if (!exports) {
        return {ZTX_STATUS_NOT_A_MODULE, std::string(path) + " has no C_GetFunctionList"};
    }
    return {ZTX_STATUS_OK, path};
}
#endif

CK_ULONG SlotCount(CK_FUNCTION_LIST* fn, CK_BBOOL withToken) {
    CK_ULONG count = 0;
    return fn->C_GetSlotList(withToken, nullptr, &count) == CKR_OK ? count : 0;
}

Finding Diagnose(uint32_t slot) {
    const char* path = ModulePath();
    Finding file = CheckModuleFile(path);
    if (file.status != ZTX_STATUS_OK) {
        return file;
    }
    CK_FUNCTION_LIST* fn = nullptr;
    try {
        fn = Module();
    } catch (const Failure&) {
        return {ZTX_STATUS_MODULE_FAILED, std::string(path) + " did not initialise"};
    }
    if (SlotCount(fn, CK_FALSE) == 0) {
        return {ZTX_STATUS_NO_SLOT, path};
    }
    if (SlotCount(fn, CK_TRUE) == 0) {
        return {ZTX_STATUS_NO_TOKEN, path};
    }
    const std::vector<CK_SLOT_ID> usable = RefreshSlots();
    if (usable.empty()) {
        return {ZTX_STATUS_NOT_INITIALIZED, path};
    }
    if (slot >= usable.size()) {
        return {
            ZTX_STATUS_NO_SUCH_SLOT,
            std::string(path) + " has " + std::to_string(usable.size()) + " initialised token(s)"};
    }
    return {ZTX_STATUS_OK, path};
}

}  // namespace

extern "C" {

ZT_API int32_t ZTX_Diagnose(uint32_t slot, uint32_t* status, char* detail, uint32_t* length) {
    return Guarded([&] {
        Require(status != nullptr);
        const Finding finding = Diagnose(slot);
        *status = finding.status;
        const Bytes text(finding.detail.c_str(),
                         finding.detail.c_str() + finding.detail.size() + 1);
        if (length != nullptr && detail == nullptr) {
            *length = static_cast<uint32_t>(text.size());
        } else if (length != nullptr) {
            GiveOut(text, detail, length);
        }
    });
}

}  // extern "C"
