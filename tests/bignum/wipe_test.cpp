// The result of the RSA operation must not stay behind in the stack that
// SoftRsaVerify used: a wipe the optimiser dropped would leave the block (as
// big-endian bytes in the result area, as little-endian digits in the
// number temporaries) below the caller's frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "bignum/soft_rsa.h"
#include "bn_oracle.h"
#include "der_builder.h"
#include "stack_scan.h"

namespace vesk {
namespace {

using test::Bytes;

using stack_scan::LeavesOnStack;

TEST(SoftRsaWipe, ResultDoesNotSurviveOnTheStack) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer moves locals off the machine stack";
#endif
    const Bytes modulus = test::Filled(128, 0xE7, 0x3D);
    const Bytes exponent = {0x01, 0x00, 0x01};
    const Bytes der = test::PublicKeyDer(modulus, exponent);
    const Bytes input = test::Filled(128, 0x5E, 0xA4);

    test::BnCtx ctx(BN_CTX_new());
    test::Bn r = test::NewBn();
    BN_mod_exp(r.get(), test::FromBytes(input).get(), test::FromBytes(exponent).get(),
               test::FromBytes(modulus).get(), ctx.get());
    const Bytes block = test::ToBytes(r.get(), 128);
    Bytes digitOrder(block.rbegin(), block.rend());
    const unsigned char* needleA = block.data() + 48;
    const unsigned char* needleB = digitOrder.data() + 48;

    ASSERT_TRUE(LeavesOnStack([&] { stack_scan::LeaveUnwiped(block.data(), block.size()); },
                              needleA, needleB))
        << "the scan cannot see the stack it should search";

    int result = -1;
    const bool left = LeavesOnStack(
        [&] {
            unsigned char out[1];
            const uint32_t count = 0;  // nothing copied out: the block only lives inside the call
            result = SoftRsaVerify(out, &count, input.data(), 128, der.data(),
                                   static_cast<uint32_t>(der.size()));
        },
        needleA, needleB);
    ASSERT_EQ(result, kSoftRsaOk);
    EXPECT_FALSE(left);
}

}  // namespace
}  // namespace vesk
