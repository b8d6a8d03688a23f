// The container index that the host keeps in the token's file "file_CSP":
// 956 bytes, a magic, then seven 136-byte entries whose name field starts
// 16 bytes in. Only the names matter to the library; the tool lists them
// and adds new ones.
#pragma once

#include <string>
#include <vector>

#include "bytes.h"

namespace vtool {

constexpr size_t kIndexSize = 956;
constexpr int kIndexEntries = 7;

struct IndexEntry {
    int entry;
    std::string name;
};

bool IndexMagicMatches(const Bytes& image);
// The entries whose name is not empty, in entry order. An image shorter
// than 956 bytes counts as zero-filled; a name without a NUL in its
// 120-byte field is skipped, as the library skips it.
std::vector<IndexEntry> ListedContainers(const Bytes& image);
// The image with `name` in the first empty entry, its other fields set as a
// format sets them; refuses a full index and names the key-name rule could
// not reach (empty, with ".", or longer than 119 bytes).
Bytes AddContainer(const Bytes& image, const std::string& name, int* entry);
// The image with every entry naming `name` emptied (all 136 bytes zero);
// `entries` gets their numbers, none when the name is not listed.
Bytes RemoveContainer(const Bytes& image, const std::string& name, std::vector<int>* entries);

}  // namespace vtool
