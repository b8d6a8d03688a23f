// PINs, data files, the container index, certificates, random bytes and the
// serial number through the VESK_ exports, over the PKCS#11 bridge and a
// SoftHSM2 token; cross-checked from outside with pkcs11-tool and a second
// process.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "e2e_support.h"

namespace {

// An index image whose entries `names` name containers.
Bytes Index(const std::vector<std::pair<int, std::string>>& names) {
    // Builds a 956-byte image: the four magic bytes first, then each entry's name at offset 20 +
    // 136*entry (entry 1 at 156, entry 5 at 700). The zero fill ends each name. A name is copied
    // as is, with no check that it fits its 136 bytes.
    Bytes index(956, 0);
    const uint8_t magic[] = {0xA4, 0xA3, 0xA2, 0xA1};
    std::memcpy(index.data(), magic, 4);
    for (const auto& [entry, name] : names) {
        std::memcpy(index.data() + 20 + 136 * entry, name.data(), name.size());
    }
    return index;
}

TEST_F(EndToEnd, FormatLeavesTheFirstIndexContainerZeroAndTheUserPin) {
    LoginIfObjectsNeedIt();
    // Reads at most 956 bytes, the full size of the index image.
    const Bytes index = Read("file_CSP", 956);
    ASSERT_EQ(index.size(), 956u);
    // A freshly formatted token has only entry 1, named "0". The 16 bytes at offset 140, just
    // ahead of that name, must hold exactly these values; the rest of the image must be zero.
    Bytes expected = Index({{1, "0"}});
    const uint8_t fields[] = {1, 0, 0, 0, 0xFF, 0, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0};
    std::memcpy(expected.data() + 140, fields, sizeof fields);
    EXPECT_EQ(index, expected);
    EXPECT_EQ(VESK_CreateContainer(handle_, "0"), -7);  // exists already
    EXPECT_EQ(Verify(kFormatUserPin), 0);
    // A wrong PIN is refused with -6.
    EXPECT_EQ(Verify("0000"), -6);
    unsigned char serial[20] = {};
    EXPECT_EQ(VESK_GetICSN(handle_, serial), 0);
    // The serial is only checked to be non-empty, by its first byte.
    EXPECT_NE(serial[0], 0);
}

// Writing file_CSP with two entries creates both containers; pkcs11-tool
// sees them as data objects labelled with their names.
TEST_F(EndToEnd, IndexWriteCreatesTheContainersItLists) {
    ASSERT_EQ(Verify(kFormatUserPin), 0);
    const Bytes index = Index({{1, "0"}, {2, "alpha"}, {5, "beta"}});
    // Writing the index is enough to create alpha and beta: creating them afterwards fails with -7
    // because they exist.
    ASSERT_EQ(Write("file_CSP", index), 0);
    EXPECT_EQ(Read("file_CSP"), index);
    for (const char* name : {"alpha", "beta"}) {
        EXPECT_EQ(VESK_CreateContainer(handle_, name), -7) << name;
    }
    // A container created through the call rather than through the index is listed the same way by
    // pkcs11-tool.
    EXPECT_EQ(VESK_CreateContainer(handle_, "gamma"), 0);
    const std::string objects = ListObjects();
    for (const char* label : {"'alpha'", "'beta'", "'gamma'"}) {
        EXPECT_TRUE(HasObject(objects, {"Data object", label, "'ztkey container'"}))
            << label << "\n"
            << objects;
    }
}

TEST_F(EndToEnd, NotesFilesAndPersistenceAcrossProcesses) {
    LoginIfObjectsNeedIt();
    // The probe is given the PIN only when this token profile needs a login to reach objects.
    const std::string probePin = Token().objectsWithoutLogin ? "" : kFormatUserPin;
    // A null buffer with a null length is refused with -6 before the file is even looked up.
    EXPECT_EQ(VESK_ReadData(handle_, "NOTES_ID", nullptr, nullptr), -6);
    Bytes buf(16);
    uint32_t n = 16;
    EXPECT_EQ(VESK_ReadData(handle_, "NOTES_ID", buf.data(), &n), -7);  // not written yet
    const Bytes id = {'i', 'd', '-', '1'};
    const Bytes data(700, 0x5C);
    ASSERT_EQ(Write("NOTES_ID", id), 0);
    ASSERT_EQ(Write("NOTES_DATA", data), 0);
    EXPECT_EQ(Read("NOTES_ID"), id);
    EXPECT_EQ(Read("NOTES_DATA"), data);
    ASSERT_EQ(Write("NOTES_DATA", id), 0);  // shorter than before
    EXPECT_EQ(Read("NOTES_DATA"), id);
    n = 3;
    EXPECT_EQ(VESK_ReadData(handle_, "NOTES_ID", buf.data(), &n), -6);  // buffer too small

    int status = 0;
    // A second process must see the data this one wrote.
    EXPECT_EQ(Probe("read NOTES_ID", &status, probePin), "id-1");
    EXPECT_EQ(status, 0);
    SKIP_UNLESS(Token().otherProcessesSeen, Token().whyOtherProcessesUnseen)
        << " (another process read what this one wrote; the other way is not checked)";
    Probe("write NOTES_DATA from-the-probe", &status, probePin);
    ASSERT_EQ(status, 0);
    const std::string expected = "from-the-probe";
    EXPECT_EQ(Read("NOTES_DATA"), Bytes(expected.begin(), expected.end()));
}

// A certificate made by OpenSSL, stored for key 0.sig of the index and read
// back; pkcs11-tool shows it with the subject taken from it.
TEST_F(EndToEnd, CertificateSetAndGet) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(1024), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    ASSERT_TRUE(key && cert);
    // Version 2 is X.509 v3. The certificate is self-signed and valid for one hour.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 4242);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("vesk e2e"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    X509_set_pubkey(cert.get(), key.get());
    ASSERT_GT(X509_sign(cert.get(), key.get(), EVP_sha256()), 0);
    unsigned char* der = nullptr;
    const int length = i2d_X509(cert.get(), &der);
    ASSERT_GT(length, 0);
    const Bytes certificate(der, der + length);
    OPENSSL_free(der);

