// RSA key pairs: generation on the token, import of a DER pair, export of
// the DER public key. A new pair replaces the container's pair of the same
// type: the new one is made first and the old one destroyed after.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "der.h"
#include "entry.h"
#include "key_choice.h"
#include "key_type.h"
#include "module.h"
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

// The replaced pair goes once the new one is whole, and with it what
// generations and imports cut short left behind.
void RetirePair(Objects& objects, const KeyObjects& old, TokenState& token) {
    objects.DestroyAll(old.publicKeys);
    objects.DestroyAll(old.privateKeys);
    ClearUnfinished(objects, token.sweeps);
}

Attributes PublicTemplate(const std::string& container, const Bytes& id) {
    Attributes a;
    a.Ulong(CKA_CLASS, CKO_PUBLIC_KEY)
        .Ulong(CKA_KEY_TYPE, CKK_RSA)
        .Bool(CKA_TOKEN, true)
        .Bool(CKA_PRIVATE, false)
        .Bool(CKA_ENCRYPT, true)
        .Bool(CKA_VERIFY, true)
        .Text(CKA_LABEL, container)
        .Blob(CKA_ID, id);
    return a;
}

Attributes PrivateTemplate(const std::string& container, const Bytes& id) {
    Attributes a;
    a.Ulong(CKA_CLASS, CKO_PRIVATE_KEY)
        .Ulong(CKA_KEY_TYPE, CKK_RSA)
        .Bool(CKA_TOKEN, true)
        .Bool(CKA_PRIVATE, true)
        .Bool(CKA_SENSITIVE, true)
        .Bool(CKA_EXTRACTABLE, false)
        .Bool(CKA_SIGN, true)
        .Bool(CKA_DECRYPT, true)
        .Text(CKA_LABEL, container)
        .Blob(CKA_ID, id);
    return a;
}

// Whether the private key's result verifies with the public key: a
// private key whose parts do not belong together would sign wrongly from
// now on. Checked before the old pair is destroyed. Raw RSA where the
// module has it (a module may repair a faulty CRT result for padded
// operations and not for raw ones), PKCS #1 v1.5 otherwise.
bool SignsForItsPublicKey(Objects& objects, CK_OBJECT_HANDLE privateKey, CK_OBJECT_HANDLE publicKey,
                          size_t modulusSize) {
    CK_FUNCTION_LIST* fn = objects.functions();
    const CK_SESSION_HANDLE s = objects.session();
    Bytes block(modulusSize);
    for (size_t i = 1; i < block.size(); ++i) {
        block[i] = static_cast<unsigned char>(0xA5 ^ (i * 7));  // below n: first byte 0
    }
    Bytes signature(modulusSize);
    CK_ULONG length = signature.size();
    CK_MECHANISM raw{CKM_RSA_X_509, nullptr, 0};
    if (fn->C_SignInit(s, &raw, privateKey) == CKR_OK) {
        Check(fn->C_Sign(s, block.data(), block.size(), signature.data(), &length));
        Bytes back(modulusSize);
        CK_ULONG backLength = back.size();
        Check(fn->C_EncryptInit(s, &raw, publicKey));
        Check(fn->C_Encrypt(s, signature.data(), length, back.data(), &backLength));
        back.resize(backLength);
        return back == block;
    }
    CK_MECHANISM padded{CKM_RSA_PKCS, nullptr, 0};
    const CK_ULONG messageLength = 32;
    Check(fn->C_SignInit(s, &padded, privateKey));
    Check(fn->C_Sign(s, block.data(), messageLength, signature.data(), &length));
    Check(fn->C_VerifyInit(s, &padded, publicKey));
    return fn->C_Verify(s, block.data(), messageLength, signature.data(), length) == CKR_OK;
}

// The public half of a key object, without leading zero bytes.
RsaPublic RsaPublicOf(Objects& objects, CK_OBJECT_HANDLE key) {
    RsaPublic pub{objects.Get(key, CKA_MODULUS), objects.Get(key, CKA_PUBLIC_EXPONENT)};
    for (Bytes* b : {&pub.modulus, &pub.exponent}) {
        b->erase(b->begin(),
                 std::find_if(b->begin(), b->end(), [](unsigned char c) { return c != 0; }));
    }
    return pub;
}

// The container of a key write, held alone. A pair made elsewhere is never
// replaced.
Held HeldForKeyWrite(ZT_HANDLE container, uint32_t keyType, ContainerRef* ref, KeyType* type) {
    Held held = Held::OfContainer(container, ref, Access::kExclusive);
    *type = ParseKeyType(keyType, false);
    if (ref->foreign()) {
        throw Failure{kUnsupported};
    }
    return held;
}

}  // namespace

