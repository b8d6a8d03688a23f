// A certificate write cut short between making the new object and
// destroying the old leaves two certificates for one key. Reads must give
// one of them consistently, and the next write must leave only its own.
#include <gtest/gtest.h>

#include <vector>

#include "attributes.h"
#include "own_session.h"
#include "store.h"
#include "test_token.h"
#include "ztkey_lib.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes ReadCert(ZT_HANDLE h) {
    Bytes out(64);
    uint32_t n = static_cast<uint32_t>(out.size());
    EXPECT_EQ(ZT_ReadCert(h, out.data(), &n, ZT_KEY_SIGNATURE), 0);
    out.resize(n);
    return out;
}

// A second certificate beside the one the bridge wrote, made as the bridge
// makes its own: what a write killed before its destroy leaves.
void AddLeftover(const std::string& name, const Bytes& value) {
    OwnSession own;
    ztp11::Objects objects(own.fn(), own.get());
    const Bytes id = ztp11::KeyId(name, ZT_KEY_SIGNATURE);
    const auto existing = ztp11::FindById(objects, CKO_CERTIFICATE, id);
    ASSERT_EQ(existing.size(), 1u);
    const Bytes isPrivate = objects.Get(existing.front(), CKA_PRIVATE);
    ztp11::Attributes cert;
    cert.Ulong(CKA_CLASS, CKO_CERTIFICATE)
        .Ulong(CKA_CERTIFICATE_TYPE, CKC_X_509)
        .Bool(CKA_TOKEN, true)
        .Bool(CKA_PRIVATE, isPrivate.size() == 1 && isPrivate[0] != 0)
        .Text(CKA_LABEL, name)
        .Blob(CKA_ID, id)
        .Raw(CKA_VALUE, value.data(), value.size())
        .Raw(CKA_SUBJECT, nullptr, 0);
    objects.Create(cert);
}

size_t CertificatesOf(const std::string& name) {
    OwnSession own;
    ztp11::Objects objects(own.fn(), own.get());
    return ztp11::FindById(objects, CKO_CERTIFICATE, ztp11::KeyId(name, ZT_KEY_SIGNATURE)).size();
}

TEST(CertificateLeftovers, TwoReadAsTheLesserUntilTheNextWriteLeavesOne) {
    if (!Token().scratchTokenPerProcess) {
        FormatToken();
    }
    const Bytes lesser = {0x30, 0x01, 0x01}, greater = {0x30, 0x01, 0x02},
                next = {0x30, 0x01, 0x03};
    ZT_HANDLE c = 0;
    ASSERT_EQ(ZT_ConnectDidu(0, &c), 0);
    ASSERT_EQ(ZT_VerifyPin(c, "7395", 4, ZT_PIN_USER), 0);
    // Either may be the one the module lists first.
    for (const bool lesserWrittenFirst : {true, false}) {
        SCOPED_TRACE(lesserWrittenFirst ? "lesser written first" : "greater written first");
        const std::string name = lesserWrittenFirst ? "left1" : "left2";
        const Bytes& written = lesserWrittenFirst ? lesser : greater;
        ZT_HANDLE h = 0;
        ASSERT_EQ(ZT_CreateContainer(c, name.c_str(), &h, ZT_CONTAINER_CREATE), 0);
        ASSERT_EQ(ZT_WriteCert(h, written.data(), 3, ZT_KEY_SIGNATURE), 0);
        AddLeftover(name, lesserWrittenFirst ? greater : lesser);
        EXPECT_EQ(ReadCert(h), lesser);
        EXPECT_EQ(ReadCert(h), lesser);
        ASSERT_EQ(ZT_WriteCert(h, next.data(), 3, ZT_KEY_SIGNATURE), 0);
        EXPECT_EQ(ReadCert(h), next);
        EXPECT_EQ(CertificatesOf(name), 1u);
    }
    EXPECT_EQ(ZT_DisconnectDidu(c), 0);
}

}  // namespace
