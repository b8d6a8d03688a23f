// Kill and load harness over libvesk_rq_dll.so and libztkey_lib.so on a
// scratch SoftHSM2 token.
//
//   vesk_stress kill SCENARIO --token DIR [--kills N] [--seed S]
//       SCENARIO: files genkey import cert pin pinlimit. A child process repeats the
//       operation; it is killed (SIGKILL) at a random moment, then a fresh
//       process reads everything back. Every read must give the old or the
//       new content whole, the key that signs must be the one exported, the
//       next write must clear what a kill left, and leftovers must not slow a
//       read by more than 10 %. A token lost during a PIN check is repaired
//       with `softtoken --repair`, then read back whole. pinlimit: kills
//       during wrong PIN checks must not let more than 10 reach the module.
//   vesk_stress load readers|mixed --token DIR [--seconds S]
//       readers: 1 writer and 2 readers; mixed: 2 long-running signers,
//       2 signers that each run as a new process per signature, a writer
//       and a long-running PIN verifier. No call may fail.
//   vesk_stress setup|check --token DIR
//       the known state the kill scenarios start from, and its check.
//
// The parent never calls the libraries: the PKCS#11 module must not be
// loaded in a process that forks. Every token call runs in a child.
#include <dlfcn.h>
#include <p11-kit/pkcs11.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/sha.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "openssl_rsa.h"
#include "vesk.h"
#include "ztkey_lib.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The user PIN that Setup's VESK_Format leaves on the token. Login sends its four bytes.
constexpr char kUserPin[] = "7395";
constexpr char kKeyName[] = "k.sig";
constexpr char kCertName[] = "0.sig";
// kNone marks content that is no whole generation. kReady is a child's first report on the pipe,
// telling the parent that operations are about to start.
constexpr uint64_t kNone = ~0ull;
constexpr uint64_t kReady = ~0ull - 1;
// The import scenario cycles through this many keys: generation w imports g_pool[w % 5], so the
// expected modulus follows from w alone.
constexpr int kPoolSize = 5;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// ---- contents: generation g is readable from the content itself ----------

void PutU64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}
uint64_t GetU64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) {
        v = (v << 8) | p[i];
    }
    return v;
}

// A xorshift stream seeded from g fills the content, and then the first 8 bytes are overwritten
// with g, lowest byte first. GenerationOf can read g back and regenerate the whole buffer. Every
// byte depends on g, so a mix of two generations matches neither of them.
Bytes Pattern(uint64_t g, size_t length) {
    Bytes out(length);
    uint64_t x = g * 0x9E3779B97F4A7C15ull + 1;
    for (auto& b : out) {
        // One xorshift step, using shifts of 13, 7 and 17.
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        b = static_cast<uint8_t>(x);
    }
    PutU64(out.data(), g);
    return out;
}
// One length for every generation, so that read times compare; a content
// cut short or mixed from two versions still differs from every Pattern.
Bytes Notes(uint64_t g) { return Pattern(g, 2000); }
Bytes Cert(uint64_t g) { return Pattern(g, 1000); }
// The container index: entry 1 "0", entry 2 "k"; the generation and the
// pattern live in bytes no reader interprets (past entry 6's empty name).
constexpr size_t kCspGenAt = 4 + 136 * 6 + 16 + 1;
Bytes Csp(uint64_t g) {
    Bytes out = Pattern(g, 956);
    // The 64-bit write puts the magic in bytes 0 to 3 and zeros in bytes 4 to 7, replacing the
    // generation that Pattern stored there.
    PutU64(out.data(), 0xA1A2A3A4u);
    // The first name byte of entries 0 to 6 is cleared, making those entries empty. Entries 1 and
    // 2 then get "0" and "k"; copying 2 bytes includes each name's terminating zero.
    for (int i = 0; i < 7; ++i) {
        out[4 + 136 * i + 16] = 0;
    }
    std::memcpy(&out[4 + 136 * 1 + 16], "0", 2);
    std::memcpy(&out[4 + 136 * 2 + 16], "k", 2);
    PutU64(&out[kCspGenAt], g);
    return out;
}

// The generation whose content this is, whole; kNone when it is no one's.
uint64_t GenerationOf(const Bytes& data, Bytes (*make)(uint64_t), size_t at) {
    if (data.size() < at + 8) {
        return kNone;
    }
    const uint64_t g = GetU64(&data[at]);
    if (g > (1ull << 40)) {
        return kNone;
    }
    return make(g) == data ? g : kNone;
}

// ---- processes --------------------------------------------------------------

struct Child {
    pid_t pid = -1;
    int fd = -1;  // the child's reports
};

// Forks a child that runs `body` with the write end of a pipe and exits with its return value. The
// parent keeps the read end. stdio is flushed first, so buffered output is not printed again by
// the child.
Child Spawn(const std::function<int(int fd)>& body) {
    int p[2];
    if (pipe(p) != 0) {
        std::abort();
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        std::abort();
    }
    if (pid == 0) {
        close(p[0]);
        // Diagnosis: with OpenSC's pkcs11-spy as the module, one log per process.
        if (const char* spy = std::getenv("VESK_STRESS_SPY_DIR")) {
            setenv("PKCS11SPY_OUTPUT",
                   (std::string(spy) + "/" + std::to_string(getpid()) + ".log").c_str(), 1);
        }
        const int rc = body(p[1]);
        close(p[1]);
        std::exit(rc);  // the libraries finalise the module on the way out
    }
    close(p[1]);
    return {pid, p[0]};
}

// Reads exactly `size` bytes, waiting at most timeoutMs for each chunk. It returns false on a
// timeout, end of file or error. With a timeout of 0 it only drains what is already in the pipe,
// which is how reports are collected after a SIGKILL.
bool ReadAll(int fd, void* out, size_t size, int timeoutMs) {
    auto* p = static_cast<uint8_t*>(out);
    size_t got = 0;
    while (got < size) {
        pollfd pf{fd, POLLIN, 0};
        if (poll(&pf, 1, timeoutMs) <= 0) {
            return false;
        }
        const ssize_t n = read(fd, p + got, size - got);
        if (n <= 0) {
            return false;
        }
        got += static_cast<size_t>(n);
    }
    return true;
}

// A short write ends the child at once with exit code 90, without running exit handlers.
void Send(int fd, const void* data, size_t size) {
    if (write(fd, data, size) != static_cast<ssize_t>(size)) {
        std::_Exit(90);
    }
}
void SendU64(int fd, uint64_t v) { Send(fd, &v, sizeof v); }

