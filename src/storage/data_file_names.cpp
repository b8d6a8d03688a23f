#include "data_file_names.h"

#include <cstring>

namespace vesk {

uint32_t FileIdOf(const char* fileName) noexcept {
    static constexpr const char* kNames[] = {"file_CSP", "NOTES_ID", "NOTES_DATA"};
    if (fileName == nullptr) {
        return 0;
    }
    for (uint32_t i = 0; i < sizeof kNames / sizeof kNames[0]; ++i) {
        // strcmp stops at the first difference, so it never reads past the
        // host's terminator.
        if (std::strcmp(fileName, kNames[i]) == 0) {
            return i + 1;
        }
    }
    return 0;
}

}  // namespace vesk
