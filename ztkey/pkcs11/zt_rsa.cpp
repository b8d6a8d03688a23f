// RSA with the container's keys. With the full-block flag the input is one
// whole modulus-size block processed raw (CKM_RSA_X_509); an input of any
// other length is refused, where a module would pad it with zeros
// unasked. Without the flag: PKCS #1 v1.5 (CKM_RSA_PKCS).
#include "entry.h"
#include "module.h"
#include "key_type.h"
#include "registry.h"
#include "secret.h"
#include "store.h"
#include "ztkey_lib.h"

using namespace ztp11;

namespace {

enum class Op { kSign, kDecrypt, kEncrypt };

struct Prepared {
    CK_OBJECT_HANDLE key;
    CK_ULONG blockSize;  // the modulus size in bytes
    CK_MECHANISM mechanism;
};

Prepared Prepare(Objects& objects, const std::string& container, uint32_t keyType, Op op,
                 uint32_t inputLength) {
    const KeyType type = ParseKeyType(keyType, true);
    const CK_OBJECT_CLASS cls = op == Op::kEncrypt ? CKO_PUBLIC_KEY : CKO_PRIVATE_KEY;
    const std::vector<CK_OBJECT_HANDLE> keys =
        FindById(objects, cls, KeyId(container, type.base));
    if (keys.empty()) {
        throw Failure{kNotFound};
    }
    // A modulus stored with leading zero bytes must not overstate the size.
    const Bytes modulus = objects.Get(keys.front(), CKA_MODULUS);
    CK_ULONG zeros = 0;
    while (zeros < modulus.size() && modulus[zeros] == 0) {
        ++zeros;
    }
    Prepared p{keys.front(), modulus.size() - zeros, {}};
    Require(!type.fullBlock || inputLength == p.blockSize);
    p.mechanism = {type.fullBlock ? CKM_RSA_X_509 : CKM_RSA_PKCS, nullptr, 0};
    return p;
}

int32_t Run(Op op, ZT_HANDLE container, const unsigned char* input, uint32_t inputLength,
            unsigned char* output, uint32_t* outputLength, uint32_t keyType) {
    return Guarded([&] {
        std::string name;
        Held held = Held::Container(container, &name);
        Require(input != nullptr && outputLength != nullptr);
        Objects objects(held.fn, held.session());
        Prepared p = Prepare(objects, name, keyType, op, inputLength);
        CK_FUNCTION_LIST* fn = held.fn;
        const CK_SESSION_HANDLE s = held.session();
        // The result goes through a block of our own first: a buffer too
        // small must not leave an operation half done in the session.
        Bytes result(p.blockSize);
        CK_ULONG produced = p.blockSize;
        auto* in = const_cast<unsigned char*>(input);
        switch (op) {
        case Op::kSign:
            Check(fn->C_SignInit(s, &p.mechanism, p.key));
            Check(fn->C_Sign(s, in, inputLength, result.data(), &produced));
            break;
        case Op::kDecrypt:
            Check(fn->C_DecryptInit(s, &p.mechanism, p.key));
            Check(fn->C_Decrypt(s, in, inputLength, result.data(), &produced));
            break;
        case Op::kEncrypt:
            Check(fn->C_EncryptInit(s, &p.mechanism, p.key));
            Check(fn->C_Encrypt(s, in, inputLength, result.data(), &produced));
            break;
        }
        result.resize(produced);
        try {
            GiveOut(result, output, outputLength);
        } catch (...) {
            Wipe(result.data(), result.size());
            throw;
        }
        Wipe(result.data(), result.size());
    });
}

}  // namespace

extern "C" {

ZT_API int32_t ZT_RSASign(ZT_HANDLE container, const unsigned char* input, uint32_t inputLength,
                          unsigned char* output, uint32_t* outputLength, uint32_t keyType) {
    return Run(Op::kSign, container, input, inputLength, output, outputLength, keyType);
}

ZT_API int32_t ZT_RSADecrypt(ZT_HANDLE container, const unsigned char* input,
                             uint32_t inputLength, unsigned char* output,
                             uint32_t* outputLength, uint32_t keyType) {
    return Run(Op::kDecrypt, container, input, inputLength, output, outputLength, keyType);
}

ZT_API int32_t ZT_RSAEncrypt(ZT_HANDLE container, const unsigned char* input,
                             uint32_t inputLength, unsigned char* output,
                             uint32_t* outputLength, uint32_t keyType) {
    return Run(Op::kEncrypt, container, input, inputLength, output, outputLength, keyType);
}

}  // extern "C"
