/*
 * Picks one key handle of a class from the keys sharing an ID. It prefers a key whose modulus also
 * appears on a key of the opposite class, then the larger modulus. Moduli are compared after
 * leading zero bytes are stripped, so the same value read from different objects compares equal.
 */
#include "key_choice.h"

#include <algorithm>

#include "store.h"

namespace ztp11 {
namespace {

Bytes ModulusOf(Objects& objects, CK_OBJECT_HANDLE key) {
    Bytes modulus = objects.Get(key, CKA_MODULUS);
    const auto first =
        std::find_if(modulus.begin(), modulus.end(), [](unsigned char b) { return b != 0; });
    modulus.erase(modulus.begin(), first);
    return modulus;
}

// The shorter modulus is smaller; equal lengths compare bytewise, which for big-endian numbers is
// numeric order, so 01 00 is greater than FF.
bool Smaller(const Bytes& a, const Bytes& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

}  // namespace

std::optional<ChosenKey> ChooseKey(Objects& objects, CK_OBJECT_CLASS cls, const Bytes& id) {
    const std::vector<CK_OBJECT_HANDLE> keys = FindById(objects, cls, id);
    if (keys.empty()) {
        return std::nullopt;
    }
    // A single key is taken without looking for a partner.
    if (keys.size() == 1) {
        return ChosenKey{keys.front(), ModulusOf(objects, keys.front())};
    }
    const CK_OBJECT_CLASS otherClass = cls == CKO_PRIVATE_KEY ? CKO_PUBLIC_KEY : CKO_PRIVATE_KEY;
    std::vector<Bytes> others;
    for (CK_OBJECT_HANDLE other : FindById(objects, otherClass, id)) {
        others.push_back(ModulusOf(objects, other));
    }
    std::optional<ChosenKey> best;
    bool bestPaired = false;
    for (CK_OBJECT_HANDLE key : keys) {
        ChosenKey candidate{key, ModulusOf(objects, key)};
        const bool paired =
            std::find(others.begin(), others.end(), candidate.modulus) != others.end();
        // A later candidate with the same pairing and an equal modulus does not replace the
        // earlier one.
        if (!best || (paired && !bestPaired) ||
            (paired == bestPaired && Smaller(best->modulus, candidate.modulus))) {
            best = std::move(candidate);
            bestPaired = paired;
        }
    }
    return best;
}

}  // namespace ztp11
