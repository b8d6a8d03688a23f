#include "slots.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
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

CK_RV TokenInfo(CK_FUNCTION_LIST* fn, CK_SLOT_ID slot, bool listedBefore, CK_TOKEN_INFO* info) {
    CK_RV rv = fn->C_GetTokenInfo(slot, info);
    // A token listed before that now reads as uninitialised is most likely
    // being written (SoftHSM2 rewrites its token file in place on every
    // login); a slot that never had a token is not waited for.
    const auto unsettled = [&] {
        return Failing(rv) ||
               (listedBefore && rv == CKR_OK && !(info->flags & CKF_TOKEN_INITIALIZED));
    };
    for (int pause = 1; pause <= 64 && unsettled(); pause *= 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        rv = fn->C_GetTokenInfo(slot, info);
    }
    return rv;
}

// `failing` is set when the module answered as one that may have lost its
// state: errors, or no initialised token but an uninitialised one (SoftHSM2
// reads a token file caught half rewritten as an uninitialised token, and
// keeps it so until it is initialised again), or no slot at all (a module
// may learn its slots once, at C_Initialize: opencryptoki 3.8 from its slot
// daemon, and a busy daemon's short answer leaves it with none).
std::vector<CK_SLOT_ID> Enumerate(const std::vector<CK_SLOT_ID>& before, bool* failing) {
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
    bool uninitialised = false;
    for (CK_SLOT_ID slot : present) {
        CK_TOKEN_INFO info{};
        const bool listedBefore = std::find(before.begin(), before.end(), slot) != before.end();
        rv = TokenInfo(fn, slot, listedBefore, &info);
        *failing = *failing || Failing(rv);
        if (rv != CKR_OK || !(info.flags & CKF_TOKEN_INITIALIZED)) {
            uninitialised = uninitialised || rv == CKR_OK;
            continue;
        }
        initialised.emplace_back(
            std::string(reinterpret_cast<const char*>(info.serialNumber), sizeof info.serialNumber),
            slot);
    }
    *failing = *failing || present.empty() || (initialised.empty() && uninitialised);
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

CK_TOKEN_INFO TokenInfoOf(CK_FUNCTION_LIST* fn, CK_SLOT_ID slot) {
    CK_TOKEN_INFO info{};
    Check(TokenInfo(fn, slot, true, &info));
    return info;
}

bool TokenLost(CK_FUNCTION_LIST* fn, CK_SLOT_ID slot) {
    CK_TOKEN_INFO info{};
    const CK_RV rv = TokenInfo(fn, slot, true, &info);
    return rv != CKR_OK || !(info.flags & CKF_TOKEN_INITIALIZED);
}

std::vector<CK_SLOT_ID> RefreshSlots() {
    std::vector<CK_SLOT_ID> before;
    {
        Cache& c = TheCache();
        std::lock_guard lock(c.mutex);
        before = c.slots;
    }
    bool failing = false;
    std::vector<CK_SLOT_ID> slots = Enumerate(before, &failing);
    // A module can be left failing every call (SoftHSM2 after it read a
    // token file that another process was writing) until it is restarted;
    // the file may still be being written then, so it is given a moment.
    for (int pause = 1; failing && pause <= 256 && RestartModuleIfIdle(); pause *= 2) {
        slots = Enumerate(before, &failing);
        if (failing) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        }
    }
    Cache& c = TheCache();
    std::lock_guard lock(c.mutex);
    c.slots = slots;
    c.valid = true;
    return slots;
}

void ForgetSlots() {
    Cache& c = TheCache();
    std::lock_guard lock(c.mutex);
    c.valid = false;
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

std::vector<unsigned char> SerialOf(const CK_TOKEN_INFO& info) {
    size_t n = sizeof info.serialNumber;
    while (n > 0 && (info.serialNumber[n - 1] == ' ' || info.serialNumber[n - 1] == '\0')) {
        --n;
    }
    return {info.serialNumber, info.serialNumber + n};
}

std::vector<unsigned char> SerialOf(CK_SLOT_ID slot) {
    return SerialOf(TokenInfoOf(Module(), slot));
}

}  // namespace ztp11
