#include "index_lookup.h"

#include <cstring>

#include "data_file_names.h"
#include "index_record.h"
#include "interface/call_connection.h"
#include "interface/key_name.h"

namespace vesk {

namespace {

// Reads the index record; 0, -6, -7 or -8.
int32_t ReadIndex(VESK_HANDLE handle, ContainerIndex* index) noexcept {
    CallConnection connection(AsHandle(handle));
    if (!connection.ok()) {
        return VESK_E_FAILED;
    }
    ZT_HANDLE file = 0;
    if (ZT_CreateUserFile(connection.id(), kIndexFileId, kContainerIndexSize, ZT_FILE_OPEN,
                          &file) != 0) {
        return VESK_E_REFUSED;
    }
    unsigned char image[kContainerIndexSize] = {};
    uint32_t length = kContainerIndexSize;
    if (ZT_ReadUserFile(file, image, &length) != 0) {
        return VESK_E_READ_OR_ERASE;
    }
    // The length the read reports is not looked at: bytes it did not fill
    // are still zero, so a name cut off there is simply shorter or absent.
    LoadContainerIndex(image, kContainerIndexSize, index);
    return VESK_OK;
}

}  // namespace

int32_t FindContainerInIndex(VESK_HANDLE handle, const char* keyName, uint32_t* entryIndex,
                             char (&containerName)[kCertContainerBuffer]) noexcept {
    char wanted[kCertContainerBuffer];
    if (entryIndex == nullptr || !CopyContainerPart(keyName, wanted, sizeof wanted)) {
        return VESK_E_FAILED;
    }
    ContainerIndex index;
    if (const int32_t rc = ReadIndex(handle, &index); rc != VESK_OK) {
        return rc;
    }
    for (uint32_t i = 0; i < VESK_INDEX_ENTRIES; ++i) {
        const char* name = ListedName(index.entries[i]);
        // An empty entry never matches, not even the empty container part.
        if (name != nullptr && std::strcmp(name, wanted) == 0) {
            *entryIndex = i;
            std::memcpy(containerName, wanted, sizeof wanted);
            return VESK_OK;
        }
    }
    return VESK_OK;
}

}  // namespace vesk
