// Every allocation of every operation, made to fail in turn: the operation
// must answer -1, leave its outputs unset and release all it had built.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "der/der_alloc.h"
#include "der/rsa_record_der.h"
#include "der_test_support.h"

namespace {

using dertest::Bytes;
using dertest::Hex;
using dertest::operator+;
using vesk::DerChain;
using vesk::DerElement;

// This is a sentinel pointer and is never dereferenced. An output still equal to it after a failed
// call shows that the operation did not write its output.
DerElement* const kUnset = reinterpret_cast<DerElement*>(0x1);

// Leaves the first 132 bytes zero and fills the rest with (i*13 + 0x80) mod 256. For example, i =
// 132 gives 1844 mod 256 = 0x34.
RsaPrivateKeyRecord SomeRecord() {
    RsaPrivateKeyRecord r{};
    auto* raw = reinterpret_cast<unsigned char*>(&r);
    for (size_t i = 132; i < sizeof r; ++i) {  // every field with a number in it
        raw[i] = static_cast<unsigned char>(i * 13 + 0x80);
    }
    return r;
}

// Runs `op` with the n-th allocation failing, for n = 1, 2, ... until a run
// makes no more allocations than that. `op` returns its result and checks
// its own outputs; on success it releases them itself.
void FailEveryAllocation(const char* name, const std::function<int(bool failing)>& op) {
    SCOPED_TRACE(name);
    // Records the live allocation count before any run. Each run, whether it succeeds or fails,
    // must come back to exactly this count.
    const long live = vesk::testhooks::DerLiveAllocations();
    bool failedOnce = false;
    // The loop ends on the first n that the run never reaches, that is, when the run needed fewer
    // than n allocations and so succeeded.
    for (unsigned long n = 1;; ++n) {
        SCOPED_TRACE(n);
        vesk::testhooks::DerFailAllocation(n);
        const int rc = op(true);
        const bool failed = vesk::testhooks::DerAllocationFailed();
        // Clears the injected failure before the checks, so allocations made outside `op` go
        // through.
        vesk::testhooks::DerFailAllocation(0);
        EXPECT_EQ(vesk::testhooks::DerLiveAllocations(), live) << "left allocated";
        if (!failed) {
            EXPECT_EQ(rc, 0);
            break;
        }
        failedOnce = true;
        EXPECT_EQ(rc, vesk::kDerRefused);
        // Stops at the first bad n, so one fault does not repeat for every later n.
        if (::testing::Test::HasFailure()) {
            break;
        }
    }
    EXPECT_TRUE(failedOnce) << "the operation allocates nothing";
}

TEST(DerAllocationFailure, EveryOperationReleasesAllAndSetsNothing) {
    const RsaPrivateKeyRecord record = SomeRecord();
    const auto& publicRecord = reinterpret_cast<const RsaPublicKeyRecord&>(record);
    const Bytes content = Hex("80 01 02");
    // A 12-byte SEQUENCE holding INTEGER 0, INTEGER 0x80 with its sign byte, and a nested SEQUENCE
    // holding INTEGER 5.
    const Bytes sequence = Hex("30 0C 02 01 00 02 02 00 80 30 03 02 01 05");

    // An element-producing operation: output stays unset on failure.
    auto producing = [](const std::function<int(DerElement**)>& make) {
        // The `failing` flag is ignored; only the result code and the output pointer are checked.
        return [make](bool) {
            DerElement* out = kUnset;
            const int rc = make(&out);
            if (rc != 0) {
                EXPECT_EQ(out, kUnset) << "output set on failure";
            } else {
                // Frees the output on success so the live count returns to its starting value.
                vesk::DerFreeChain(out);
            }
            return rc;
        };
    };
    FailEveryAllocation("DerMakeInteger", producing([&](DerElement** out) {
                            return vesk::DerMakeInteger(content.data(), 3, out);
                        }));
    DerChain contentElement;
    // Built outside the loop, so its own allocations are not counted in the DerEncodeInteger runs;
    // DerChain releases it when the test ends.
    ASSERT_EQ(vesk::DerMakeInteger(content.data(), 3, contentElement.Receive()), 0);
    FailEveryAllocation("DerEncodeInteger", producing([&](DerElement** out) {
                            return vesk::DerEncodeInteger(contentElement.get(), out);
                        }));
    FailEveryAllocation("DerMakeSmallInteger", producing([](DerElement** out) {
                            // 0x80000000 has its top bit set, so its INTEGER needs a leading zero
                            // byte and five content bytes.
                            return vesk::DerMakeSmallInteger(0x80000000u, out);
                        }));
    FailEveryAllocation("DerMakeEncoded", producing([&](DerElement** out) {
                            return vesk::DerMakeEncoded(sequence.data(),
                                                        static_cast<int32_t>(sequence.size()), out);
                        }));
    DerChain chain(dertest::Encoded(Hex("02 01 00")));
    chain.Append(dertest::Encoded(Hex("02 01 05")));
    FailEveryAllocation("DerWrapSequence", producing([&](DerElement** out) {
                            return vesk::DerWrapSequence(chain.get(), out);
                        }));
    DerChain encodedSequence(dertest::Encoded(sequence));
    FailEveryAllocation("DerParseSequence", producing([&](DerElement** out) {
                            return vesk::DerParseSequence(encodedSequence.get(), out);
                        }));
    DerChain encodedInteger(dertest::Encoded(Hex("02 02 00 80")));
    FailEveryAllocation("DerParseElement", [&](bool) {
        unsigned char held = 0x5A;
        // Every field of `before` holds a distinguishable value, so the memcmp below detects any
        // write to `result`.
        const DerElement before{&held, 1, 7, 9, 11, nullptr, nullptr};
        DerElement result = before;
        const int rc = vesk::DerParseElement(encodedInteger.get(), &result);
        if (rc != 0) {
            EXPECT_EQ(std::memcmp(&result, &before, sizeof result), 0) << "result changed";
        } else {
            // On success, result.data holds allocated content and is released together with its
            // length.
            vesk::DerRelease(result.data, static_cast<size_t>(result.length));
        }
        return rc;
    });

    auto encoder = [](const std::function<int(unsigned char*, uint32_t*)>& encode) {
        return [encode](bool) {
            // The buffer is filled with 0xEE so that any byte written on failure shows in the
            // comparison.
            Bytes out(2000, 0xEE);
            uint32_t length = 0xDEAD;
            const int rc = encode(out.data(), &length);
            if (rc != 0) {
                EXPECT_EQ(length, 0xDEADu) << "length written on failure";
                EXPECT_EQ(out, Bytes(2000, 0xEE)) << "output written on failure";
            }
            return rc;
        };
    };
    FailEveryAllocation("PublicKeyRecordToDer", encoder([&](unsigned char* out, uint32_t* len) {
                            return vesk::PublicKeyRecordToDer(&publicRecord, out, len, 256);
                        }));
    FailEveryAllocation("PrivateKeyRecordToDer", encoder([&](unsigned char* out, uint32_t* len) {
                            return vesk::PrivateKeyRecordToDer(&record, out, len, 256);
                        }));

    // Encodes a valid public record once, outside the loop, so that only the decoder's allocations
    // are made to fail.
    uint32_t derLength = 0;
    Bytes der(600);
    ASSERT_EQ(vesk::PublicKeyRecordToDer(&publicRecord, der.data(), &derLength, 256), 0);
    FailEveryAllocation("DerToPublicKeyRecord", [&](bool) {
        RsaPublicKeyRecord r{};
        // The decoded record is discarded; only the result code and the leak check are tested
        // here.
        return vesk::DerToPublicKeyRecord(&r, der.data(), static_cast<int32_t>(derLength));
    });
}

}  // namespace
