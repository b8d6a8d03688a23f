/*
 * Checks how a key name is split. The container is everything before the first '.', and the key
 * type is 2 only when what follows that '.' is exactly lowercase sig, otherwise 1. A name with no
 * '.' or a container over 255 bytes is refused, and copying the container part stops at the
 * buffer's capacity even with no '.' or NUL in reach.
 */
#include <gtest/gtest.h>

#include <string>

#include "interface/key_name.h"

namespace {

struct KeyNameCase {
    std::string name;
    bool accepted;
    std::string container;
    uint32_t keyType;
};

TEST(KeyName, SelectsContainerAndKeyType) {
    const std::string longest(255, 'c');
    const KeyNameCase cases[] = {
        {"k.sig", true, "k", 2},     {"abc.sig", true, "abc", 2},
        {".sig", true, "", 2},       {"k.enc", true, "k", 1},
        {"k.x", true, "k", 1},       {"k.", true, "k", 1},
        {"k.SIG", true, "k", 1},     {"k.sig2", true, "k", 1},
        {"k.sig.old", true, "k", 1}, {"abc.sig.bak", true, "abc", 1},
        {"k.x.sig", true, "k", 1},   {longest + ".sig", true, longest, 2},
        {"k", false, "", 0},         {"", false, "", 0},
        {"sig", false, "", 0},       {longest + "c.sig", false, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.size() > 40 ? std::to_string(c.name.size()) + " bytes" : c.name);
        vesk::KeySelection key;
        ASSERT_EQ(vesk::SelectKey(c.name.c_str(), &key), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(std::string(key.container), c.container);
            EXPECT_EQ(key.keyType, c.keyType);
        }
    }
    vesk::KeySelection key;
    EXPECT_FALSE(vesk::SelectKey(nullptr, &key));
}

TEST(KeyName, ReadsNoFurtherThanTheBuffer) {
    // A name with no '.' and no NUL within the buffer's reach: the scan must
    // stop at the capacity (ASan would flag a read past `name`).
    char name[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    char buffer[8];
    // Eight letters leave no room for the NUL, so the copy fails and leaves an empty string.
    EXPECT_FALSE(vesk::CopyContainerPart(name, buffer, sizeof buffer));
    EXPECT_EQ(buffer[0], '\0');
}

}  // namespace