    ASSERT_EQ(Verify(kFormatUserPin), 0);
    // A certificate for a container that is not in the index is refused with -3.
    EXPECT_EQ(VESK_SetPublicKeyCert(handle_, "unlisted.sig", certificate.data(), length), -3);
    ASSERT_EQ(VESK_SetPublicKeyCert(handle_, "0.sig", certificate.data(), length), 0);
    Bytes back(4096);
    uint32_t n = static_cast<uint32_t>(back.size());
    // The certificate stored for 0.sig is returned even when the read names "any.sig", and "any.x"
    // below gets -6.
    ASSERT_EQ(VESK_GetPublicKeyCert(handle_, "any.sig", back.data(), &n), 0);
    back.resize(n);
    EXPECT_EQ(back, certificate);
    n = 4096;
    EXPECT_EQ(VESK_GetPublicKeyCert(handle_, "any.x", back.data(), &n), -6);  // no exchange cert
    // With a 10-byte buffer the call fails with -6 and reports in n the length the certificate
    // needs.
    n = 10;
    EXPECT_EQ(VESK_GetPublicKeyCert(handle_, "any.sig", back.data(), &n), -6);
    EXPECT_EQ(n, certificate.size());  // the length needed

    const std::string objects = ListObjects();
    // Container "0", key type 2: CKA_ID 30 02, label 0.
    EXPECT_TRUE(HasObject(objects, {"Certificate Object", "CN=vesk e2e", "3002", "label:      0"}))
        << objects;
}

TEST_F(EndToEnd, ChangeUnblockAndLockout) {
    // A change with the wrong old PIN fails with -6 and leaves the PIN as it was. After a
    // successful change the old PIN stops working.
    EXPECT_EQ(VESK_ChangePin(handle_, 0, "0000", 4, "2468", 4), -6);
    ASSERT_EQ(VESK_ChangePin(handle_, 0, kFormatUserPin, 4, "2468", 4), 0);
    EXPECT_EQ(Verify(kFormatUserPin), -6);
    EXPECT_EQ(Verify("2468"), 0);
    // The profile's count of wrong PINs (10 where the library counts) locks
    // the user PIN, here and in another process.
    UseRealLockout();
    for (int i = 0; i < Token().wrongUserPinsToLock; ++i) {
        ASSERT_EQ(Verify("0000"), -6);
    }
    // Once the PIN is locked, even the correct PIN is refused, here and by the probe in another
    // process.
    EXPECT_EQ(Verify("2468"), -6);
    int status = 0;
    Probe("verify 2468", &status);
    EXPECT_NE(status, 0);
    // On profiles where the SO cannot unlock a locked PIN, the unblock must fail, and the test
    // skips there.
    if (!Token().soUnlocksLockedPin) {
        EXPECT_NE(VESK_UnblockPin(handle_, kFormatSoPin, 6, "1357", 4), 0);
    }
    SKIP_UNLESS(Token().soUnlocksLockedPin, Token().whyNoSoUnlock);
    // A wrong SO PIN gets -6 and leaves the PIN locked. The correct SO PIN sets 1357, which both
    // processes then accept.
    EXPECT_EQ(VESK_UnblockPin(handle_, "000000", 6, "1357", 4), -6);
    ASSERT_EQ(VESK_UnblockPin(handle_, kFormatSoPin, 6, "1357", 4), 0);
    EXPECT_EQ(Verify("1357"), 0);
    Probe("verify 1357", &status);
    EXPECT_EQ(status, 0);
}

