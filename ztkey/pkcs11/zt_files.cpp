// Data files 1 to 3. A module may not rewrite an object's value, so every
// write makes a new version object and only then destroys the older ones:
// whenever the process stops, the newest complete version is the content.
#include "entry.h"
#include "login.h"
#include "registry.h"
#include "store.h"
#include "ztkey_lib.h"

namespace ztp11 {
// Called between making the new version and destroying the old ones; a
// test sets it to stop a write right there.
void (*g_betweenFileWriteSteps)() = nullptr;
}  // namespace ztp11

using namespace ztp11;

extern "C" {

ZT_API int32_t ZT_CreateUserFile(ZT_HANDLE connection, uint32_t fileId, uint32_t size,
                                 uint32_t mode, ZT_HANDLE* file) {
    return Guarded([&] {
        Held held = Held::Connection(connection);
        Require(file != nullptr && fileId >= 1 && fileId <= 3);
        Require(mode == ZT_FILE_CREATE || mode == ZT_FILE_OPEN);
        Objects objects(held.fn, held.session());
        const bool exists = !FileVersions(objects, fileId).empty();
        if (mode == ZT_FILE_CREATE) {
            if (exists) {
                throw Failure{kExists};
            }
            // A new file holds `size` zero bytes until it is written.
            Require(size <= kMaxFileSize);
            CreateFileVersion(objects, held.token.dataPrivacy, fileId, 1, Bytes(size, 0));
        } else if (!exists) {
            NotFound(held);
        }
        Entry entry;
        entry.kind = Kind::kFile;
        entry.connectionHandle = connection;
        entry.connection = held.shared();
        entry.fileId = fileId;
        *file = AddEntry(std::move(entry));
    });
}

ZT_API int32_t ZT_ReadUserFile(ZT_HANDLE file, unsigned char* buffer, uint32_t* length) {
    return Guarded([&] {
        uint32_t fileId = 0;
        Held held = Held::File(file, &fileId);
        Objects objects(held.fn, held.session());
        const std::vector<FileVersion> versions = FileVersions(objects, fileId);
        if (versions.empty()) {
            NotFound(held);
        }
        GiveOut(FileContent(objects, versions.back()), buffer, length);
    });
}

ZT_API int32_t ZT_WriteUserFile(ZT_HANDLE file, const unsigned char* data, uint32_t length) {
    return Guarded([&] {
        uint32_t fileId = 0;
        Held held = Held::File(file, &fileId);
        Require((data != nullptr || length == 0) && length <= kMaxFileSize);
        Objects objects(held.fn, held.session());
        const std::vector<FileVersion> versions = FileVersions(objects, fileId);
        if (versions.empty()) {
            throw Failure{kNotFound};  // erased since it was opened
        }
        const Bytes content = length == 0 ? Bytes() : Bytes(data, data + length);
        CreateFileVersion(objects, held.token.dataPrivacy, fileId, versions.back().number + 1,
                          content);
        if (g_betweenFileWriteSteps != nullptr) {
            g_betweenFileWriteSteps();
        }
        std::vector<CK_OBJECT_HANDLE> old;
        for (const FileVersion& v : versions) {
            old.push_back(v.object);
        }
        // The new content is in place; old versions left behind by a failure
        // here are cleared by the next write.
        try {
            objects.DestroyAll(old);
        } catch (const Failure&) {
        }
    });
}

}  // extern "C"
