#include "slots.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "bridge_error.h"
#include "module.h"
#include "registry.h"
#include "ztkey_lib.h"

namespace ztp11 {
namespace {

struct Cache {
    std::mutex mutex;
    bool valid = false;
    std::vector<CK_SLOT_ID> slots;
};

Cache& TheCache() {
    static Cache cache;
    return cache;
}

// A module whose token another process is writing may fail to read it for
// a moment (SoftHSM2 reads the token's files anew): a token must not drop
// out of the list for that.
bool Failing(CK_RV rv) { return rv == CKR_GENERAL_ERROR || rv == CKR_DEVICE_ERROR; }

CK_RV TokenInfo(CK_FUNCTION_LIST* fn, CK_SLOT_ID slot, CK_TOKEN_INFO* info) {
    CK_RV rv = fn->C_GetTokenInfo(slot, info);
    for (int pause = 1; pause <= 64 && Failing(rv); pause *= 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        rv = fn->C_GetTokenInfo(slot, info);
    }
    return rv;
}

// `failing` is set when the module answered as one that has lost its state.
std::vector<CK_SLOT_ID> Enumerate(bool* failing) {
    CK_FUNCTION_LIST* fn = Module();
    CK_ULONG count = 0;
    CK_RV rv = fn->C_GetSlotList(CK_TRUE, nullptr, &count);
    std::vector<CK_SLOT_ID> present(rv == CKR_OK ? count : 0);
    if (rv == CKR_OK) {
        rv = fn->C_GetSlotList(CK_TRUE, present.data(), &count);
    }
    *failing = Failing(rv);
    if (*failing) {
        return {};
    }
    Check(rv);
    present.resize(count);

    std::vector<std::pair<std::string, CK_SLOT_ID>> initialised;
    for (CK_SLOT_ID slot : present) {
        CK_TOKEN_INFO info{};
        rv = TokenInfo(fn, slot, &info);
        *failing = *failing || Failing(rv);
        if (rv != CKR_OK || !(info.flags & CKF_TOKEN_INITIALIZED)) {
            continue;
        }
        initialised.emplace_back(
            std::string(reinterpret_cast<const char*>(info.serialNumber), sizeof info.serialNumber),
            slot);
    }
    std::sort(initialised.begin(), initialised.end());
    std::vector<CK_SLOT_ID> slots;
    for (const auto& [serial, slot] : initialised) {
        if (slots.size() == ZT_SLOT_COUNT) {
            break;
        }
        slots.push_back(slot);
    }
    return slots;
}

}  // namespace

std::vector<CK_SLOT_ID> RefreshSlots() {
    bool failing = false;
    std::vector<CK_SLOT_ID> slots = Enumerate(&failing);
    // A module can be left failing every call (SoftHSM2 after it read a
    // token file that another process was writing) until it is restarted.
    if (failing && RestartModuleIfIdle()) {
        slots = Enumerate(&failing);
    }
    Cache& c = TheCache();
    std::lock_guard lock(c.mutex);
    c.slots = slots;
    c.valid = true;
    return slots;
}

CK_SLOT_ID SlotAt(uint32_t index, bool refresh) {
    Cache& c = TheCache();
    {
        std::lock_guard lock(c.mutex);
        if (c.valid && !refresh) {
            if (index >= c.slots.size()) {
                throw Failure{kNotFound};
            }
            return c.slots[index];
        }
    }
    std::vector<CK_SLOT_ID> slots = RefreshSlots();
    if (index >= slots.size()) {
        throw Failure{kNotFound};
    }
    return slots[index];
}

std::vector<unsigned char> SerialOf(CK_SLOT_ID slot) {
    CK_TOKEN_INFO info{};
    Check(Module()->C_GetTokenInfo(slot, &info));
    size_t n = sizeof info.serialNumber;
    while (n > 0 && (info.serialNumber[n - 1] == ' ' || info.serialNumber[n - 1] == '\0')) {
        --n;
    }
    return {info.serialNumber, info.serialNumber + n};
}

}  // namespace ztp11
