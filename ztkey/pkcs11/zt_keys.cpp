// RSA key pairs: generation on the token, import of a DER pair, export of
// the DER public key. A new pair replaces the container's pair of the same
// type: the new one is made first and the old one destroyed after.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "der.h"
#include "entry.h"
#include "module.h"
#include "key_choice.h"
#include "key_type.h"
#include "registry.h"
#include "store.h"
#include "ztkey_lib.h"

using namespace ztp11;

namespace {

// 1024 bits, or 2048 when $ZTKEY_RSA_BITS asks for it: the key records
// of the library hold moduli up to 2048 bits. Any other value is refused
// before the token is touched.
CK_ULONG GeneratedBits() {
    const char* wanted = std::getenv("ZTKEY_RSA_BITS");
    if (wanted == nullptr || std::strcmp(wanted, "1024") == 0) {
        return 1024;
    }
    if (std::strcmp(wanted, "2048") == 0) {
        return 2048;
    }
    throw Failure{kBadArgument};
}

struct KeyObjects {
    std::vector<CK_OBJECT_HANDLE> publicKeys, privateKeys;
};

KeyObjects FindPair(Objects& objects, const Bytes& id) {
    return {FindById(objects, CKO_PUBLIC_KEY, id), FindById(objects, CKO_PRIVATE_KEY, id)};
}

void DestroyPair(Objects& objects, const KeyObjects& old) {
    objects.DestroyAll(old.publicKeys);
    objects.DestroyAll(old.privateKeys);
}

Attributes PublicTemplate(const std::string& container, const Bytes& id) {
    Attributes a;
    a.Ulong(CKA_CLASS, CKO_PUBLIC_KEY).Ulong(CKA_KEY_TYPE, CKK_RSA)
        .Bool(CKA_TOKEN, true).Bool(CKA_PRIVATE, false)
        .Bool(CKA_ENCRYPT, true).Bool(CKA_VERIFY, true)
        .Text(CKA_LABEL, container).Blob(CKA_ID, id);
    return a;
}

Attributes PrivateTemplate(const std::string& container, const Bytes& id) {
    Attributes a;
    a.Ulong(CKA_CLASS, CKO_PRIVATE_KEY).Ulong(CKA_KEY_TYPE, CKK_RSA)
        .Bool(CKA_TOKEN, true).Bool(CKA_PRIVATE, true)
        .Bool(CKA_SENSITIVE, true).Bool(CKA_EXTRACTABLE, false)
        .Bool(CKA_SIGN, true).Bool(CKA_DECRYPT, true)
        .Text(CKA_LABEL, container).Blob(CKA_ID, id);
    return a;
}

}  // namespace

extern "C" {

ZT_API int32_t ZT_GenRSAKey(ZT_HANDLE container, uint32_t keyType) {
    return Guarded([&] {
        std::string name;
        Held held = Held::Container(container, &name);
        const KeyType type = ParseKeyType(keyType, false);
        const CK_ULONG bits = GeneratedBits();
        const Bytes id = KeyId(name, type.base);
        Objects objects(held.fn, held.session());
        const KeyObjects old = FindPair(objects, id);
        held.token.cache.keys.clear();

        static const unsigned char kF4[] = {0x01, 0x00, 0x01};
        Attributes pub = PublicTemplate(name, id);
        pub.Ulong(CKA_MODULUS_BITS, bits).Raw(CKA_PUBLIC_EXPONENT, kF4, sizeof kF4);
        Attributes priv = PrivateTemplate(name, id);
        CK_MECHANISM mechanism{CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
        CK_OBJECT_HANDLE pubKey = CK_INVALID_HANDLE, privKey = CK_INVALID_HANDLE;
        Check(held.fn->C_GenerateKeyPair(held.session(), &mechanism, pub.data(), pub.size(),
                                         priv.data(), priv.size(), &pubKey, &privKey));
        DestroyPair(objects, old);
    });
}

ZT_API int32_t ZT_WriteRSAKey(ZT_HANDLE container, const unsigned char* publicDer,
                              uint32_t publicLength, const unsigned char* privateDer,
                              uint32_t privateLength, uint32_t keyType) {
    return Guarded([&] {
        std::string name;
        Held held = Held::Container(container, &name);
        const KeyType type = ParseKeyType(keyType, false);
        std::optional<RsaPublic> pubKey = ReadRsaPublicKey(publicDer, publicLength);
        std::optional<RsaPrivate> privKey = ReadRsaPrivateKey(privateDer, privateLength);
        // The two halves must be of one key.
        Require(pubKey && privKey && pubKey->modulus == privKey->pub.modulus &&
                pubKey->exponent == privKey->pub.exponent);

        const Bytes id = KeyId(name, type.base);
        Objects objects(held.fn, held.session());
        const KeyObjects old = FindPair(objects, id);
        held.token.cache.keys.clear();

        Attributes priv = PrivateTemplate(name, id);
        priv.Blob(CKA_MODULUS, privKey->pub.modulus)
            .Blob(CKA_PUBLIC_EXPONENT, privKey->pub.exponent)
            .Blob(CKA_PRIVATE_EXPONENT, privKey->d)
            .Blob(CKA_PRIME_1, privKey->p).Blob(CKA_PRIME_2, privKey->q)
            .Blob(CKA_EXPONENT_1, privKey->dp).Blob(CKA_EXPONENT_2, privKey->dq)
            .Blob(CKA_COEFFICIENT, privKey->qinv);
        CK_OBJECT_HANDLE newPrivate = CK_INVALID_HANDLE;
        const CK_RV rv = objects.TryCreate(priv, &newPrivate);
        // A token that makes its private keys only itself (a TPM token)
        // refuses the template whole.
        if (rv == CKR_ATTRIBUTE_VALUE_INVALID || rv == CKR_TEMPLATE_INCONSISTENT ||
            rv == CKR_ATTRIBUTE_TYPE_INVALID || rv == CKR_FUNCTION_NOT_SUPPORTED) {
            throw Failure{kUnsupported};
        }
        Check(rv);
        Attributes pub = PublicTemplate(name, id);
        pub.Blob(CKA_MODULUS, pubKey->modulus).Blob(CKA_PUBLIC_EXPONENT, pubKey->exponent);
        try {
            objects.Create(pub);
        } catch (...) {
            held.fn->C_DestroyObject(held.session(), newPrivate);
            throw;
        }
        DestroyPair(objects, old);
    });
}

ZT_API int32_t ZT_ReadRSAPubKey(ZT_HANDLE container, unsigned char* buffer, uint32_t* length,
                                uint32_t keyType) {
    return Guarded([&] {
        std::string name;
        Held held = Held::Container(container, &name);
        const KeyType type = ParseKeyType(keyType, false);
        Objects objects(held.fn, held.session());
        const Bytes id = KeyId(name, type.base);
        // The public key object, or else the public half of the private key.
        std::optional<ChosenKey> from = ChooseKey(objects, CKO_PUBLIC_KEY, id);
        if (!from) {
            from = ChooseKey(objects, CKO_PRIVATE_KEY, id);
        }
        if (!from) {
            throw Failure{kNotFound};
        }
        RsaPublic key{from->modulus, objects.Get(from->handle, CKA_PUBLIC_EXPONENT)};
        const auto first = std::find_if(key.exponent.begin(), key.exponent.end(),
                                        [](unsigned char b) { return b != 0; });
        key.exponent.erase(key.exponent.begin(), first);
        GiveOut(WriteRsaPublicKey(key), buffer, length);
    });
}

}  // extern "C"
