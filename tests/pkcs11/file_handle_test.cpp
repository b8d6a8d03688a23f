// A file handle remembers the version its open found, so that a read does
// not search the token again; what another handle (or process) wrote since
// must still be what it reads.
#include <gtest/gtest.h>

#include <string>

#include "ztkey_lib.h"

namespace {

std::string Read(ZT_HANDLE file) {
    unsigned char buf[64];
    uint32_t n = sizeof buf;
    EXPECT_EQ(ZT_ReadUserFile(file, buf, &n), 0);
    return std::string(reinterpret_cast<char*>(buf), n);
}

int32_t Write(ZT_HANDLE file, const std::string& text) {
    return ZT_WriteUserFile(file, reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<uint32_t>(text.size()));
}

TEST(FileHandles, AReadSeesWhatAnotherHandleWroteSinceItsOpen) {
    ZT_HANDLE c = 0, a = 0, b = 0;
    ASSERT_EQ(ZT_ConnectDidu(0, &c), 0);
    ASSERT_EQ(ZT_VerifyPin(c, "7395", 4, ZT_PIN_USER), 0);
    if (ZT_CreateUserFile(c, 2, 0, ZT_FILE_CREATE, &a) != 0) {
        ASSERT_EQ(ZT_CreateUserFile(c, 2, 0, ZT_FILE_OPEN, &a), 0);
    }
    ASSERT_EQ(Write(a, "first"), 0);
    ASSERT_EQ(ZT_CreateUserFile(c, 2, 0, ZT_FILE_OPEN, &b), 0);
    EXPECT_EQ(Read(b), "first");
    // The version b's open found is destroyed by a's write.
    ASSERT_EQ(Write(a, "second"), 0);
    EXPECT_EQ(Read(b), "second");
    ASSERT_EQ(Write(b, ""), 0);
    EXPECT_EQ(Read(a), "");
    EXPECT_EQ(Read(b), "");
    ASSERT_EQ(Write(b, "third"), 0);
    EXPECT_EQ(Read(a), "third");
    EXPECT_EQ(ZT_DisconnectDidu(c), 0);
}

}  // namespace