extern "C" {

ZT_API int32_t ZT_GenRSAKey(ZT_HANDLE container, uint32_t keyType) {
    return Guarded([&] {
        ContainerRef ref;
        KeyType type{};
        Held held = HeldForKeyWrite(container, keyType, &ref, &type);
        const std::string& name = ref.name;
        const CK_ULONG bits = GeneratedBits();
        const Bytes id = KeyId(name, type.base);
        Objects objects(held.fn, held.session());
        const KeyObjects old = FindPair(objects, id);
        held.token.cache.ForgetKeys();

        static const unsigned char kF4[] = {0x01, 0x00, 0x01};
        Attributes pub = PublicTemplate(name, id);
        pub.Ulong(CKA_MODULUS_BITS, bits).Raw(CKA_PUBLIC_EXPONENT, kF4, sizeof kF4);
        Attributes priv = PrivateTemplate(name, id);
        CK_MECHANISM mechanism{CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
        CK_OBJECT_HANDLE pubKey = CK_INVALID_HANDLE, privKey = CK_INVALID_HANDLE;
        Check(held.fn->C_GenerateKeyPair(held.session(), &mechanism, pub.data(), pub.size(),
                                         priv.data(), priv.size(), &pubKey, &privKey));
        RetirePair(objects, old, held.token);
    });
}

ZT_API int32_t ZT_WriteRSAKey(ZT_HANDLE container, const unsigned char* publicDer,
                              uint32_t publicLength, const unsigned char* privateDer,
                              uint32_t privateLength, uint32_t keyType) {
    return Guarded([&] {
        ContainerRef ref;
        KeyType type{};
        Held held = HeldForKeyWrite(container, keyType, &ref, &type);
        const std::string& name = ref.name;
        std::optional<RsaPublic> pubKey = ReadRsaPublicKey(publicDer, publicLength);
        std::optional<RsaPrivate> privKey = ReadRsaPrivateKey(privateDer, privateLength);
        // The two halves must be of one key.
        Require(pubKey && privKey && pubKey->modulus == privKey->pub.modulus &&
                pubKey->exponent == privKey->pub.exponent);

        const Bytes id = KeyId(name, type.base);
        Objects objects(held.fn, held.session());
        const KeyObjects old = FindPair(objects, id);
        held.token.cache.ForgetKeys();

        Attributes priv = PrivateTemplate(name, id);
        priv.Blob(CKA_MODULUS, privKey->pub.modulus)
            .Blob(CKA_PUBLIC_EXPONENT, privKey->pub.exponent)
            .Blob(CKA_PRIVATE_EXPONENT, privKey->d)
            .Blob(CKA_PRIME_1, privKey->p)
            .Blob(CKA_PRIME_2, privKey->q)
            .Blob(CKA_EXPONENT_1, privKey->dp)
            .Blob(CKA_EXPONENT_2, privKey->dq)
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
        CK_OBJECT_HANDLE newPublic = CK_INVALID_HANDLE;
        try {
            newPublic = objects.Create(pub);
            Require(SignsForItsPublicKey(objects, newPrivate, newPublic, pubKey->modulus.size()));
        } catch (...) {
            held.fn->C_DestroyObject(held.session(), newPrivate);
            if (newPublic != CK_INVALID_HANDLE) {
                held.fn->C_DestroyObject(held.session(), newPublic);
            }
            throw;
        }
        RetirePair(objects, old, held.token);
    });
}

ZT_API int32_t ZT_ReadRSAPubKey(ZT_HANDLE container, unsigned char* buffer, uint32_t* length,
                                uint32_t keyType) {
    return Guarded([&] {
        ContainerRef ref;
        Held held = Held::OfContainer(container, &ref, Access::kShared);
        const KeyType type = ParseKeyType(keyType, false);
        Objects objects(held.fn, held.session());
        const Bytes id = KeyIdOf(ref, type.base);
        if (ref.foreign() && !ForeignKeyServes(objects, id, type.base)) {
            throw Failure{kNotFound};
        }
        // The key found before, unless it has gone since; else the public
        // key object, or else the public half of the private key.
        const ObjectCache::KeyIndex index{CKO_PUBLIC_KEY, id};
        std::optional<RsaPublic> key;
        if (std::optional<ObjectCache::Key> cached = held.token.cache.FindKey(index)) {
            try {
                // Still this key: a module may give a destroyed object's
                // handle to another.
                if (objects.Get(cached->handle, CKA_ID) == id) {
                    key = RsaPublicOf(objects, cached->handle);
                }
            } catch (const Failure& f) {
                if (!HandleGone(f.code)) {
                    throw;
                }
            }
            if (!key) {
                held.token.cache.ForgetKey(index);
            }
        }
        if (!key) {
            std::optional<ChosenKey> from = ChooseKey(objects, CKO_PUBLIC_KEY, id);
            if (from) {
                held.token.cache.PutKey(index, {from->handle, from->modulus.size()});
            } else {
                from = ChooseKey(objects, CKO_PRIVATE_KEY, id);
            }
            if (!from) {
                throw Failure{kNotFound};
            }
            key = RsaPublicOf(objects, from->handle);
        }
        GiveOut(WriteRsaPublicKey(*key), buffer, length);
    });
}

}  // extern "C"
