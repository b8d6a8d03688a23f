// Data files 1 to 3. A module may not rewrite an object's value, so every
// write makes a new version object and only then destroys the older ones:
// whenever the process stops, the newest complete version is the content.
#include <chrono>
#include <thread>

#include "entry.h"
#include "login.h"
#include "registry.h"
#include "store.h"
#include "test_hooks.h"
#include "ztkey_lib.h"

#if defined(VESK_TEST_HOOKS)
void (*ztp11::testhooks::g_betweenFileWriteSteps)() = nullptr;
#endif

using namespace ztp11;

namespace {

bool Vanished(const Failure& f) { return HandleGone(f.code); }

// The file's versions; none found is looked at again after short pauses: a
// write in another process may have destroyed the versions a search found
// before their labels were read, or a module may miss objects for a moment
// while another process rewrites its files.
std::vector<FileVersion> VersionsPatiently(Objects& objects, uint32_t fileId) {
    std::vector<FileVersion> versions = FileVersions(objects, fileId);
    for (int pause = 1; pause <= 8 && versions.empty(); pause *= 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        versions = FileVersions(objects, fileId);
    }
    return versions;
}

}  // namespace

extern "C" {

ZT_API int32_t ZT_CreateUserFile(ZT_HANDLE connection, uint32_t fileId, uint32_t size,
                                 uint32_t mode, ZT_HANDLE* file) {
    return Guarded([&] {
        Held held = Held::OfConnection(
            connection, mode == ZT_FILE_CREATE ? Access::kExclusive : Access::kShared);
        Require(file != nullptr && fileId >= 1 && fileId <= 3);
        Require(mode == ZT_FILE_CREATE || mode == ZT_FILE_OPEN);
        Objects objects(held.fn, held.session());
        const std::vector<FileVersion> versions = mode == ZT_FILE_OPEN
                                                      ? VersionsPatiently(objects, fileId)
                                                      : FileVersions(objects, fileId);
        Entry entry;
        if (mode == ZT_FILE_CREATE) {
            if (!versions.empty()) {
                throw Failure{kExists};
            }
            // A new file holds `size` zero bytes until it is written.
            Require(size <= kMaxFileSize);
            entry.version =
                CreateFileVersion(objects, held.token.dataPrivacy, fileId, 1, Bytes(size, 0));
        } else if (versions.empty()) {
            NotFound(held);
        } else {
            entry.version = versions.back();
        }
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
        std::optional<FileVersion> remembered;
        Held held = Held::OfFile(file, &fileId, &remembered, Access::kShared);
        Objects objects(held.fn, held.session());
        // The version the handle knows, unless it is gone: a write (here or
        // in another process) destroyed it after making a newer one.
        if (remembered) {
            try {
                if (std::optional<Bytes> content =
                        ContentIfVersionOf(objects, *remembered, fileId)) {
                    GiveOut(*content, buffer, length);
                    return;
                }
            } catch (const Failure& f) {
                if (!Vanished(f)) {
                    throw;
                }
            }
        }
        // A write in another process may destroy the version just found:
        // the newer one is there by then, so look again.
        for (int attempt = 1;; ++attempt) {
            const std::vector<FileVersion> versions = VersionsPatiently(objects, fileId);
            if (versions.empty()) {
                NotFound(held);
            }
            try {
                GiveOut(FileContent(objects, versions.back()), buffer, length);
                RememberFileVersion(file, versions.back());
                return;
            } catch (const Failure& f) {
                if (!Vanished(f) || attempt == 5) {
                    throw;
                }
            }
        }
    });
}

ZT_API int32_t ZT_WriteUserFile(ZT_HANDLE file, const unsigned char* data, uint32_t length) {
    return Guarded([&] {
        uint32_t fileId = 0;
        std::optional<FileVersion> remembered;
        Held held = Held::OfFile(file, &fileId, &remembered, Access::kExclusive);
        Require((data != nullptr || length == 0) && length <= kMaxFileSize);
        Objects objects(held.fn, held.session());
        const std::vector<FileVersion> versions = FileVersions(objects, fileId);
        if (versions.empty()) {
            throw Failure{kNotFound};  // erased since it was opened
        }
        const Bytes content = length == 0 ? Bytes() : Bytes(data, data + length);
        const FileVersion made = CreateFileVersion(objects, held.token.dataPrivacy, fileId,
                                                   versions.back().number + 1, content);
        RememberFileVersion(file, made);
#if defined(VESK_TEST_HOOKS)
        if (testhooks::g_betweenFileWriteSteps != nullptr) {
            testhooks::g_betweenFileWriteSteps();
        }
#endif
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
        ClearUnfinished(objects, held.token.sweeps);
    });
}

}  // extern "C"