TEST_F(EndToEnd, RandomBytes) {
    Bytes a(48), b(48);
    // Two 48-byte draws must differ from each other and from all zeros.
    ASSERT_EQ(VESK_GenerateRandomBytes(handle_, a.data(), 48), 0);
    ASSERT_EQ(VESK_GenerateRandomBytes(handle_, b.data(), 48), 0);
    EXPECT_NE(a, b);
    EXPECT_NE(a, Bytes(48, 0));
}

// Eight threads share one handle, each making a few hundred mixed calls:
// none fails, and every container they made is there afterwards.
TEST_F(EndToEnd, EightThreadsOnOneHandle) {
    ASSERT_EQ(Verify(kFormatUserPin), 0);
    unsigned char serial[20] = {};
    ASSERT_EQ(VESK_GetICSN(handle_, serial), 0);
    const Bytes index = Read("file_CSP", 956);
    constexpr int kThreads = 8, kRounds = 60;
    std::atomic<int> failures{0};
    std::mutex mutex;
    // Holds at most the first ten failures, added under the mutex, so the report stays short.
    std::vector<std::string> firstFailures;  // "call -> result", for the report
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                unsigned char s[20] = {}, random[16];
                Bytes read(956);
                // n starts at 956 in every round, since VESK_ReadData overwrites it with the
                // length read.
                uint32_t n = 956;
                const std::string notes = "t" + std::to_string(t) + "r" + std::to_string(r);
                std::string failed;
                // Records the first failing step of a round as "name -> code". The memcmp result
                // and the bool read != index are passed as codes, so any mismatch counts as a
                // failure.
                auto call = [&](const char* what, int32_t rc) {
                    if (rc != 0 && failed.empty()) {
                        failed = std::string(what) + " -> " + std::to_string(rc);
                    }
                    return rc == 0;
                };
                bool ok =
                    call("VESK_GetICSN", VESK_GetICSN(handle_, s)) &&
                    call("serial differs", std::memcmp(s, serial, 20)) &&
                    call("VESK_GenerateRandomBytes",
                         VESK_GenerateRandomBytes(handle_, random, 16)) &&
                    call("VESK_ReadData", VESK_ReadData(handle_, "file_CSP", read.data(), &n)) &&
                    call("index differs", read != index) &&
                    call("VESK_WriteData",
                         VESK_WriteData(handle_, "NOTES_ID",
                                        reinterpret_cast<const unsigned char*>(notes.data()),
                                        static_cast<uint32_t>(notes.size()))) &&
                    call("VESK_VerifyPin", VESK_VerifyPin(handle_, 0, kFormatUserPin, 4));
                // Every tenth round creates a container named c<thread>_<round>. That makes six
                // per thread and 48 in all, each checked after the joins.
                if (r % 10 == 0) {
                    const std::string name = "c" + std::to_string(t) + "_" + std::to_string(r);
                    ok = ok &&
                         call("VESK_CreateContainer", VESK_CreateContainer(handle_, name.c_str()));
                }
                if (!ok) {
                    ++failures;
                    std::lock_guard lock(mutex);
                    if (firstFailures.size() < 10) {
                        firstFailures.push_back("thread " + std::to_string(t) + " round " +
                                                std::to_string(r) + ": " + failed);
                    }
                }
            }
        });
    }
    for (std::thread& th : threads) {
        th.join();
    }
    std::string report;
    for (const std::string& line : firstFailures) {
        report += "\n  " + line;
    }
    EXPECT_EQ(failures.load(), 0) << report;
    // -7 from a second create shows that each container made by a thread exists.
    for (int t = 0; t < kThreads; ++t) {
        for (int r = 0; r < kRounds; r += 10) {
            const std::string name = "c" + std::to_string(t) + "_" + std::to_string(r);
            EXPECT_EQ(VESK_CreateContainer(handle_, name.c_str()), -7) << name;
        }
    }
    // NOTES_ID holds one whole write of one of the threads.
    const Bytes notes = Read("NOTES_ID");
    // Only the first byte is checked: any thread's whole write starts with 't'.
    EXPECT_EQ(notes[0], 't');
}

}  // namespace
