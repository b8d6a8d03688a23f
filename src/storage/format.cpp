// VESK_Format: resets the token with fixed values, in a fixed order that
// changes nothing before the SO PIN is accepted. It works through a
// temporary handle of its own, never the host's.
#include "data_file_names.h"
#include "format_params.h"
#include "index_record.h"
#include "interface/call_connection.h"
#include "interface/export.h"
#include "shared/secure_wipe.h"

using vesk::AsHandle;
using vesk::CallConnection;

namespace {

// Owns the temporary handle; releasing it on every return is the point.
class TemporaryHandle {
public:
    TemporaryHandle() = default;
    TemporaryHandle(const TemporaryHandle&) = delete;
    TemporaryHandle& operator=(const TemporaryHandle&) = delete;
    ~TemporaryHandle() { VESK_Finalize(handle_); }

    int32_t Initialize() { return VESK_Initialize(&handle_); }
    VESK_HANDLE get() const { return handle_; }

private:
    VESK_HANDLE handle_ = nullptr;
};

// The record carries both PINs; it is wiped once the token has it.
struct WipedFormatParams {
    FormatParams params;
    WipedFormatParams() { vesk::BuildFormatParams(&params); }
    WipedFormatParams(const WipedFormatParams&) = delete;
    WipedFormatParams& operator=(const WipedFormatParams&) = delete;
    ~WipedFormatParams() { vesk::SecureWipe(&params, sizeof params); }
};

bool VerifyFixedPin(const CallConnection& connection, const char* pin, uint32_t length,
                    uint32_t type) {
    return ZT_VerifyPin(connection.id(), pin, length, type) == 0;
}

}  // namespace

VESK_EXPORT int32_t VESK_Format(void) {
    TemporaryHandle handle;
    if (const int32_t rc = handle.Initialize(); rc != VESK_OK) {
        return rc;
    }
    const WipedFormatParams format;
    // Declared after the handle, so it disconnects before the handle goes.
    CallConnection connection(AsHandle(handle.get()));
    if (!connection.ok()) {
        return VESK_E_FAILED;
    }
    if (!VerifyFixedPin(connection, vesk::kFormatSoPin, sizeof vesk::kFormatSoPin - 1, ZT_PIN_SO)) {
        return VESK_E_REFUSED;
    }
    if (ZT_BlankDidu(connection.id()) != 0) {
        return VESK_E_READ_OR_ERASE;
    }
    if (ZT_FormatDidu(connection.id(), &format.params) != 0) {
        return VESK_E_FORMAT_FORMAT;
    }
    if (!VerifyFixedPin(connection, vesk::kFormatUserPin, sizeof vesk::kFormatUserPin - 1,
                        ZT_PIN_USER)) {
        return VESK_E_FORMAT_USER_PIN;
    }
    ZT_HANDLE container = 0;
    if (!connection.OpenContainer("0", ZT_CONTAINER_CREATE, &container)) {
        return VESK_E_FORMAT_CONTAINER;
    }
    ContainerIndex index;
    vesk::BuildInitialContainerIndex(&index);
    ZT_HANDLE file = 0;
    if (ZT_CreateUserFile(connection.id(), vesk::kIndexFileId, vesk::kContainerIndexSize,
                          ZT_FILE_CREATE, &file) != 0) {
        return VESK_E_FORMAT_INDEX;
    }
    const int32_t written = ZT_WriteUserFile(file, reinterpret_cast<const unsigned char*>(&index),
                                             vesk::kContainerIndexSize);
    return written == 0 ? VESK_OK : VESK_E_FORMAT_INDEX_WRITE;
}
