#include "leftovers.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "bridge_error.h"

namespace ztp11 {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kSweepEvery = std::chrono::minutes(1);
// Far longer than a module takes between an object's first attribute and
// its last (microseconds to a few milliseconds).
constexpr auto kSettle = std::chrono::milliseconds(100);

int64_t NowMs() {
    // Never 0, which stands for "never swept".
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
               .count() |
           1;
}

// Whether the object has no class the module can give, or else its class
// and whether it has a label; one module call for most objects.
enum class Look { kNoClass, kLabelled, kUnlabelled, kUnknown };

Look LookAt(Objects& objects, CK_OBJECT_HANDLE object, CK_OBJECT_CLASS* cls) {
    CK_FUNCTION_LIST* fn = objects.functions();
    unsigned char label[1];
    CK_ATTRIBUTE query[] = {{CKA_CLASS, cls, sizeof *cls}, {CKA_LABEL, label, sizeof label}};
    const CK_RV rv = fn->C_GetAttributeValue(objects.session(), object, query, 2);
    if (rv == CKR_OK || rv == CKR_BUFFER_TOO_SMALL) {
        // Too small only for a label: a label it has.
        const bool labelled = rv == CKR_BUFFER_TOO_SMALL || query[1].ulValueLen != 0;
        return labelled ? Look::kLabelled : Look::kUnlabelled;
    }
    if (rv != CKR_ATTRIBUTE_TYPE_INVALID && rv != CKR_ATTRIBUTE_VALUE_INVALID) {
        return Look::kUnknown;
    }
    // Objects without labels (mechanisms, hardware features) land here too.
    CK_ATTRIBUTE classOnly{CKA_CLASS, cls, sizeof *cls};
    const CK_RV alone = fn->C_GetAttributeValue(objects.session(), object, &classOnly, 1);
    if (alone == CKR_ATTRIBUTE_TYPE_INVALID || alone == CKR_ATTRIBUTE_VALUE_INVALID) {
        return Look::kNoClass;
    }
    return Look::kUnknown;  // a class but no label: not one of ours to judge
}

// No class at all, or no label and none of what the class is for: a data
// object with no application, object ID or value; a certificate with no ID
// or value; a key with no ID or modulus (which no finished RSA key lacks).
// Any other answer, a module failure included, keeps the object. Values are
// read only for objects without a label: a card may read a value from the
// chip.
bool Unfinished(Objects& objects, CK_OBJECT_HANDLE object) {
    CK_OBJECT_CLASS cls = 0;
    switch (LookAt(objects, object, &cls)) {
    case Look::kNoClass: return true;
    case Look::kUnlabelled: break;
    case Look::kLabelled:
    case Look::kUnknown: return false;
    }
    std::vector<Bytes> values;
    try {
        switch (cls) {
        case CKO_DATA:
            values = objects.GetAll(object, {CKA_APPLICATION, CKA_OBJECT_ID, CKA_VALUE});
            break;
        case CKO_CERTIFICATE: values = objects.GetAll(object, {CKA_ID, CKA_VALUE}); break;
        case CKO_PUBLIC_KEY:
        case CKO_PRIVATE_KEY: values = objects.GetAll(object, {CKA_ID, CKA_MODULUS}); break;
        default: return false;
        }
    } catch (const Failure&) {
        return false;  // an attribute it does not have: another kind of object
    }
    return std::all_of(values.begin(), values.end(), [](const Bytes& v) { return v.empty(); });
}

}  // namespace

bool LeftoverSweeps::Due() {
    const int64_t now = NowMs();
    int64_t seen = last_.load();
    const int64_t every =
        std::chrono::duration_cast<std::chrono::milliseconds>(kSweepEvery).count();
    if (seen != 0 && now - seen < every) {
        return false;
    }
    return last_.compare_exchange_strong(seen, now);
}

void ClearUnfinished(Objects& objects, LeftoverSweeps& sweeps) {
    if (!sweeps.Due()) {
        return;
    }
    try {
        Attributes every;
        std::vector<CK_OBJECT_HANDLE> found = objects.Find(every);
        found.erase(std::remove_if(found.begin(), found.end(),
                                   [&](CK_OBJECT_HANDLE o) { return !Unfinished(objects, o); }),
                    found.end());
        if (found.empty()) {
            return;
        }
        std::this_thread::sleep_for(kSettle);
        for (CK_OBJECT_HANDLE object : found) {
            if (Unfinished(objects, object)) {
                objects.functions()->C_DestroyObject(objects.session(), object);
            }
        }
    } catch (const Failure&) {
    }
}

}  // namespace ztp11
