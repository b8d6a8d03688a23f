/*
 * Reads and edits the 956-byte container index image. Each function first pads the image to full
 * size with zeros, so a short or missing image reads as empty entries. ListedContainers is the one
 * reader of names, and RemoveContainer finds its matches through it. Each edit returns a new
 * full-size image for the caller to write back.
 */
#include "container_index.h"

#include <cstring>

#include "errors.h"

namespace vtool {
namespace {

// The entries start 4 bytes in, after the magic: 4 + 7 × 136 = 956, which is kIndexSize.
constexpr size_t kEntrySize = 136;
constexpr size_t kNameOffset = 16;
// The name field runs from byte 16 to byte 135 of an entry, 120 bytes in all; 119 leaves room for
// the NUL.
constexpr size_t kNameMax = 119;
constexpr unsigned char kMagic[4] = {0xA4, 0xA3, 0xA2, 0xA1};

size_t EntryOffset(int entry) { return 4 + kEntrySize * static_cast<size_t>(entry); }

Bytes Padded(const Bytes& image) {
    Bytes whole(kIndexSize, 0);
    // Copies at most 956 bytes, so a longer image is cut and a shorter one is filled with zeros.
    std::copy(image.begin(), image.begin() + std::min(image.size(), kIndexSize), whole.begin());
    return whole;
}

const char* Field(const Bytes& whole, int entry) {
    return reinterpret_cast<const char*>(&whole[EntryOffset(entry) + kNameOffset]);
}

bool Empty(const Bytes& whole, int entry) { return Field(whole, entry)[0] == '\0'; }

// A name with no NUL in its field is one the library does not read either.
bool Readable(const Bytes& whole, int entry) {
    return std::memchr(Field(whole, entry), '\0', kNameMax + 1) != nullptr;
}

void PutLittle32(unsigned char* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

}  // namespace

bool IndexMagicMatches(const Bytes& image) {
    return image.size() >= 4 && std::equal(kMagic, kMagic + 4, image.begin());
}

std::vector<IndexEntry> ListedContainers(const Bytes& image) {
    const Bytes whole = Padded(image);
    std::vector<IndexEntry> listed;
    for (int entry = 0; entry < kIndexEntries; ++entry) {
        if (!Empty(whole, entry) && Readable(whole, entry)) {
            listed.push_back({entry, Field(whole, entry)});
        }
    }
    return listed;
}

Bytes AddContainer(const Bytes& image, const std::string& name, int* entry) {
    if (name.empty() || name.size() > kNameMax || name.find('.') != std::string::npos ||
        name.find('\0') != std::string::npos) {
        Usage("a container name is 1 to 119 bytes without '.'");
    }
    Bytes whole = Padded(image);
    // The magic is written only when the image is shorter than 4 bytes; an image of 4 or more
    // bytes keeps its first four bytes as they are.
    if (image.size() < 4) {  // no index yet: start one
        std::copy(kMagic, kMagic + 4, whole.begin());
    }
    for (int i = 0; i < kIndexEntries; ++i) {
        if (!Empty(whole, i)) {
            continue;
        }
        // The whole entry is cleared before its fields are set, because only its first name byte
        // was checked to be empty.
        unsigned char* at = &whole[EntryOffset(i)];
        std::memset(at, 0, kEntrySize);
        PutLittle32(at, 1);
        at[4] = 0xFF;
        PutLittle32(at + 8, 1024);
        PutLittle32(at + 12, 1024);
        std::memcpy(at + kNameOffset, name.data(), name.size());
        *entry = i;
        return whole;
    }
    // Fail throws, so reaching this point means all seven entries had names.
    Fail("the index is full (7 containers)");
}

Bytes RemoveContainer(const Bytes& image, const std::string& name, std::vector<int>* entries) {
    Bytes whole = Padded(image);
    // The matches come from ListedContainers, so a name without a NUL is never removed, while
    // duplicate names are all emptied.
    for (const IndexEntry& listed : ListedContainers(image)) {
        if (listed.name == name) {
            std::memset(&whole[EntryOffset(listed.entry)], 0, kEntrySize);
            entries->push_back(listed.entry);
        }
    }
    return whole;
}

}  // namespace vtool
