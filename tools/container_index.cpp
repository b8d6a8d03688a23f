#include "container_index.h"

#include <algorithm>
#include <cstring>

#include "errors.h"
#include "vesk.h"

namespace vtool {
namespace {

constexpr size_t kNameMax = VESK_INDEX_NAME_FIELD - 1;

// The image as the record, zero-filled past its end.
ContainerIndex Padded(const Bytes& image) {
    ContainerIndex index;
    std::memset(&index, 0, sizeof index);
    if (!image.empty()) {
        std::memcpy(&index, image.data(), std::min(image.size(), sizeof index));
    }
    return index;
}

Bytes Image(const ContainerIndex& index) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&index);
    return Bytes(bytes, bytes + sizeof index);
}

void PutLittle32(unsigned char* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

bool Empty(const ContainerIndexEntry& entry) { return entry.name[0] == '\0'; }

// A name with no NUL in its field is one the library does not read either.
bool Readable(const ContainerIndexEntry& entry) {
    return std::memchr(entry.name, '\0', sizeof entry.name) != nullptr;
}

}  // namespace

bool IndexMagicMatches(const Bytes& image) {
    unsigned char magic[4];
    PutLittle32(magic, VESK_INDEX_MAGIC);
    return image.size() >= sizeof magic && std::equal(magic, magic + 4, image.begin());
}

std::vector<IndexEntry> ListedContainers(const Bytes& image) {
    const ContainerIndex index = Padded(image);
    std::vector<IndexEntry> listed;
    for (int i = 0; i < kIndexEntries; ++i) {
        const ContainerIndexEntry& entry = index.entries[i];
        if (!Empty(entry) && Readable(entry)) {
            listed.push_back({i, entry.name});
        }
    }
    return listed;
}

Bytes AddContainer(const Bytes& image, const std::string& name, int* entry) {
    if (name.empty() || name.size() > kNameMax || name.find('.') != std::string::npos ||
        name.find('\0') != std::string::npos) {
        Usage("a container name is 1 to 119 bytes without '.'");
    }
    ContainerIndex index = Padded(image);
    if (image.size() < sizeof index.magic) {  // no index yet: start one
        PutLittle32(index.magic, VESK_INDEX_MAGIC);
    }
    for (int i = 0; i < kIndexEntries; ++i) {
        ContainerIndexEntry& at = index.entries[i];
        if (!Empty(at)) {
            continue;
        }
        // The other fields as a format sets them.
        std::memset(&at, 0, sizeof at);
        PutLittle32(at.value0, 1);
        at.byte4 = 0xFF;
        PutLittle32(at.value8, 1024);
        PutLittle32(at.value12, 1024);
        std::memcpy(at.name, name.data(), name.size());
        *entry = i;
        return Image(index);
    }
    Fail("the index is full (7 containers)");
}

Bytes RemoveContainer(const Bytes& image, const std::string& name, std::vector<int>* entries) {
    ContainerIndex index = Padded(image);
    for (const IndexEntry& listed : ListedContainers(image)) {
        if (listed.name == name) {
            ContainerIndexEntry& at = index.entries[listed.entry];
            std::memset(&at, 0, sizeof at);
            entries->push_back(listed.entry);
        }
    }
    return Image(index);
}

}  // namespace vtool
