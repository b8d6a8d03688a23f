// Named key containers. A container is a marker object, so that it exists
// before any key is put in it.
#include <cstring>

#include "entry.h"
#include "login.h"
#include "registry.h"
#include "store.h"
#include "ztkey_lib.h"

using namespace ztp11;

namespace {

bool Foreign(Objects& objects, const std::string& name) {
    try {
        return FindForeignPair(objects, name).has_value();
    } catch (const Failure& f) {
        if (f.code == kAmbiguous) {
            return true;
        }
        throw;
    }
}

}  // namespace

extern "C" {

ZT_API int32_t ZT_CreateContainer(ZT_HANDLE connection, const char* name, ZT_HANDLE* container,
                                  uint32_t mode) {
    return Guarded([&] {
        Held held = Held::OfConnection(
            connection, mode == ZT_CONTAINER_CREATE ? Access::kExclusive : Access::kShared);
        Require(name != nullptr && container != nullptr);
        Require(mode == ZT_CONTAINER_CREATE || mode == ZT_CONTAINER_OPEN);
        // The empty name is refused: it is what a caller ends up with when
        // it failed to find a container's name.
        const size_t length = strnlen(name, kMaxContainerName + 1);
        Require(length != 0 && length <= kMaxContainerName);
        const std::string containerName(name, length);

        Objects objects(held.fn, held.session());
        ObjectCache& cache = held.token.cache;
        Entry entry;
        if (mode == ZT_CONTAINER_OPEN) {
            if (!cache.Container(containerName)) {
                const std::vector<CK_OBJECT_HANDLE> found = FindContainer(objects, containerName);
                if (!found.empty()) {
                    cache.PutContainer(containerName, found.front());
                } else if (!(entry.container.foreignId = FindForeignPair(objects, containerName))) {
                    NotFound(held);
                }
            }
        } else {
            // A name that a key pair made elsewhere has is taken: a container
            // of ours would hide it.
            if (!FindContainer(objects, containerName).empty() || Foreign(objects, containerName)) {
                throw Failure{kExists};
            }
            cache.PutContainer(containerName, CreateContainerMarker(objects, held.token.dataPrivacy,
                                                                    containerName));
        }
        entry.kind = Kind::kContainer;
        entry.connectionHandle = connection;
        entry.connection = held.shared();
        entry.container.name = containerName;
        *container = AddEntry(std::move(entry));
    });
}

}  // extern "C"
