// Certificates: X.509 certificate objects beside the container's key of
// the same type (same CKA_ID and label).
#include <algorithm>
#include <utility>
#include <vector>

#include "der.h"
#include "entry.h"
#include "key_type.h"
#include "login.h"
#include "registry.h"
#include "store.h"
#include "ztkey_lib.h"

using namespace ztp11;

namespace {

// A write cut short leaves two certificates for one key, and a later write
// cut short while destroying them may leave any two of three. Reads take the
// one of least value and a write destroys that one last, so that every state
// in between reads as the certificate read before or the new one.
std::vector<std::pair<Bytes, CK_OBJECT_HANDLE>> ByValue(
    Objects& objects, const std::vector<CK_OBJECT_HANDLE>& found) {
    std::vector<std::pair<Bytes, CK_OBJECT_HANDLE>> certs;
    for (CK_OBJECT_HANDLE cert : found) {
        try {
            certs.emplace_back(objects.Get(cert, CKA_VALUE), cert);
        } catch (const Failure& f) {
            if (!HandleGone(f.code)) {
                throw;  // destroyed meanwhile: not a candidate
            }
        }
    }
    std::sort(certs.begin(), certs.end());
    return certs;
}

}  // namespace

extern "C" {

ZT_API int32_t ZT_WriteCert(ZT_HANDLE container, const unsigned char* certificate, uint32_t length,
                            uint32_t keyType) {
    return Guarded([&] {
        ContainerRef ref;
        Held held = Held::OfContainer(container, &ref, Access::kExclusive);
        const KeyType type = ParseKeyType(keyType, false);
        Require(certificate != nullptr && length != 0 && length <= kMaxCertificateSize);
        if (ref.foreign()) {
            throw Failure{kUnsupported};  // nothing of ours goes beside a foreign pair
        }
        const std::string& name = ref.name;
        const Bytes id = KeyId(name, type.base);
        Objects objects(held.fn, held.session());
        std::vector<CK_OBJECT_HANDLE> old = FindById(objects, CKO_CERTIFICATE, id);
        if (old.size() > 1) {
            std::vector<CK_OBJECT_HANDLE> ordered;
            for (const auto& cert : ByValue(objects, old)) {
                ordered.insert(ordered.begin(), cert.second);  // the one reads take, last
            }
            old = std::move(ordered);
        }

        std::optional<CertificateNames> names = ReadCertificateNames(certificate, length);
        std::atomic<Privacy> certificatePrivacy{Privacy::kUnknown};
        CreatePreferPublic(objects, certificatePrivacy, [&](bool isPrivate) {
            Attributes cert;
            cert.Ulong(CKA_CLASS, CKO_CERTIFICATE)
                .Ulong(CKA_CERTIFICATE_TYPE, CKC_X_509)
                .Bool(CKA_TOKEN, true)
                .Bool(CKA_PRIVATE, isPrivate)
                .Text(CKA_LABEL, name)
                .Blob(CKA_ID, id)
                .Raw(CKA_VALUE, certificate, length);
            // The bytes are stored whatever they are; the names only when
            // they parse as a certificate (the subject must be there, if empty).
            if (names) {
                cert.Blob(CKA_SUBJECT, names->subject)
                    .Blob(CKA_ISSUER, names->issuer)
                    .Blob(CKA_SERIAL_NUMBER, names->serial);
            } else {
                cert.Raw(CKA_SUBJECT, nullptr, 0);
            }
            return cert;
        });
        objects.DestroyAll(old);
        ClearUnfinished(objects, held.token.sweeps);
    });
}

ZT_API int32_t ZT_ReadCert(ZT_HANDLE container, unsigned char* buffer, uint32_t* length,
                           uint32_t keyType) {
    return Guarded([&] {
        ContainerRef ref;
        Held held = Held::OfContainer(container, &ref, Access::kShared);
        const KeyType type = ParseKeyType(keyType, false);
        Objects objects(held.fn, held.session());
        const std::vector<CK_OBJECT_HANDLE> found =
            FindById(objects, CKO_CERTIFICATE, KeyIdOf(ref, type.base));
        if (found.empty()) {
            NotFound(held);
        }
        if (found.size() == 1) {
            GiveOut(objects.Get(found.front(), CKA_VALUE), buffer, length);
            return;
        }
        const auto certs = ByValue(objects, found);
        if (certs.empty()) {
            throw Failure{kNotFound};
        }
        GiveOut(certs.front().first, buffer, length);
    });
}

}  // extern "C"
