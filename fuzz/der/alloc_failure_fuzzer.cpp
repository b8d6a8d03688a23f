// The first input byte picks an allocation to fail (0: none); the rest is
// handed to DerToPublicKeyRecord and DerParseSequence. Whatever fails, the
// result is a known code, -1 only when the allocation did fail, and
// nothing stays allocated.
#include <cstdint>
#include <cstring>
#include <limits>

#include "der/der_alloc.h"
#include "der/der_chain.h"
#include "der/der_element.h"
#include "der/rsa_record_der.h"
#include "fuzz_check.h"

namespace {

void CheckCode(int rc, bool allocationFailed) {
    FUZZ_CHECK(rc == vesk::kDerOk || rc == vesk::kDerMalformed || rc == vesk::kDerRefused);
    FUZZ_CHECK((rc == vesk::kDerRefused) == allocationFailed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        return 0;
    }
    const unsigned long failAt = data[0];
    const uint8_t* der = data + 1;
    const auto length = static_cast<int32_t>(size - 1);
    const long live = vesk::testhooks::DerLiveAllocations();

    RsaPublicKeyRecord record;
    vesk::testhooks::DerFailAllocation(failAt);
    int rc = vesk::DerToPublicKeyRecord(&record, der, length);
    CheckCode(rc, vesk::testhooks::DerAllocationFailed());
    vesk::testhooks::DerFailAllocation(0);
    FUZZ_CHECK(vesk::testhooks::DerLiveAllocations() == live);

    vesk::DerChain input;
    FUZZ_CHECK(vesk::DerMakeEncoded(der, length, input.Receive()) == vesk::kDerOk);
    vesk::DerElement* const unset = input.get();  // any value the call must not overwrite
    vesk::DerElement* list = unset;
    vesk::testhooks::DerFailAllocation(failAt);
    rc = vesk::DerParseSequence(input.get(), &list);
    CheckCode(rc, vesk::testhooks::DerAllocationFailed());
    vesk::testhooks::DerFailAllocation(0);
    if (rc == vesk::kDerOk) {
        vesk::DerFreeChain(list);
    } else {
        FUZZ_CHECK(list == unset);
    }
    input.reset();
    FUZZ_CHECK(vesk::testhooks::DerLiveAllocations() == live);
    return 0;
}
