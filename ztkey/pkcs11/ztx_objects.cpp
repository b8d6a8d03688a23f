// Extension calls on the token's objects: listing containers, deleting
// keys, certificates and containers. Deleting needs the user PIN verified,
// so that a key cannot be destroyed by whoever holds the token.
#include <cstring>

#include "entry.h"
#include "key_type.h"
#include "login.h"
#include "registry.h"
#include "store.h"
#include "ztkey_ext.h"

using namespace ztp11;

namespace {

void RequireUser(const Held& held) {
    if (LoginOf(held) != Login::kUser) {
        throw Failure{kNotLoggedIn};
    }
}

// Destroys the objects of the container's key type in `classes`; refused
// when none of them exists. A key pair made by another tool is left to it:
// nothing of ours is beside it, and its key type is only a guess.
void DestroyOfType(Held& held, const ContainerRef& container, uint32_t keyType,
                   std::initializer_list<CK_OBJECT_CLASS> classes) {
    if (container.foreign()) {
        throw Failure{kUnsupported};
    }
    Objects objects(held.fn, held.session());
    const Bytes id = KeyId(container.name, ParseKeyType(keyType, false).base);
    std::vector<CK_OBJECT_HANDLE> found;
    for (CK_OBJECT_CLASS cls : classes) {
        const std::vector<CK_OBJECT_HANDLE> some = FindById(objects, cls, id);
        found.insert(found.end(), some.begin(), some.end());
    }
    if (found.empty()) {
        throw Failure{kNotFound};
    }
    held.token.cache.ForgetKeys();
    objects.DestroyAll(found);
}

// The names that `list` finds, each followed by a NUL.
int32_t ListNames(ZT_HANDLE connection, std::vector<std::string> (*list)(Objects&), char* names,
                  uint32_t* length) {
    return Guarded([&] {
        Held held = Held::OfConnection(connection, Access::kShared);
        Objects objects(held.fn, held.session());
        Bytes joined;
        for (const std::string& name : list(objects)) {
            joined.insert(joined.end(), name.begin(), name.end());
            joined.push_back(0);
        }
        GiveOut(joined, names, length);
    });
}

}  // namespace

extern "C" {

ZT_API int32_t ZTX_ListContainers(ZT_HANDLE connection, char* names, uint32_t* length) {
    return ListNames(connection, ContainerNames, names, length);
}

ZT_API int32_t ZTX_ListForeignPairs(ZT_HANDLE connection, char* names, uint32_t* length) {
    return ListNames(connection, ForeignPairNames, names, length);
}

ZT_API int32_t ZTX_DeleteKey(ZT_HANDLE container, uint32_t keyType) {
    return Guarded([&] {
        ContainerRef ref;
        Held held = Held::OfContainer(container, &ref, Access::kExclusive);
        RequireUser(held);
        // The private key first: a public key left alone is harmless.
        DestroyOfType(held, ref, keyType, {CKO_PRIVATE_KEY, CKO_PUBLIC_KEY});
    });
}

ZT_API int32_t ZTX_DeleteCert(ZT_HANDLE container, uint32_t keyType) {
    return Guarded([&] {
        ContainerRef ref;
        Held held = Held::OfContainer(container, &ref, Access::kExclusive);
        RequireUser(held);
        DestroyOfType(held, ref, keyType, {CKO_CERTIFICATE});
    });
}

ZT_API int32_t ZTX_DeleteContainer(ZT_HANDLE connection, const char* name) {
    return Guarded([&] {
        Held held = Held::OfConnection(connection, Access::kExclusive);
        Require(name != nullptr);
        const size_t length = strnlen(name, kMaxContainerName + 1);
        Require(length != 0 && length <= kMaxContainerName);
        const std::string container(name, length);
        RequireUser(held);
        Objects objects(held.fn, held.session());
        const std::vector<CK_OBJECT_HANDLE> markers = FindContainer(objects, container);
        if (markers.empty()) {
            throw Failure{kNotFound};
        }
        std::vector<CK_OBJECT_HANDLE> all;
        for (uint32_t type : {ZT_KEY_EXCHANGE, ZT_KEY_SIGNATURE}) {
            const Bytes id = KeyId(container, type);
            for (CK_OBJECT_CLASS cls : {CKO_PRIVATE_KEY, CKO_PUBLIC_KEY, CKO_CERTIFICATE}) {
                const std::vector<CK_OBJECT_HANDLE> some = FindById(objects, cls, id);
                all.insert(all.end(), some.begin(), some.end());
            }
        }
        held.token.cache.Clear();
        // The marker goes last: a failure half-way leaves a container that
        // can still be listed and deleted again.
        objects.DestroyAll(all);
        objects.DestroyAll(markers);
    });
}

}  // extern "C"
