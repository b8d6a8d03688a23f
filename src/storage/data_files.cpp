// VESK_WriteData and VESK_ReadData: the three data files, written and read
// whole. Writing the index file also asks the token for every container
// the written index lists.
#include "data_file_names.h"
#include "index_record.h"
#include "interface/call_connection.h"
#include "interface/export.h"

using vesk::AsHandle;
using vesk::CallConnection;

namespace {

// Creates the file with the write's length or, when that is refused (as
// for a file that exists), opens it.
bool OpenForWrite(const CallConnection& connection, uint32_t fileId, uint32_t length,
                  ZT_HANDLE* file) {
    *file = 0;
    if (ZT_CreateUserFile(connection.id(), fileId, length, ZT_FILE_CREATE, file) == 0) {
        return true;
    }
    *file = 0;
    return ZT_CreateUserFile(connection.id(), fileId, length, ZT_FILE_OPEN, file) == 0;
}

// One creation request for every container the image lists, entry 0 first.
// Refusals (a container that exists, say) are not reported.
void CreateListedContainers(const CallConnection& connection, const unsigned char* image,
                            uint32_t length) {
    ContainerIndex index;
    vesk::LoadContainerIndex(image, length, &index);
    for (const ContainerIndexEntry& entry : index.entries) {
        if (const char* name = vesk::ListedName(entry)) {
            ZT_HANDLE container = 0;
            (void)connection.OpenContainer(name, ZT_CONTAINER_CREATE, &container);
        }
    }
}

}  // namespace

VESK_EXPORT int32_t VESK_WriteData(VESK_HANDLE handle, const char* fileName,
                                   const unsigned char* data, uint32_t length) {
    const uint32_t fileId = vesk::FileIdOf(fileName);
    // An empty write may come without a buffer.
    if (fileId == 0 || (data == nullptr && length != 0)) {
        return VESK_E_FAILED;
    }
    CallConnection connection(AsHandle(handle));
    if (!connection.ok()) {
        return VESK_E_FAILED;
    }
    ZT_HANDLE file = 0;
    if (!OpenForWrite(connection, fileId, length, &file)) {
        return VESK_E_FAILED;
    }
    const int32_t written = ZT_WriteUserFile(file, data, length);
    // The containers are requested from the caller's bytes, even when the
    // write failed.
    if (fileId == vesk::kIndexFileId) {
        CreateListedContainers(connection, data, length);
    }
    return written == 0 ? VESK_OK : VESK_E_FAILED;
}

VESK_EXPORT int32_t VESK_ReadData(VESK_HANDLE handle, const char* fileName, unsigned char* buffer,
                                  uint32_t* length) {
    const uint32_t fileId = vesk::FileIdOf(fileName);
    if (fileId == 0 || buffer == nullptr || length == nullptr) {
        return VESK_E_FAILED;
    }
    CallConnection connection(AsHandle(handle));
    if (!connection.ok()) {
        return VESK_E_FAILED;
    }
    ZT_HANDLE file = 0;
    if (ZT_CreateUserFile(connection.id(), fileId, *length, ZT_FILE_OPEN, &file) != 0) {
        return VESK_E_REFUSED;
    }
    return ZT_ReadUserFile(file, buffer, length) == 0 ? VESK_OK : VESK_E_FAILED;
}