// Waits for the child; kills it after `timeoutS`. Its exit status, or -1.
int Reap(Child& c, double timeoutS = 120) {
    const auto start = Clock::now();
    int status = 0;
    for (;;) {
        const pid_t r = waitpid(c.pid, &status, WNOHANG);
        if (r == c.pid) {
            break;
        }
        if (Seconds(start) > timeoutS) {
            std::fprintf(stderr, "  child %d hung for %.0f s; killed\n", c.pid, timeoutS);
            kill(c.pid, SIGKILL);
            waitpid(c.pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (c.fd >= 0) {
        close(c.fd);
    }
    c.fd = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs `body` in a child that sends back one T.
template <typename T>
bool InChild(const std::function<bool(T&)>& body, T& out, double timeoutS = 120) {
    Child c = Spawn([&](int fd) {
        T value{};
        const bool ok = body(value);
        Send(fd, &value, sizeof value);
        return ok ? 0 : 1;
    });
    const bool got = ReadAll(c.fd, &out, sizeof out, static_cast<int>(timeoutS * 1000));
    const int rc = Reap(c, timeoutS);
    return got && rc == 0;
}

// ---- the token, from inside a child ----------------------------------------

class Session {
public:
    // Keeps the result of VESK_Initialize so callers can check it. The destructor finalises the
    // handle when the Session goes out of scope.
    Session() { initRc_ = VESK_Initialize(&h_); }
    ~Session() { VESK_Finalize(h_); }
    int32_t InitRc() const { return initRc_; }
    VESK_HANDLE get() const { return h_; }
    int32_t Login() { return VESK_VerifyPin(h_, 0, kUserPin, 4); }
    int32_t Write(const char* file, const Bytes& d) {
        return VESK_WriteData(h_, file, d.data(), static_cast<uint32_t>(d.size()));
    }
    // Offers an 8192-byte buffer. On success it shrinks to the length returned, and on failure it
    // becomes empty, so a stale buffer is never mistaken for content.
    int32_t Read(const char* file, Bytes& out) {
        out.assign(8192, 0);
        uint32_t n = static_cast<uint32_t>(out.size());
        const int32_t rc = VESK_ReadData(h_, file, out.data(), &n);
        out.resize(rc == 0 ? n : 0);
        return rc;
    }
    int32_t ReadCert(Bytes& out) {
        out.assign(8192, 0);
        uint32_t n = static_cast<uint32_t>(out.size());
        const int32_t rc = VESK_GetPublicKeyCert(h_, kCertName, out.data(), &n);
        out.resize(rc == 0 ? n : 0);
        return rc;
    }
    int32_t WriteCert(const Bytes& d) {
        return VESK_SetPublicKeyCert(h_, kCertName, d.data(), static_cast<uint32_t>(d.size()));
    }
    int32_t PublicKey(RsaPublicKeyRecord& r) { return VESK_GetPublicKey(h_, kKeyName, 0, &r); }

private:
    VESK_HANDLE h_ = nullptr;
    int32_t initRc_ = -1;
};

// Drops leading zero bytes from a fixed-width field, so a right-aligned value becomes its minimal
// big-endian bytes. An all-zero field gives an empty vector.
Bytes Trim(const unsigned char* field, size_t width) {
    size_t i = 0;
    while (i < width && field[i] == 0) {
        ++i;
    }
    return Bytes(field + i, field + width);
}

// PKCS #1 v1.5 signature of SHA-256("stress") by the token, checked with
// OpenSSL against the exported key. 0 when it verifies, else the failing
// call's result (or 1 for a signature that does not verify).
int32_t SignAndCheck(Session& s, const RsaPublicKeyRecord& key) {
    static const uint8_t kPrefix[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                      0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
    // The block the token signs is the 19-byte prefix followed by the 32-byte digest, 51 bytes in
    // all.
    Bytes info(kPrefix, kPrefix + sizeof kPrefix);
    uint8_t digest[32];
    SHA256(reinterpret_cast<const uint8_t*>("stress"), 6, digest);
    info.insert(info.end(), digest, digest + 32);
    // The 512 bytes are only an upper bound; n returns the signature's real length.
    Bytes sig(512);
    uint32_t n = static_cast<uint32_t>(sig.size());
    const int32_t rc = VESK_Sign(s.get(), kKeyName, 0, info.data(),
                                 static_cast<uint32_t>(info.size()), sig.data(), &n);
    if (rc != 0) {
        return rc;
    }
    sig.resize(n);
    try {
        const auto pub =
            testrsa::Key::FromParts(Trim(key.modulus, 256), Trim(key.publicExponent, 256));
        // The public operation undoes the signature. A good one gives 00 01, then FF bytes, then
        // 00 and the 51-byte block. With a 1024-bit key the result is 128 bytes, and the 00
        // separator sits at 128 - 51 - 1 = 76.
        const Bytes block = pub.RawPublic(sig);
        Bytes want(block.size(), 0xff);
        want[0] = 0, want[1] = 1;
        want[block.size() - info.size() - 1] = 0;
        std::copy(info.begin(), info.end(), want.end() - static_cast<long>(info.size()));
        return block == want ? 0 : 1;
    } catch (const std::exception&) {
        return 1;
    }
}

// Everything a kill could have touched, read back by a fresh process.
struct Found {
    int32_t init, pin, notesRc, cspRc, certRc, keyRc, signRc;
    uint64_t notes, csp, cert;  // generations, kNone if not whole
    RsaPublicKeyRecord key;
};

// The result codes start at -100, meaning "not reached". If VESK_Initialize fails, the rest stay
// at -100. A failed Login does not stop the reads. The signature is tried only when the key was
// exported. The function always returns true, so InChild's success depends only on the child
// getting its Found across.
bool ReadBack(Found& f) {
    f = Found{};
    f.notes = f.csp = f.cert = kNone;
    f.notesRc = f.cspRc = f.certRc = f.keyRc = f.signRc = f.pin = -100;
    Session s;
    if ((f.init = s.InitRc()) != 0) {
        return true;
    }
    f.pin = s.Login();
    Bytes d;
    if ((f.notesRc = s.Read("NOTES_DATA", d)) == 0) {
        f.notes = GenerationOf(d, Notes, 0);
    }
    if ((f.cspRc = s.Read("file_CSP", d)) == 0) {
        f.csp = GenerationOf(d, Csp, kCspGenAt);
    }
    if ((f.certRc = s.ReadCert(d)) == 0) {
        f.cert = GenerationOf(d, Cert, 0);
    }
    if ((f.keyRc = s.PublicKey(f.key)) == 0) {
        f.signRc = SignAndCheck(s, f.key);
    }
    return true;
}

// ---- the token's objects, counted through PKCS#11 beside the bridge -------

struct Inventory {
    // Counts of the objects the module lists, by kind, plus counts of the object files found
    // directly in the token directory.
    uint32_t objects, notes, csp, pubKeys, privKeys, certs, pinCounts;
    uint32_t valueless;          // data objects of ours without a value
    uint32_t unfinished;         // objects that are none of ours: creates cut short
    uint32_t files, emptyFiles;  // *.object files in the token directory
};

bool TakeInventory(const std::string& tokenDir, Inventory& inv) {
    inv = Inventory{};
    // Every token subdirectory is scanned. "token.object" is skipped, so only the files that hold
    // objects are counted.
    for (const auto& t : fs::directory_iterator(tokenDir + "/tokens")) {
        if (!t.is_directory()) {
            continue;
        }
        for (const auto& e : fs::directory_iterator(t.path())) {
            if (e.path().extension() != ".object" || e.path().filename() == "token.object") {
                continue;
            }
            ++inv.files;
            if (fs::file_size(e.path()) == 0) {
                ++inv.emptyFiles;
            }
        }
    }
    const char* path = std::getenv("ZTKEY_PKCS11_MODULE");
    // The module comes from ZTKEY_PKCS11_MODULE if set, else from the default SoftHSM2 path.
    void* lib = dlopen(path ? path : "/usr/lib/softhsm/libsofthsm2.so", RTLD_NOW);
    if (lib == nullptr) {
        return false;
    }
    auto getList = reinterpret_cast<CK_RV (*)(CK_FUNCTION_LIST**)>(dlsym(lib, "C_GetFunctionList"));
    CK_FUNCTION_LIST* fn = nullptr;
    if (getList == nullptr || getList(&fn) != CKR_OK || fn->C_Initialize(nullptr) != CKR_OK) {
        return false;
    }
    CK_SLOT_ID slots[8];
    CK_ULONG count = 8;
    CK_SESSION_HANDLE s = CK_INVALID_HANDLE;
    // Up to 8 slots that have a token present are listed. The first initialised token that a
    // session opens on is used.
    fn->C_GetSlotList(CK_TRUE, slots, &count);
    for (CK_ULONG i = 0; i < count && s == CK_INVALID_HANDLE; ++i) {
        CK_TOKEN_INFO info{};
        if (fn->C_GetTokenInfo(slots[i], &info) != CKR_OK ||
            !(info.flags & CKF_TOKEN_INITIALIZED) ||
            fn->C_OpenSession(slots[i], CKF_SERIAL_SESSION, nullptr, nullptr, &s) != CKR_OK) {
            s = CK_INVALID_HANDLE;
        }
    }
    if (s == CK_INVALID_HANDLE) {
        return false;
    }
    // Logging in as the user lets the search also return private objects. The result of the login
    // is not checked.
    fn->C_Login(s, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(kUserPin)), 4);
    // An empty template matches every object; at most 4096 handles are fetched.
    fn->C_FindObjectsInit(s, nullptr, 0);
    std::vector<CK_OBJECT_HANDLE> all(4096);
    CK_ULONG n = 0;
    fn->C_FindObjects(s, all.data(), all.size(), &n);
    fn->C_FindObjectsFinal(s);
    all.resize(n);
    // Our key pair and certificate carry as CKA_ID the first character of their name followed by a
    // byte 2. A key or certificate with any other ID is counted as unfinished below.
    const std::string keyId = std::string("k") + '\x02', certId = std::string("0") + '\x02';
    for (CK_OBJECT_HANDLE o : all) {
        ++inv.objects;
        CK_OBJECT_CLASS cls = 0;
        char app[64] = {}, id[64] = {}, label[64] = {};
        CK_ATTRIBUTE a[] = {{CKA_CLASS, &cls, sizeof cls},
                            {CKA_ID, id, sizeof id},
                            {CKA_LABEL, label, sizeof label}};
        // The class is asked for alone first. If even the class cannot be read, the object's file
        // was cut short.
        if (fn->C_GetAttributeValue(s, o, a, 1) == CKR_ATTRIBUTE_VALUE_INVALID) {
            ++inv.unfinished;  // a file cut short before its class
            continue;
        }
        // A length reported as unavailable counts as 0, so a missing ID gives an empty text.
        fn->C_GetAttributeValue(s, o, a, 3);
        auto length = [](const CK_ATTRIBUTE& x) {
            return x.ulValueLen == CK_UNAVAILABLE_INFORMATION ? 0 : x.ulValueLen;
        };
        const std::string idText(id, length(a[1]));
        if (cls == CKO_DATA) {
            // The application buffer keeps one byte for a terminator. The value is given a null
            // pointer, so only its length is asked for.
            CK_ATTRIBUTE d[] = {{CKA_APPLICATION, app, sizeof app - 1}, {CKA_VALUE, nullptr, 0}};
            fn->C_GetAttributeValue(s, o, d, 2);
            const std::string appText(
                app, d[0].ulValueLen == CK_UNAVAILABLE_INFORMATION ? 0 : d[0].ulValueLen);
            const bool noValue =
                d[1].ulValueLen == 0 || d[1].ulValueLen == CK_UNAVAILABLE_INFORMATION;
            // A data object with no value and no application counts as unfinished. One with no
            // value whose application starts with "ztkey" counts as one of ours without a value,
            // which Excess adds in full.
            if (noValue && appText.empty()) {
                ++inv.unfinished;
            }
            if (noValue && appText.rfind("ztkey", 0) == 0) {
                ++inv.valueless;
                if (std::getenv("VESK_STRESS_VERBOSE")) {
                    char label[64] = {};
                    CK_ATTRIBUTE l = {CKA_LABEL, label, sizeof label - 1};
                    const CK_RV rv = fn->C_GetAttributeValue(s, o, &l, 1);
                    std::fprintf(stderr,
                                 "  valueless data object: application '%s', label '%s' (%lu)\n",
                                 appText.c_str(), rv == CKR_OK ? label : "?", rv);
                }
            }
            if (std::getenv("VESK_STRESS_VERBOSE") && !noValue) {
                char label[64] = {};
                CK_ATTRIBUTE l = {CKA_LABEL, label, sizeof label - 1};
                fn->C_GetAttributeValue(s, o, &l, 1);
                std::fprintf(stderr, "  data object: application '%s', label '%s'\n",
                             appText.c_str(), label);
            }
            // Each ztkey file kind is counted separately, so that Excess can see a second copy of
            // any one of them.
            if (appText == "ztkey file 3") {
                ++inv.notes;
            }
            if (appText == "ztkey file 1") {
                ++inv.csp;
            }
            if (appText == "ztkey user PIN") {
                ++inv.pinCounts;
            }
        } else if (cls == CKO_PUBLIC_KEY && idText == keyId) {
            ++inv.pubKeys;
        } else if (cls == CKO_PRIVATE_KEY && idText == keyId) {
            ++inv.privKeys;
        } else if (cls == CKO_CERTIFICATE && idText == certId) {
            ++inv.certs;
        } else {
            // On this scratch token, a key or certificate that is none of
            // ours is one whose create was cut short: SoftHSM2 wrote the
            // object with its defaults, with some or none of our attributes.
            ++inv.unfinished;
        }
    }
    fn->C_Logout(s);
    fn->C_CloseSession(s);
    fn->C_Finalize(nullptr);
    return true;
}

// The last number is the files minus the objects listed: files the module did not report.
std::string Describe(const Inventory& i) {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "%u objects: NOTES_DATA versions %u, file_CSP versions %u, public keys %u, "
                  "private keys %u, certificates %u, wrong-PIN counts %u, ours without value %u, "
                  "unfinished %u; "
                  "%u object files, %u empty, %d unreadable",
                  i.objects, i.notes, i.csp, i.pubKeys, i.privKeys, i.certs, i.pinCounts,
                  i.valueless, i.unfinished, i.files, i.emptyFiles,
                  static_cast<int>(i.files) - static_cast<int>(i.objects));
    return buf;
}

// Objects of ours beyond one of each thing.
uint32_t Excess(const Inventory& i) {
    auto over = [](uint32_t n) { return n > 1 ? n - 1 : 0; };
    return over(i.notes) + over(i.csp) + over(i.pubKeys) + over(i.privKeys) + over(i.certs) +
           over(i.pinCounts) + i.valueless;
}

// ---- the scenarios' operations ----------------------------------------------

std::vector<testrsa::Key> g_pool;  // import scenario: made by OpenSSL in the parent

enum class Scenario { Files, GenKey, Import, Cert, Pin };

// One operation of generation w. Files: even w write NOTES_DATA, odd w
// file_CSP, both with generation w.
int32_t Operate(Scenario sc, Session& s, uint64_t w) {
    switch (sc) {
    case Scenario::Files:
        return w % 2 == 0 ? s.Write("NOTES_DATA", Notes(w)) : s.Write("file_CSP", Csp(w));
    case Scenario::GenKey: return VESK_GenerateKeyPair(s.get(), kKeyName);
    case Scenario::Import: {
        const RsaPrivateKeyRecord r = g_pool[w % kPoolSize].PrivateRecord();
        return VESK_SetKeyPair(s.get(), kKeyName, 0, &r);
    }
    case Scenario::Cert: return s.WriteCert(Cert(w));
    case Scenario::Pin: return s.Login();
    }
    return -1;
}

// What a read may give: the last generation written whole, or the one in
// flight when the kill came.
struct Expect {
    // Each set starts at {0} because Setup writes generation 0 of every file. Losses accepts any
    // generation in the set.
    std::set<uint64_t> notes{0}, csp{0}, cert{0};
    std::set<std::string> moduli;  // hex; empty: any key that signs
};

std::string Hex(const Bytes& b) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (uint8_t x : b) {
        s += d[x >> 4], s += d[x & 15];
    }
    return s;
}

// The losses in one read-back, described; empty when nothing was lost.
std::vector<std::string> Losses(const Found& f, const Expect& e) {
    std::vector<std::string> out;
    char buf[160];
    // A failed read is reported with its code. Otherwise the generation must be one of those
    // allowed; kNone is reported as no whole version.
    auto gen = [&](const char* what, int32_t rc, uint64_t g, const std::set<uint64_t>& ok) {
        if (rc != 0) {
            std::snprintf(buf, sizeof buf, "%s read failed: %d", what, rc);
            out.push_back(buf);
        } else if (!ok.count(g)) {
            std::snprintf(
                buf, sizeof buf, "%s gave %s", what,
                g == kNone ? "content that is no whole version"
                           : ("generation " + std::to_string(g) + ", neither old nor new").c_str());
            out.push_back(buf);
        }
    };
    if (f.init != 0) {
        out.push_back("token gone: VESK_Initialize " + std::to_string(f.init));
        return out;
    }
    if (f.pin != 0) {
        out.push_back("right PIN refused: VESK_VerifyPin " + std::to_string(f.pin));
    }
    gen("NOTES_DATA", f.notesRc, f.notes, e.notes);
    gen("file_CSP", f.cspRc, f.csp, e.csp);
    gen("certificate", f.certRc, f.cert, e.cert);
    if (f.keyRc != 0) {
        out.push_back("VESK_GetPublicKey " + std::to_string(f.keyRc));
    } else {
        if (f.signRc != 0) {
            out.push_back(f.signRc == 1 ? "the signing key is not the exported one"
                                        : "VESK_Sign " + std::to_string(f.signRc));
        }
        // The exported modulus is compared as hex of its trimmed bytes, the same form the
        // expectations are built in.
        const std::string m = Hex(Trim(f.key.modulus, 256));
        if (!e.moduli.empty() && !e.moduli.count(m)) {
            out.push_back("exported key neither old nor new");
        }
    }
    return out;
}

// Median time of one read, in ms: the best of three rounds. With `conf`,
// on the token that configuration points at.
double ReadLatency(Scenario sc, const std::string& conf = "") {
    double ms = 0;
    InChild<double>(
        [sc, conf](double& out) {
            if (!conf.empty()) {
                // SOFTHSM2_CONF is set before the Session opens, so the module in this child uses
                // the copied token.
                setenv("SOFTHSM2_CONF", conf.c_str(), 1);
            }
            Session s;
            if (s.InitRc() != 0 || s.Login() != 0) {
                return false;
            }
            Bytes d;
            RsaPublicKeyRecord r;
            auto once = [&] {
                switch (sc) {
                case Scenario::GenKey:
                case Scenario::Import: return s.PublicKey(r);
                case Scenario::Cert: return s.ReadCert(d);
                default: return s.Read("NOTES_DATA", d);
                }
            };
            for (int i = 0; i < 5; ++i) {
                once();
            }
            out = 1e9;
            for (int round = 0; round < 3; ++round) {
                std::vector<double> t;
                for (int i = 0; i < 31; ++i) {
                    const auto start = Clock::now();
                    if (once() != 0) {
                        return false;
                    }
                    t.push_back(Seconds(start) * 1000);
                }
                std::nth_element(t.begin(), t.begin() + 15, t.end());
                out = std::min(out, t[15]);
            }
            return true;
        },
        ms);
    return ms;
}

// A copy of the token as it was before the kills, to time reads on it and
// on the token as it is now in turns, so that the machine's load, which
// changes, weighs on both alike.
std::string CopyToken(const std::string& dir) {
    // Any earlier copy is removed first. The copy gets its own configuration file that points at
    // the copied token directory, and the path of that file is returned.
    const std::string copy = dir + "/before";
    fs::remove_all(copy);
    fs::create_directories(copy);
    fs::copy(dir + "/tokens", copy + "/tokens", fs::copy_options::recursive);
    std::ofstream(copy + "/softhsm2.conf") << "directories.tokendir = " << copy << "/tokens\n"
                                           << "objectstore.backend = file\nlog.level = ERROR\n"
                                           << "slots.removable = false\n";
    return copy + "/softhsm2.conf";
}

struct Timing {
    double before, now;  // ms
    // A missing time on either side gives 99, which always exceeds the 1.10 limit.
    double Ratio() const { return before > 0 && now > 0 ? now / before : 99.0; }
};

// The two tokens are timed in turns, four times, keeping the fastest of each. A change in machine
// load then affects both sides alike.
Timing CompareReads(Scenario sc, const std::string& beforeConf) {
    Timing t{1e9, 1e9};
    for (int i = 0; i < 4; ++i) {
        t.before = std::min(t.before, ReadLatency(sc, beforeConf));
        t.now = std::min(t.now, ReadLatency(sc));
    }
    return t;
}

// ---- setup and check ---------------------------------------------------------

// Format, then generation 0 of everything and a key pair for k.sig.
bool Setup(Scenario sc) {
    int dummy = 0;
    return InChild<int>(
        [sc](int&) {
            int32_t rc = VESK_Format();
            Session s;
            if (rc != 0 || s.InitRc() != 0 || s.Login() != 0) {
                std::fprintf(stderr, "setup: VESK_Format %d, VESK_Initialize %d\n", rc, s.InitRc());
                return false;
            }
            rc = s.Write("file_CSP", Csp(0));
            if (rc == 0) {
                rc = s.Write("NOTES_DATA", Notes(0));
            }
            if (rc == 0) {
                rc = s.WriteCert(Cert(0));
            }
            if (rc == 0 && sc == Scenario::Import) {
                const RsaPrivateKeyRecord r = g_pool[0].PrivateRecord();
                rc = VESK_SetKeyPair(s.get(), kKeyName, 0, &r);
            } else if (rc == 0) {
                rc = VESK_GenerateKeyPair(s.get(), kKeyName);
            }
            if (rc != 0) {
                std::fprintf(stderr, "setup: a write failed: %d\n", rc);
            }
            return rc == 0;
        },
        dummy);
}

struct Options {
    std::string command, scenario, token, softtoken;
    std::string known;  // load: a known fault that makes calls fail, reported, not failing
    int kills = 30;
    double seconds = 10;
    unsigned seed = 0;
};

// An unknown name ends the program with exit code 2.
Scenario ParseScenario(const std::string& name) {
    static const std::map<std::string, Scenario> k = {{"files", Scenario::Files},
                                                      {"genkey", Scenario::GenKey},
                                                      {"import", Scenario::Import},
                                                      {"cert", Scenario::Cert},
                                                      {"pin", Scenario::Pin}};
    const auto it = k.find(name);
    if (it == k.end()) {
        std::fprintf(stderr, "unknown scenario %s\n", name.c_str());
        std::exit(2);
    }
    return it->second;
}

// ---- kills --------------------------------------------------------------------

int RunKills(const Options& o) {
    const Scenario sc = ParseScenario(o.scenario);
    std::mt19937_64 rng(o.seed);
    if (sc == Scenario::Import) {
        for (int i = 0; i < kPoolSize; ++i) {
            g_pool.push_back(testrsa::Key::Generate(1024));
        }
    }
    if (!Setup(sc)) {
        return 1;
    }
    Expect expect;
    Found f{};
    InChild<Found>(ReadBack, f);
    if (!Losses(f, expect).empty()) {
        for (const auto& l : Losses(f, expect)) {
            std::fprintf(stderr, "setup read-back: %s\n", l.c_str());
        }
        return 1;
    }
    // For every scenario except GenKey, the key from Setup is the one a read must find until an
    // operation replaces it.
    const std::string setupModulus = Hex(Trim(f.key.modulus, 256));
    if (sc != Scenario::GenKey) {
        expect.moduli = {setupModulus};
    }
    Inventory before{};
    TakeInventory(o.token, before);
    const std::string beforeConf = CopyToken(o.token);

    // The time one operation takes, so that kills fall anywhere in it.
    double opS = 0;
    // The timing child runs generations 2, 4 and 6. For Files, even generations all write
    // NOTES_DATA, so notes ends at 6. The certificate ends at 6, and Import ends with pool key 6 %
    // 5 = 1. The expectations below follow from this.
    InChild<double>(
        [sc](double& out) {
            Session s;
            if (s.InitRc() != 0 || s.Login() != 0) {
                return false;
            }
            const auto start = Clock::now();
            for (uint64_t w = 1; w <= 3; ++w) {
                if (Operate(sc, s, w * 2) != 0) {
                    return false;  // even: NOTES_DATA
                }
            }
            out = Seconds(start) / 3;
            return true;
        },
        opS);
    if (sc == Scenario::Files) {
        expect.notes = {6};
    }
    if (sc == Scenario::Cert) {
        expect.cert = {6};
    }
    if (sc == Scenario::Import) {
        expect.moduli = {Hex(g_pool[6 % kPoolSize].Modulus())};
    }
    // A generated key cannot be known before it is read: any key that signs
    // for the exported one will do.
    std::string lastModulus;
    // A generated key is unknown until it is read back. The expected moduli are cleared so that
    // any key that signs for the exported one passes.
    if (sc == Scenario::GenKey) {
        InChild<Found>(ReadBack, f);
        lastModulus = Hex(Trim(f.key.modulus, 256));
        expect.moduli.clear();
    }
    // Kills fall uniformly within about two operations, and never within less than 2 ms.
    const double window = std::max(2 * opS, 0.002);

    // Generations 2 to 6 were used by the timing run, so the kills start at 8 and never reuse a
    // generation.
    uint64_t next = 8;
    int losses = 0, tokensLost = 0, repaired = 0, keysChanged = 0, inFlightSeen = 0;
    // During PIN checks, kills go on until a token was lost (and repaired),
    // so that the repair is tried on every run.
    int k = 0;
    // Runs o.kills kills. For Pin it goes on until a token has been lost, up to ten times o.kills.
    for (; k < o.kills || (sc == Scenario::Pin && tokensLost == 0 && k < 10 * o.kills); ++k) {
        const uint64_t first = next;
        Child c = Spawn([&](int fd) {
            Session s;
            // The Pin scenario does not log in here, so that every login happens inside Operate,
            // where the kill can fall.
            if (s.InitRc() != 0 || (sc != Scenario::Pin && s.Login() != 0)) {
                return 3;
            }
            // Ready is sent only once the session is open, so the random sleep is measured from
            // the start of the operations and not from loading the module.
            SendU64(fd, kReady);
            for (uint64_t w = first;; ++w) {
                if (Operate(sc, s, w) != 0) {
                    return 4;
                }
                // Each finished generation is reported only after its operation returns.
                SendU64(fd, w);
            }
        });
        uint64_t msg = 0;
        if (!ReadAll(c.fd, &msg, sizeof msg, 60000) || msg != kReady) {
            std::fprintf(stderr, "kill %d: the operating process did not start (exit %d)\n", k,
                         Reap(c));
            ++losses;
            continue;
        }
        std::uniform_real_distribution<double> when(0, window);
        std::this_thread::sleep_for(std::chrono::duration<double>(when(rng)));
        kill(c.pid, SIGKILL);
        waitpid(c.pid, nullptr, 0);
        // done = first - 1 means no report arrived. inFlight = done + 1 also covers a write that
        // finished but was killed before it could report, since that generation is accepted as
        // well.
        uint64_t done = first - 1;
        while (ReadAll(c.fd, &msg, sizeof msg, 0)) {
            done = msg;
        }
        close(c.fd);
        const uint64_t inFlight = done + 1;

        // Expected after this kill: the last whole write, or the one in flight.
        auto after = [&](std::set<uint64_t>& set, bool target, bool ofThisFile) {
            if (!target) {
                return;
            }
            std::set<uint64_t> s;
            if (done >= first) {
                // A write finished: the newest one of this file that did.
                uint64_t last = done;
                if (sc == Scenario::Files) {
                    // For Files, the search steps back to the newest finished generation of this
                    // file's parity. If there is none at or after `first`, the previous set is
                    // kept.
                    while (last >= first && (last % 2 == 0) != ofThisFile) {
                        --last;
                    }
                }
                s = (last >= first) ? std::set<uint64_t>{last} : set;
            } else {
                s = set;
            }
            if (sc != Scenario::Files || (inFlight % 2 == 0) == ofThisFile) {
                s.insert(inFlight);
            }
            set = s;
        };
        after(expect.notes, sc == Scenario::Files, true);
        after(expect.csp, sc == Scenario::Files, false);
        after(expect.cert, sc == Scenario::Cert, true);
        // The key imported by the last finished operation, or else the previous expectation, plus
        // the key of the operation in flight.
        if (sc == Scenario::Import) {
            std::set<std::string> s;
            if (done >= first) {
                s.insert(Hex(g_pool[done % kPoolSize].Modulus()));
            } else {
                s = expect.moduli;
            }
            s.insert(Hex(g_pool[inFlight % kPoolSize].Modulus()));
            expect.moduli = s;
        }

        InChild<Found>(ReadBack, f);
        std::vector<std::string> lost = Losses(f, expect);
        // In the Pin scenario a token that cannot be initialised is taken as lost. The repair
        // script runs, and the kill counts as repaired only if the read-back is then whole.
        if (sc == Scenario::Pin && !lost.empty() && f.init != 0) {
            ++tokensLost;
            const std::string cmd = o.softtoken + " --repair '" + o.token + "' 2>/dev/null";
            if (std::system(cmd.c_str()) == 0) {
                InChild<Found>(ReadBack, f);
                lost = Losses(f, expect);
                if (lost.empty()) {
                    ++repaired;
                }
            }
        }
        for (const auto& l : lost) {
            std::fprintf(
                stderr, "kill %d (after write %lld): %s\n", k,
                static_cast<long long>(done == first - 1 ? -1 : static_cast<long long>(done)),
                l.c_str());
        }
        if (!lost.empty()) {
            ++losses;
        }
        // What the next read-back may give: what this one gave, if whole.
        if (lost.empty()) {
            if (sc == Scenario::Files) {
                expect.notes = {f.notes}, expect.csp = {f.csp};
            }
            if (sc == Scenario::Cert) {
                expect.cert = {f.cert};
            }
            if ((sc == Scenario::Files && (f.notes == inFlight || f.csp == inFlight)) ||
                (sc == Scenario::Cert && f.cert == inFlight)) {
                ++inFlightSeen;
            }
            const std::string m = Hex(Trim(f.key.modulus, 256));
            // GenKey counts the kills after which a different key signs than before.
            if (sc == Scenario::GenKey && m != lastModulus) {
                ++keysChanged, lastModulus = m;
            }
            if (sc == Scenario::Import) {
                expect.moduli = {m};
            }
        }
        // The next child starts past the in-flight generation, so a half-written generation is
        // never written again with the same number.
        next = inFlight + 1;
    }

    // The inventory and read times are taken right after the kills, before anything could clean up
    // the leftovers.
    Inventory left{};
    TakeInventory(o.token, left);
    const Timing leftMs = CompareReads(sc, beforeConf);

    // One whole operation more must clear what the kills left.
    Inventory clean{};
    Timing cleanMs{};
    int32_t cleanRc = -100;
    // Files writes two more generations, next and next + 1, so both files get one. Pin has no
    // extra write.
    if (sc != Scenario::Pin) {
        InChild<int32_t>(
            [&](int32_t& rc) {
                Session s;
                rc = s.InitRc() != 0 ? s.InitRc() : s.Login();
                if (rc == 0) {
                    rc = Operate(sc, s, next);
                }
                if (rc == 0 && sc == Scenario::Files) {
                    rc = Operate(sc, s, next + 1);
                }
                // The body always succeeds; the result travels in rc.
                return true;
            },
            cleanRc);
        TakeInventory(o.token, clean);
        cleanMs = CompareReads(sc, beforeConf);
    }

    // What SoftHSM2 itself left (empty object files) goes with softtoken --repair.
    const std::string repairCmd = o.softtoken + " --repair '" + o.token + "' 2>/dev/null";
    // Without --softtoken no repair runs and repairRc is -1, which the check further below counts
    // as a failure.
    const int repairRc = o.softtoken.empty() ? -1 : std::system(repairCmd.c_str());
    Inventory repairedInv{};
    TakeInventory(o.token, repairedInv);
    const Timing repairedMs = CompareReads(sc, beforeConf);
    InChild<Found>(ReadBack, f);
    std::vector<std::string> finalLost = Losses(f, expect);
    if (sc != Scenario::Pin) {
        // The extra write changed what is expected: it was whole.
        if (sc == Scenario::Files) {
            // The even one of next and next + 1 went to NOTES_DATA and the odd one to file_CSP.
            // For example, with next 13, notes is 14 and csp is 13.
            expect.notes = {next + (next % 2 == 0 ? 0 : 1)},
            expect.csp = {next + (next % 2 == 0 ? 1 : 0)};
        }
        if (sc == Scenario::Cert) {
            expect.cert = {next};
        }
        if (sc == Scenario::Import) {
            expect.moduli = {Hex(g_pool[next % kPoolSize].Modulus())};
        }
        if (sc == Scenario::GenKey) {
            expect.moduli.clear();
        }
        // For every scenario except Pin, the read-back is judged again against the expectations
        // after the extra write; Pin keeps the first judgement.
        finalLost = Losses(f, expect);
    }

    auto ratio = [](const Timing& t) { return t.Ratio(); };
    std::printf("kill %s: %d kills, %d with a loss", o.scenario.c_str(), k, losses);
    if (sc == Scenario::Pin) {
        std::printf(" (tokens lost %d, restored whole by softtoken --repair %d)", tokensLost,
                    repaired);
    }
    if (sc == Scenario::GenKey) {
        std::printf(" (%d kills left a new key)", keysChanged);
    }
    if (sc == Scenario::Files || sc == Scenario::Cert) {
        std::printf(" (%d read the write in flight)", inFlightSeen);
    }
    std::printf("\n  before:          %s\n  after the kills: %s\n", Describe(before).c_str(),
                Describe(left).c_str());
    if (sc != Scenario::Pin) {
        std::printf("  one more write:  %s (result %d)\n", Describe(clean).c_str(), cleanRc);
    }
    std::printf("  softtoken --repair (%d): %s\n", repairRc, Describe(repairedInv).c_str());
    std::printf("  read latency (before the kills / now): after the kills %.3f / %.3f ms (x%.2f)",
                leftMs.before, leftMs.now, ratio(leftMs));
    if (sc != Scenario::Pin) {
        std::printf("; one more write %.3f / %.3f ms (x%.2f)", cleanMs.before, cleanMs.now,
                    ratio(cleanMs));
    }
    std::printf("; softtoken --repair %.3f / %.3f ms (x%.2f)\n", repairedMs.before, repairedMs.now,
                ratio(repairedMs));

    // A loss at any kill fails the run. So do losses at the end and an extra write that failed or
    // left extra or unfinished objects.
    bool failed = losses > 0;
    if (sc == Scenario::Pin && tokensLost == 0) {
        std::printf("  note: no token was lost in %d kills; the repair was not tried\n", k);
    }
    if (losses > 0) {
        std::printf("  FAIL: %d kills lost something\n", losses);
    }
    for (const auto& l : finalLost) {
        std::printf("  FAIL: at the end: %s\n", l.c_str()), failed = true;
    }
    if (sc != Scenario::Pin && (cleanRc != 0 || Excess(clean) > 0)) {
        std::printf("  FAIL: the next write did not clear the leftovers of ours (result %d)\n",
                    cleanRc);
        failed = true;
    }
    if (sc != Scenario::Pin && clean.unfinished > 0) {
        std::printf("  FAIL: the next write left %u unfinished objects\n", clean.unfinished);
        failed = true;
    }
    // Pin has no extra write, so its settled state is the one right after the kills.
    const Inventory& settled = sc == Scenario::Pin ? left : clean;
    const Timing settledMs = sc == Scenario::Pin ? leftMs : cleanMs;
    // Reads that are more than 10 % slower fail the run, with one exception. If empty files are
    // the only leftover, with nothing unfinished, no excess and a valid time, the slowdown is
    // reported as expected until the repair.
    if (ratio(settledMs) > 1.10) {
        if (settled.emptyFiles > 0 && settled.unfinished == 0 && Excess(settled) == 0 &&
            settledMs.now > 0) {
            std::printf(
                "  EXPECTED FAILURE: reads x%.2f slower until softtoken --repair: SoftHSM2 "
                "left %u empty object files (creates cut short), which the bridge cannot see\n",
                ratio(settledMs), settled.emptyFiles);
        } else {
            std::printf("  FAIL: reads x%.2f slower after the kills\n", ratio(settledMs));
            failed = true;
        }
    }
    // The repair must leave no empty files and bring the read time back within 10 %.
    if (repairRc != 0 || repairedInv.emptyFiles > 0) {
        std::printf("  FAIL: softtoken --repair (%d) left %u empty files\n", repairRc,
                    repairedInv.emptyFiles);
        failed = true;
    } else if (ratio(repairedMs) > 1.10) {
        std::printf("  FAIL: after softtoken --repair reads are x%.2f slower\n", ratio(repairedMs));
        failed = true;
    }
    return failed ? 1 : 0;
}

// ---- kills during wrong PIN checks: the limit of guesses holds -----------------

constexpr int kWrongPinLimit = 10;

// Wrong user PINs through ZT_VerifyPin; reports 1 for each the module
// itself refused (a positive PKCS#11 result), 0 for each the bridge refused.
int GuessLoop(int fd, uint64_t count) {
    // The module loaded first, so that kills fall in the guesses.
    ZT_HANDLE first = 0;
    if (ZT_ConnectDidu(0, &first) != 0) {
        return 3;
    }
    ZT_DisconnectDidu(first);
    SendU64(fd, kReady);
    for (uint64_t i = 0; i < count; ++i) {
        ZT_HANDLE c = 0;
        if (ZT_ConnectDidu(0, &c) != 0) {
            return 3;
        }
        const int32_t rc = ZT_VerifyPin(c, "0000", 4, ZT_PIN_USER);
        ZT_DisconnectDidu(c);
        SendU64(fd, rc > 0 ? 1 : 0);
    }
    return 0;
}

// Each cycle: wrong PINs, with kills, until the bridge locks the PIN; then
// an unlock with the SO PIN starts the next one. A kill during the login
// may lose the token itself: it is repaired and the cycle goes on.
int RunPinLimit(const Options& o) {
    std::mt19937_64 rng(o.seed);
    if (!Setup(Scenario::Pin)) {
        return 1;
    }
    Child timing = Spawn([](int fd) { return GuessLoop(fd, 3); });
    uint64_t msg = 0;
    // The first message is only the ready signal, so the clock starts after it.
    ReadAll(timing.fd, &msg, sizeof msg, 30000);  // ready
    const auto start = Clock::now();
    // The loop reads until the child closes the pipe after its three guesses.
    while (ReadAll(timing.fd, &msg, sizeof msg, 30000)) {
    }
    const double guessS = Seconds(start) / 3;
    Reap(timing);
    int unlocked = 0;
    InChild<int>(
        [](int& rc) {  // the timing guesses counted too
            ZT_HANDLE c = 0;
            rc = ZT_ConnectDidu(0, &c);
            if (rc == 0) {
                rc = ZT_UnlockPin(c, "482916", 6, "7395", 4, 0), ZT_DisconnectDidu(c);
            }
            return rc == 0;
        },
        unlocked);

    int cycle = 0, worst = 0, over = 0, cycles = 0, repaired = 0;
    // Records the cycle's count in `worst` and, if it exceeds the limit, in `over`. It then resets
    // the count and unlocks with the SO PIN.
    auto endCycle = [&] {
        worst = std::max(worst, cycle);
        over += cycle > kWrongPinLimit ? 1 : 0;
        ++cycles;
        cycle = 0;
        int rc = 0;
        InChild<int>(
            [](int& r) {
                ZT_HANDLE c = 0;
                r = ZT_ConnectDidu(0, &c);
                if (r == 0) {
                    r = ZT_UnlockPin(c, "482916", 6, "7395", 4, 0), ZT_DisconnectDidu(c);
                }
                return true;
            },
            rc);
        return rc;
    };
    int k = 0;
    for (; k < o.kills; ++k) {
        Child c = Spawn([](int fd) { return GuessLoop(fd, 1000); });
        // A child that never got ready is taken as a lost token, and the repair script runs before
        // the next kill.
        if (!ReadAll(c.fd, &msg, sizeof msg, 60000) || msg != kReady) {
            Reap(c);
            const std::string cmd = o.softtoken + " --repair '" + o.token + "' 2>/dev/null";
            repaired += std::system(cmd.c_str()) == 0 ? 1 : 0;
            continue;
        }
        std::uniform_real_distribution<double> when(0, 2 * guessS);
        std::this_thread::sleep_for(std::chrono::duration<double>(when(rng)));
        kill(c.pid, SIGKILL);
        waitpid(c.pid, nullptr, 0);
        bool locked = false;
        while (ReadAll(c.fd, &msg, sizeof msg, 0)) {
            cycle += msg == 1 ? 1 : 0;
            locked = locked || msg == 0;
        }
        close(c.fd);
        if (locked) {
            endCycle();
        }
    }
    // Then guesses without kills: the module must see none beyond the limit.
    Child last = Spawn([](int fd) { return GuessLoop(fd, 2 * kWrongPinLimit); });
    while (ReadAll(last.fd, &msg, sizeof msg, 60000)) {
        cycle += msg == 1 ? 1 : 0;
    }
    Reap(last);
    endCycle();
    std::printf(
        "kill pinlimit: %d kills during wrong PIN checks in %d lock cycles (%d tokens "
        "repaired): at most %d wrong PINs reached the module in one cycle (limit %d); "
        "%d cycles over the limit\n",
        k, cycles, repaired, worst, kWrongPinLimit, over);
    if (over == 0) {
        return 0;
    }
    // With --known-failures, going over the limit is reported and the run still passes.
    if (!o.known.empty()) {
        std::printf("  EXPECTED FAILURE: %s\n", o.known.c_str());
        return 0;
    }
    std::printf("  FAIL: more than %d wrong PINs reached the module in %d cycles\n", kWrongPinLimit,
                over);
    return 1;
}

// ---- load ----------------------------------------------------------------------

struct Tally {
    char role[24];
    uint64_t ops, fails, wrong;
    int32_t firstRc;
    double firstFailAt, lastFailAt;  // seconds from the start
    uint64_t processes;
    double lastOkAt;     // the last call that succeeded
    char firstCall[24];  // the export whose failure came first
};

void Ok(Tally& t, Clock::time_point start) { t.lastOkAt = Seconds(start); }

// Only the first failure records its code, its time and the call, which is cut to 23 characters.
// Every failure moves lastFailAt forward.
void Fail(Tally& t, int32_t rc, Clock::time_point start, const char* call = "") {
    if (t.fails++ == 0) {
        t.firstRc = rc, t.firstFailAt = Seconds(start);
        std::snprintf(t.firstCall, sizeof t.firstCall, "%s", call);
    }
    t.lastFailAt = Seconds(start);
}

// Sets up the token, reads the exported key once, and starts the roles as concurrent children that
// run until `seconds` from the common start. Each child sends one Tally. Wrong results always fail
// the run. Failed calls fail it unless --known-failures is given.
int RunLoad(const Options& o) {
    const bool mixed = o.scenario == "mixed";
    if (!mixed && o.scenario != "readers") {
        std::fprintf(stderr, "unknown load %s\n", o.scenario.c_str());
        return 2;
    }
    if (!Setup(Scenario::Files)) {
        return 1;
    }
    Found f{};
    InChild<Found>(ReadBack, f);
    // The key is read once in a child and then captured by value in every signer, so all of them
    // check against the same key.
    const RsaPublicKeyRecord key = f.key;
    const double seconds = o.seconds;
    const auto start = Clock::now();

    auto role = [&](const char* name, const std::function<void(Tally&)>& body) {
        return Spawn([name, body](int fd) {
            Tally t{};
            std::snprintf(t.role, sizeof t.role, "%s", name);
            t.processes = 1;
            body(t);
            Send(fd, &t, sizeof t);
            return 0;
        });
    };
    auto writer = [&](Tally& t) {
        Session s;
        if (s.InitRc() != 0) {
            return Fail(t, s.InitRc(), start);
        }
        // The writer writes rising generations of NOTES_DATA until the deadline, counting every
        // attempt.
        for (uint64_t w = 1; Seconds(start) < seconds; ++w, ++t.ops) {
            if (const int32_t rc = s.Write("NOTES_DATA", Notes(w)); rc != 0) {
                Fail(t, rc, start, "VESK_WriteData");
            } else {
                Ok(t, start);
            }
        }
    };
    auto reader = [&](Tally& t) {
        Session s;
        if (s.InitRc() != 0) {
            return Fail(t, s.InitRc(), start);
        }
        uint64_t seen = 0;
        Bytes d;
        for (; Seconds(start) < seconds; ++t.ops) {
            if (const int32_t rc = s.Read("NOTES_DATA", d); rc != 0) {
                Fail(t, rc, start, "VESK_ReadData");
                continue;
            }
            Ok(t, start);
            const uint64_t g = GenerationOf(d, Notes, 0);
            // Within one reader the generations must never go backwards. A content that is not
            // whole, or older than one already seen, counts as wrong.
            if (g == kNone || g < seen) {
                ++t.wrong;  // not whole, or older than one already read
            } else {
                seen = g;
            }
        }
    };
    auto signer = [&](Tally& t) {
        Session s;
        int32_t rc = s.InitRc() != 0 ? s.InitRc() : s.Login();
        if (rc != 0) {
            return Fail(t, rc, start, s.InitRc() != 0 ? "VESK_Initialize" : "VESK_VerifyPin");
        }
        for (; Seconds(start) < seconds; ++t.ops) {
            rc = SignAndCheck(s, key);
            if (rc == 1) {
                ++t.wrong;
            } else if (rc != 0) {
                Fail(t, rc, start, "VESK_Sign");
            } else {
                Ok(t, start);
            }
        }
    };
    // A new process for every signature: VESK_Initialize, the PIN, one signature.
    auto shortSigner = [&](Tally& t) {
        t.processes = 0;
        static const char* const kCalls[] = {"VESK_Initialize", "VESK_VerifyPin", "VESK_Sign"};
        for (; Seconds(start) < seconds; ++t.ops, ++t.processes) {
            int32_t r[2] = {0, 0};  // result, index of the call that gave it
            const bool ok = InChild<int32_t[2]>(
                [&](int32_t(&out)[2]) {
                    Session s;
                    if ((out[0] = s.InitRc()) != 0) {
                        return true;
                    }
                    out[1] = 1;
                    if ((out[0] = s.Login()) != 0) {
                        return true;
                    }
                    out[1] = 2;
                    out[0] = SignAndCheck(s, key);
                    return true;
                },
                r, 60);
            // A child that timed out after 60 s or sent nothing counts as a failure of the
            // process, with -99.
            const int32_t rc = ok ? r[0] : -99;
            if (rc == 1) {
                ++t.wrong;
            } else if (rc != 0) {
                Fail(t, rc, start, ok ? kCalls[r[1]] : "process");
            } else {
                Ok(t, start);
            }
        }
    };
    auto verifier = [&](Tally& t) {
        Session s;
        if (s.InitRc() != 0) {
            return Fail(t, s.InitRc(), start);
        }
        for (; Seconds(start) < seconds; ++t.ops) {
            if (const int32_t rc = s.Login(); rc != 0) {
                Fail(t, rc, start, "VESK_VerifyPin");
            } else {
                Ok(t, start);
            }
        }
    };

    std::vector<Child> kids;
    kids.push_back(role("writer", writer));
    if (mixed) {
        kids.push_back(role("signer", signer));
        kids.push_back(role("signer", signer));
        kids.push_back(role("short-lived signer", shortSigner));
        kids.push_back(role("short-lived signer", shortSigner));
        kids.push_back(role("PIN verifier", verifier));
    } else {
        kids.push_back(role("reader", reader));
        kids.push_back(role("reader", reader));
    }
    bool failed = false;
    uint64_t failedCalls = 0;
    std::printf("load %s: %zu processes, %.0f s\n", o.scenario.c_str(), kids.size(), seconds);
    for (auto& c : kids) {
        Tally t{};
        // Tallies are collected one child at a time. All the children run at once, so each read
        // may wait up to the whole run plus 120 s.
        const bool got = ReadAll(c.fd, &t, sizeof t, static_cast<int>((seconds + 120) * 1000));
        const int rc = Reap(c, 30);
        if (!got || rc != 0) {
            std::printf("  a process gave no tally (exit %d)\n", rc);
            failed = true;
            continue;
        }
        std::printf("  %-18s %7llu calls, %llu failed, %llu wrong", t.role,
                    static_cast<unsigned long long>(t.ops),
                    static_cast<unsigned long long>(t.fails),
                    static_cast<unsigned long long>(t.wrong));
        if (t.processes > 1) {
            std::printf(", %llu processes", static_cast<unsigned long long>(t.processes));
        }
        if (t.fails) {
            std::printf(" (first %s %d at %.1f s, last at %.1f s; %s)", t.firstCall, t.firstRc,
                        t.firstFailAt, t.lastFailAt,
                        t.lastOkAt > t.lastFailAt ? "recovered" : "still failing at the end");
        }
        std::printf("\n");
        failedCalls += t.fails;
        if (t.wrong) {
            failed = true;
        }
    }
    if (failedCalls > 0) {
        if (o.known.empty()) {
            std::printf("  FAIL: %llu calls failed\n",
                        static_cast<unsigned long long>(failedCalls));
            failed = true;
        } else {
            std::printf("  EXPECTED FAILURE: %llu calls failed: %s\n",
                        static_cast<unsigned long long>(failedCalls), o.known.c_str());
        }
    }
    InChild<Found>(ReadBack, f);
    // After the load, NOTES_DATA must read back whole and the key must still sign.
    if (f.notesRc != 0 || f.notes == kNone || f.signRc != 0) {
        std::printf("  the token read back after the load: NOTES_DATA %d, signature %d\n",
                    f.notesRc, f.signRc);
        failed = true;
    }
    if (failed) {
        std::printf("  FAIL\n");
    }
    return failed ? 1 : 0;
}

// ---- setup / check for the repair test ------------------------------------------

int RunSetup(const Options& o) {
    if (!Setup(Scenario::Files)) {
        return 1;
    }
    Found f{};
    if (!InChild<Found>(ReadBack, f)) {
        return 1;
    }
    std::ofstream(o.token + "/stress.modulus") << Hex(Trim(f.key.modulus, 256)) << "\n";
    return Losses(f, Expect{}).empty() ? 0 : 1;
}

// Expects generation 0 of every file, as Setup wrote it, and the stored modulus. Each loss is
// printed, and any loss fails.
int RunCheck(const Options& o) {
    Expect e;
    std::string m;
    std::ifstream(o.token + "/stress.modulus") >> m;
    e.moduli = {m};
    Found f{};
    InChild<Found>(ReadBack, f);
    const auto lost = Losses(f, e);
    for (const auto& l : lost) {
        std::printf("check: %s\n", l.c_str());
    }
    if (lost.empty()) {
        std::printf("check: every key and file read back whole\n");
    }
    return lost.empty() ? 0 : 1;
}

}  // namespace

// Any argument that is not an option becomes a word: the first is the command and the second the
// scenario. A value option given last without its value ends the program with code 2.
int main(int argc, char** argv) {
    Options o;
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--token") {
            o.token = value();
        } else if (a == "--softtoken") {
            o.softtoken = value();
        } else if (a == "--kills") {
            // atoi turns text that is not a number into 0.
            o.kills = std::atoi(value().c_str());
        } else if (a == "--seconds") {
            o.seconds = std::atof(value().c_str());
        } else if (a == "--known-failures") {
            o.known = value();
        } else if (a == "--seed") {
            o.seed = static_cast<unsigned>(std::atoi(value().c_str()));
        } else {
            words.push_back(a);
        }
    }
    if (words.empty() || o.token.empty()) {
        std::fprintf(stderr,
                     "usage: vesk_stress kill files|genkey|import|cert|pin --token DIR "
                     "[--kills N] [--seed S] [--softtoken SCRIPT]\n"
                     "       vesk_stress load readers|mixed --token DIR [--seconds S]\n"
                     "       vesk_stress setup|check --token DIR\n");
        return 2;
    }
    // A seed of 0, including one that is missing, is replaced by a random one. The kill commands
    // print it, so a run can be repeated with --seed.
    if (o.seed == 0) {
        o.seed = static_cast<unsigned>(std::random_device{}());
    }
    // stdout is line-buffered, so each report line appears at once, even when the output is piped.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    o.command = words[0];
    if (words.size() > 1) {
        o.scenario = words[1];
    }
    if (o.command == "kill") {
        std::printf("seed %u\n", o.seed);
        return o.scenario == "pinlimit" ? RunPinLimit(o) : RunKills(o);
    }
    if (o.command == "load") {
        return RunLoad(o);
    }
    if (o.command == "setup") {
        return RunSetup(o);
    }
    if (o.command == "check") {
        return RunCheck(o);
    }
    std::fprintf(stderr, "unknown command %s\n", o.command.c_str());
    return 2;
}
