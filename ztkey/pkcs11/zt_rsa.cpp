// RSA with the container's keys. With the full-block flag the input is one
// whole modulus-size block processed raw (CKM_RSA_X_509); an input of any
// other length is refused, where a module would pad it with zeros
// unasked. Without the flag: PKCS #1 v1.5 (CKM_RSA_PKCS).
#include "entry.h"
#include "key_choice.h"
#include "key_type.h"
#include "module.h"
#include "registry.h"
#include "shared/secure_wipe.h"
#include "store.h"
#include "ztkey_lib.h"

using namespace ztp11;

namespace {

enum class Op { kSign, kDecrypt, kEncrypt };

using CachedKey = ObjectCache::Key;

CachedKey FindKey(Objects& objects, CK_OBJECT_CLASS cls, const Bytes& id) {
    std::optional<ChosenKey> key = ChooseKey(objects, cls, id);
    if (!key) {
        throw Failure{kNotFound};
    }
    // The size without leading zero bytes: a modulus stored with them must
    // not overstate it.
    return {key->handle, static_cast<CK_ULONG>(key->modulus.size())};
}

CK_RV Init(CK_FUNCTION_LIST* fn, CK_SESSION_HANDLE s, Op op, CK_MECHANISM* m,
           CK_OBJECT_HANDLE key) {
    switch (op) {
    case Op::kSign: return fn->C_SignInit(s, m, key);
    case Op::kDecrypt: return fn->C_DecryptInit(s, m, key);
    case Op::kEncrypt: return fn->C_EncryptInit(s, m, key);
    }
    return CKR_GENERAL_ERROR;
}

CK_RV Finish(CK_FUNCTION_LIST* fn, CK_SESSION_HANDLE s, Op op, unsigned char* in, CK_ULONG inLength,
             unsigned char* out, CK_ULONG* outLength) {
    switch (op) {
    case Op::kSign: return fn->C_Sign(s, in, inLength, out, outLength);
    case Op::kDecrypt: return fn->C_Decrypt(s, in, inLength, out, outLength);
    case Op::kEncrypt: return fn->C_Encrypt(s, in, inLength, out, outLength);
    }
    return CKR_GENERAL_ERROR;
}

// Lengths the key cannot take are refused before the module reads the
// input: a whole block raw; a PKCS #1 v1.5 input leaves room for 11 bytes
// of padding; a ciphertext is one block.
void RequireFits(Op op, KeyType type, uint32_t inputLength, CK_ULONG blockSize) {
    if (type.fullBlock || op == Op::kDecrypt) {
        Require(inputLength == blockSize);
    } else {
        Require(blockSize >= 11 && inputLength <= blockSize - 11);
    }
}

bool SameId(Objects& objects, CK_OBJECT_HANDLE key, const Bytes& id) {
    try {
        return objects.Get(key, CKA_ID) == id;
    } catch (const Failure& f) {
        if (HandleGone(f.code)) {
            return false;
        }
        throw;
    }
}

bool Stale(CK_RV rv) { return HandleGone(static_cast<int32_t>(rv)); }

int32_t Run(Op op, ZT_HANDLE container, const unsigned char* input, uint32_t inputLength,
            unsigned char* output, uint32_t* outputLength, uint32_t keyType) {
    return Guarded([&] {
        ContainerRef ref;
        Held held = Held::OfContainer(container, &ref, Access::kShared);
        Require(input != nullptr && outputLength != nullptr);
        const KeyType type = ParseKeyType(keyType, true);
        CK_FUNCTION_LIST* fn = held.fn;
        const CK_SESSION_HANDLE s = held.session();
        Objects objects(fn, s);
        const CK_OBJECT_CLASS cls = op == Op::kEncrypt ? CKO_PUBLIC_KEY : CKO_PRIVATE_KEY;
        const Bytes id = KeyIdOf(ref, type.base);
        // A foreign pair serves one key type or both: its cache entry is per type.
        ObjectCache::KeyIndex cacheKey{cls, id};
        if (ref.foreign()) {
            cacheKey.second.insert(cacheKey.second.end(),
                                   {0xFF, static_cast<unsigned char>(type.base)});
        }
        ObjectCache& cache = held.token.cache;

        std::optional<CachedKey> cached = cache.FindKey(cacheKey);
        // Still this key: a module may give a destroyed object's handle to
        // another object.
        if (cached && !SameId(objects, cached->handle, id)) {
            cache.ForgetKey(cacheKey);
            cached.reset();
        }
        if (!cached && ref.foreign() && !ForeignKeyServes(objects, id, type.base)) {
            throw Failure{kNotFound};
        }
        CachedKey key = cached ? *cached : FindKey(objects, cls, id);
        if (!cached) {
            cache.PutKey(cacheKey, key);
        }
        RequireFits(op, type, inputLength, key.blockSize);
        CK_MECHANISM mechanism{type.fullBlock ? CKM_RSA_X_509 : CKM_RSA_PKCS, nullptr, 0};
        CK_RV rv = Init(fn, s, op, &mechanism, key.handle);
        if (Stale(rv)) {
            // Made again or erased, perhaps by another process: search again.
            cache.ForgetKey(cacheKey);
            key = FindKey(objects, cls, id);
            cache.PutKey(cacheKey, key);
            RequireFits(op, type, inputLength, key.blockSize);
            rv = Init(fn, s, op, &mechanism, key.handle);
        }
        Check(rv);
        // The result goes through a block of our own first: a buffer too
        // small must not leave an operation half done in the session.
        Bytes result(key.blockSize);
        CK_ULONG produced = key.blockSize;
        Check(Finish(fn, s, op, const_cast<unsigned char*>(input), inputLength, result.data(),
                     &produced));
        result.resize(produced);
        try {
            GiveOut(result, output, outputLength);
        } catch (...) {
            vesk::SecureWipe(result.data(), result.size());
            throw;
        }
        vesk::SecureWipe(result.data(), result.size());
    });
}

}  // namespace

extern "C" {

ZT_API int32_t ZT_RSASign(ZT_HANDLE container, const unsigned char* input, uint32_t inputLength,
                          unsigned char* output, uint32_t* outputLength, uint32_t keyType) {
    return Run(Op::kSign, container, input, inputLength, output, outputLength, keyType);
}

ZT_API int32_t ZT_RSADecrypt(ZT_HANDLE container, const unsigned char* input, uint32_t inputLength,
                             unsigned char* output, uint32_t* outputLength, uint32_t keyType) {
    return Run(Op::kDecrypt, container, input, inputLength, output, outputLength, keyType);
}

ZT_API int32_t ZT_RSAEncrypt(ZT_HANDLE container, const unsigned char* input, uint32_t inputLength,
                             unsigned char* output, uint32_t* outputLength, uint32_t keyType) {
    return Run(Op::kEncrypt, container, input, inputLength, output, outputLength, keyType);
}

}  // extern "C"
