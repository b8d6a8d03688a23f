// VESK_ReadData, VESK_GetPublicKey, VESK_SetPublicKeyCert and
// VESK_VerifyPin, each beside the least PKCS#11 work that does the same to
// the token on a session kept open, on a scratch SoftHSM2 token holding 2
// and then 200 containers; and VESK_ReadData against the number of
// unrelated objects on the token. Names pair up: Op/Vesk/N beside
// Op/Direct/N.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <p11-kit/pkcs11.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "vesk.h"
#include "ztkey_ext.h"
#include "ztkey_lib.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr char kPin[] = "7395";  // the user PIN a format sets
// The format's container: the index lists it, so certificates may go there.
constexpr char kKeyName[] = "0.sig";
const Bytes kKeyId{'0', ZT_KEY_SIGNATURE};
constexpr char kFileName[] = "NOTES_DATA";
// How the bridge marks data file 3 (NOTES_DATA) and its versions.
constexpr char kFileApplication[] = "ztkey file 3";
constexpr char kFillerApplication[] = "bench filler";

const Bytes& Notes() {
    static const Bytes notes(200, 0x5A);
    return notes;
}

struct Certificate {
    Bytes der, subject, issuer, serial;
};

template <typename T, typename F>
Bytes Encoded(T* value, F encode) {
    const int length = encode(value, nullptr);
    if (length <= 0) {
        return {};
    }
    Bytes out(static_cast<size_t>(length));
    unsigned char* p = out.data();
    encode(value, &p);
    return out;
}

// A self-signed certificate, so that the bridge finds the names it stores
// beside the bytes, as it would with a real one.
Certificate MakeCertificate() {
    Certificate c;
    EVP_PKEY* key = EVP_RSA_gen(1024);
    X509* x = X509_new();
    if (key == nullptr || x == nullptr) {
        EVP_PKEY_free(key);
        X509_free(x);
        return c;
    }
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 4242);
    X509_gmtime_adj(X509_getm_notBefore(x), 0);
    X509_gmtime_adj(X509_getm_notAfter(x), 86400);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("vesk bench"), -1, -1, 0);
    X509_set_issuer_name(x, name);
    if (X509_sign(x, key, EVP_sha256()) > 0) {
        c.der = Encoded(x, i2d_X509);
        c.subject = Encoded(X509_get_subject_name(x), i2d_X509_NAME);
        c.issuer = Encoded(X509_get_issuer_name(x), i2d_X509_NAME);
        c.serial = Encoded(X509_get_serialNumber(x), i2d_ASN1_INTEGER);
    }
    X509_free(x);
    EVP_PKEY_free(key);
    return c;
}

// The module the bridge loaded and initialised, for the direct references.
CK_FUNCTION_LIST* LoadedModule() {
    const char* path = std::getenv("ZTKEY_PKCS11_MODULE");
    void* lib =
        dlopen(path != nullptr ? path : "/usr/lib/softhsm/libsofthsm2.so", RTLD_NOW | RTLD_NOLOAD);
    auto getList =
        lib ? reinterpret_cast<CK_C_GetFunctionList>(dlsym(lib, "C_GetFunctionList")) : nullptr;
    CK_FUNCTION_LIST* fn = nullptr;
    if (getList == nullptr || getList(&fn) != CKR_OK) {
        return nullptr;
    }
    return fn;
}

CK_ATTRIBUTE Attr(CK_ATTRIBUTE_TYPE type, const void* value, size_t length) {
    return {type, const_cast<void*>(value), static_cast<CK_ULONG>(length)};
}

// One search; the first object it finds, or CK_INVALID_HANDLE.
CK_OBJECT_HANDLE FindOne(CK_FUNCTION_LIST* fn, CK_SESSION_HANDLE s, CK_ATTRIBUTE* match,
                         CK_ULONG count) {
    CK_OBJECT_HANDLE found = CK_INVALID_HANDLE;
    CK_ULONG n = 0;
    if (fn->C_FindObjectsInit(s, match, count) != CKR_OK) {
        return CK_INVALID_HANDLE;
    }
    if (fn->C_FindObjects(s, &found, 1, &n) != CKR_OK || n == 0) {
        found = CK_INVALID_HANDLE;
    }
    fn->C_FindObjectsFinal(s);
    return found;
}

CK_OBJECT_HANDLE FindFile(CK_FUNCTION_LIST* fn, CK_SESSION_HANDLE s) {
    CK_OBJECT_CLASS cls = CKO_DATA;
    CK_ATTRIBUTE match[] = {Attr(CKA_CLASS, &cls, sizeof cls),
                            Attr(CKA_APPLICATION, kFileApplication, strlen(kFileApplication))};
    return FindOne(fn, s, match, 2);
}

// A scratch token: formatted through the library (container "0" listed in
// the index, user PIN verified), a signature key and a certificate in "0",
// NOTES_DATA written; plus a session of our own on it for the direct
// references. Containers and filler objects are added and removed to
// bring it to the shape a benchmark asks for.
class Token {
public:
    Token() { broken_ = Build(); }
    ~Token() {
        if (session_ != CK_INVALID_HANDLE) {
            fn_->C_CloseSession(session_);
        }
        VESK_Finalize(handle_);
        std::filesystem::remove_all(dir_);
    }

    // The token with `containers` containers ("0" among them) and `fillers`
    // extra data objects; the reason when it cannot be made so.
    const char* Shape(int containers, int fillers) {
        if (!broken_.empty()) {
            return broken_.c_str();
        }
        while (containers_ < containers) {
            const std::string name = "c" + std::to_string(containers_);
            if (VESK_CreateContainer(handle_, name.c_str()) != 0 ||
                VESK_GenerateKeyPair(handle_, (name + ".sig").c_str()) != 0) {
                return "container not made";
            }
            ++containers_;
        }
        while (containers_ > containers) {
            if (!DeleteContainer("c" + std::to_string(containers_ - 1))) {
                return "container not deleted";
            }
            --containers_;
        }
        return ShapeFillers(fillers) ? nullptr : "filler objects not made or destroyed";
    }

    VESK_HANDLE handle() const { return handle_; }
    CK_FUNCTION_LIST* fn() const { return fn_; }
    CK_SESSION_HANDLE session() const { return session_; }
    const Certificate& certificate() const { return certificate_; }

private:
    std::string Build() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vesk-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            return "no scratch directory";
        }
        dir_ = pattern;
        const std::string command =
            std::string(SOFTTOKEN_SCRIPT) + " '" + dir_ + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) {
            return "scripts/softtoken failed";
        }
        setenv("SOFTHSM2_CONF", (dir_ + "/softhsm2.conf").c_str(), 1);
        certificate_ = MakeCertificate();
        if (certificate_.der.empty()) {
            return "no certificate made";
        }
        if (VESK_Format() != 0 || VESK_Initialize(&handle_) != 0 ||
            VESK_GenerateKeyPair(handle_, kKeyName) != 0 ||
            VESK_WriteData(handle_, kFileName, Notes().data(),
                           static_cast<uint32_t>(Notes().size())) != 0 ||
            VESK_SetPublicKeyCert(handle_, kKeyName, certificate_.der.data(),
                                  static_cast<uint32_t>(certificate_.der.size())) != 0) {
            return "token not set up through the library";
        }
        fn_ = LoadedModule();
        if (fn_ == nullptr) {
            return "module not loaded";
        }
        return OpenSession() ? "" : "no slot holds the token just written";
    }

    // A session on the slot whose token holds our file.
    bool OpenSession() {
        CK_SLOT_ID slots[8];
        CK_ULONG count = 8;
        if (fn_->C_GetSlotList(CK_TRUE, slots, &count) != CKR_OK) {
            return false;
        }
        for (CK_ULONG i = 0; i < count; ++i) {
            CK_SESSION_HANDLE s = CK_INVALID_HANDLE;
            if (fn_->C_OpenSession(slots[i], CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr,
                                   &s) != CKR_OK) {
                continue;
            }
            if (FindFile(fn_, s) != CK_INVALID_HANDLE) {
                session_ = s;
                return true;
            }
            fn_->C_CloseSession(s);
        }
        return false;
    }

    bool DeleteContainer(const std::string& name) {
        ZT_HANDLE c = 0;
        if (ZT_ConnectDidu(0, &c) != 0) {
            return false;
        }
        const bool deleted = ZTX_DeleteContainer(c, name.c_str()) == 0;
        ZT_DisconnectDidu(c);
        return deleted;
    }

    bool ShapeFillers(int wanted) {
        CK_OBJECT_CLASS cls = CKO_DATA;
        CK_BBOOL yes = CK_TRUE, no = CK_FALSE;
        const unsigned char value[32] = {1};
        while (static_cast<int>(fillers_.size()) < wanted) {
            const std::string label = "filler " + std::to_string(fillers_.size());
            CK_ATTRIBUTE object[] = {
                Attr(CKA_CLASS, &cls, sizeof cls),
                Attr(CKA_TOKEN, &yes, sizeof yes),
                Attr(CKA_PRIVATE, &no, sizeof no),
                Attr(CKA_APPLICATION, kFillerApplication, strlen(kFillerApplication)),
                Attr(CKA_LABEL, label.data(), label.size()),
                Attr(CKA_VALUE, value, sizeof value)};
            CK_OBJECT_HANDLE made = CK_INVALID_HANDLE;
            if (fn_->C_CreateObject(session_, object, 6, &made) != CKR_OK) {
                return false;
            }
            fillers_.push_back(made);
        }
        while (static_cast<int>(fillers_.size()) > wanted) {
            if (fn_->C_DestroyObject(session_, fillers_.back()) != CKR_OK) {
                return false;
            }
            fillers_.pop_back();
        }
        return true;
    }

    std::string dir_;
    std::string broken_;
    Certificate certificate_;
    VESK_HANDLE handle_ = nullptr;
    CK_FUNCTION_LIST* fn_ = nullptr;
    CK_SESSION_HANDLE session_ = CK_INVALID_HANDLE;
    int containers_ = 1;  // the format's "0"
    std::vector<CK_OBJECT_HANDLE> fillers_;
};

Token& TheToken() {
    static Token token;
    return token;
}

using Op = void (*)(benchmark::State&, Token&);

void VeskReadData(benchmark::State& state, Token& t) {
    unsigned char buffer[1024];
    for (auto _ : state) {
        uint32_t n = sizeof buffer;
        if (VESK_ReadData(t.handle(), kFileName, buffer, &n) != 0 || n != Notes().size()) {
            state.SkipWithError("VESK_ReadData failed");
            break;
        }
    }
}

// What a program that knows how the file is stored does: one search for
// the data object (the bridge keeps only one version once a write is
// done), then its value.
void DirectReadData(benchmark::State& state, Token& t) {
    unsigned char buffer[1024];
    for (auto _ : state) {
        const CK_OBJECT_HANDLE file = FindFile(t.fn(), t.session());
        CK_ATTRIBUTE value = Attr(CKA_VALUE, buffer, sizeof buffer);
        if (file == CK_INVALID_HANDLE ||
            t.fn()->C_GetAttributeValue(t.session(), file, &value, 1) != CKR_OK ||
            value.ulValueLen != Notes().size()) {
            state.SkipWithError("data object not read");
            break;
        }
    }
}

void VeskGetPublicKey(benchmark::State& state, Token& t) {
    RsaPublicKeyRecord record;
    for (auto _ : state) {
        if (VESK_GetPublicKey(t.handle(), kKeyName, 0, &record) != 0) {
            state.SkipWithError("VESK_GetPublicKey failed");
            break;
        }
    }
}

void DirectGetPublicKey(benchmark::State& state, Token& t) {
    CK_OBJECT_CLASS cls = CKO_PUBLIC_KEY;
    CK_ATTRIBUTE match[] = {Attr(CKA_CLASS, &cls, sizeof cls),
                            Attr(CKA_ID, kKeyId.data(), kKeyId.size())};
    unsigned char modulus[256], exponent[256];
    for (auto _ : state) {
        const CK_OBJECT_HANDLE key = FindOne(t.fn(), t.session(), match, 2);
        CK_ATTRIBUTE parts[] = {Attr(CKA_MODULUS, modulus, sizeof modulus),
                                Attr(CKA_PUBLIC_EXPONENT, exponent, sizeof exponent)};
        if (key == CK_INVALID_HANDLE ||
            t.fn()->C_GetAttributeValue(t.session(), key, parts, 2) != CKR_OK) {
            state.SkipWithError("public key not read");
            break;
        }
    }
}

void VeskSetPublicKeyCert(benchmark::State& state, Token& t) {
    const Bytes& der = t.certificate().der;
    for (auto _ : state) {
        if (VESK_SetPublicKeyCert(t.handle(), kKeyName, der.data(),
                                  static_cast<uint32_t>(der.size())) != 0) {
            state.SkipWithError("VESK_SetPublicKeyCert failed");
            break;
        }
    }
}

// The same object the bridge makes (its attributes and names), replaced
// the same way: find the old one, create the new, destroy the old. The
// library also reads the index and opens the container; a program that
// knows where the certificate goes does neither.
void DirectSetPublicKeyCert(benchmark::State& state, Token& t) {
    const Certificate& c = t.certificate();
    CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
    CK_CERTIFICATE_TYPE x509 = CKC_X_509;
    CK_BBOOL yes = CK_TRUE, no = CK_FALSE;
    CK_ATTRIBUTE match[] = {Attr(CKA_CLASS, &cls, sizeof cls),
                            Attr(CKA_ID, kKeyId.data(), kKeyId.size())};
    CK_ATTRIBUTE object[] = {Attr(CKA_CLASS, &cls, sizeof cls),
                             Attr(CKA_CERTIFICATE_TYPE, &x509, sizeof x509),
                             Attr(CKA_TOKEN, &yes, sizeof yes),
                             Attr(CKA_PRIVATE, &no, sizeof no),
                             Attr(CKA_LABEL, "0", 1),
                             Attr(CKA_ID, kKeyId.data(), kKeyId.size()),
                             Attr(CKA_VALUE, c.der.data(), c.der.size()),
                             Attr(CKA_SUBJECT, c.subject.data(), c.subject.size()),
                             Attr(CKA_ISSUER, c.issuer.data(), c.issuer.size()),
                             Attr(CKA_SERIAL_NUMBER, c.serial.data(), c.serial.size())};
    for (auto _ : state) {
        const CK_OBJECT_HANDLE old = FindOne(t.fn(), t.session(), match, 2);
        CK_OBJECT_HANDLE made = CK_INVALID_HANDLE;
        if (old == CK_INVALID_HANDLE ||
            t.fn()->C_CreateObject(t.session(), object, 10, &made) != CKR_OK ||
            t.fn()->C_DestroyObject(t.session(), old) != CKR_OK) {
            state.SkipWithError("certificate not replaced");
            break;
        }
    }
}

void VeskVerifyPin(benchmark::State& state, Token& t) {
    for (auto _ : state) {
        if (VESK_VerifyPin(t.handle(), 0, kPin, 4) != 0) {
            state.SkipWithError("VESK_VerifyPin failed");
            break;
        }
    }
}

// PKCS#11 cannot log in over a login: a verify of the right PIN is a
// logout and a login, as the bridge does too.
void DirectVerifyPin(benchmark::State& state, Token& t) {
    auto pin = reinterpret_cast<CK_UTF8CHAR*>(const_cast<char*>(kPin));
    for (auto _ : state) {
        const CK_RV out = t.fn()->C_Logout(t.session());
        if ((out != CKR_OK && out != CKR_USER_NOT_LOGGED_IN) ||
            t.fn()->C_Login(t.session(), CKU_USER, pin, 4) != CKR_OK) {
            state.SkipWithError("login failed");
            break;
        }
    }
}

void OnShape(benchmark::State& state, Op op, int containers, int fillers) {
    Token& t = TheToken();
    if (const char* why = t.Shape(containers, fillers)) {
        state.SkipWithError(why);
        return;
    }
    op(state, t);
}

void Add(const std::string& name, Op op, int containers, int fillers) {
    benchmark::RegisterBenchmark(
        name.c_str(), [=](benchmark::State& state) { OnShape(state, op, containers, fillers); })
        ->Unit(benchmark::kMicrosecond)
        // After the token is reshaped the module takes a while to settle
        // (its first searches are slower), whichever of the pair runs first.
        ->MinWarmUpTime(1.0);
}

struct Pair {
    const char* name;
    Op vesk;
    Op direct;
};

const Pair kPairs[] = {
    {"ReadData", VeskReadData, DirectReadData},
    {"GetPublicKey", VeskGetPublicKey, DirectGetPublicKey},
    {"SetPublicKeyCert", VeskSetPublicKeyCert, DirectSetPublicKeyCert},
    {"VerifyPin", VeskVerifyPin, DirectVerifyPin},
};

void AddPairs(int containers) {
    for (const Pair& p : kPairs) {
        const std::string size = "/" + std::to_string(containers);
        Add(std::string(p.name) + "/Vesk" + size, p.vesk, containers, 0);
        Add(std::string(p.name) + "/Direct" + size, p.direct, containers, 0);
    }
}

// In an order that reshapes the token least: 2 containers, the same with
// filler objects added, then 200 containers.
void Register() {
    AddPairs(2);
    for (int fillers : {1, 10, 100, 500}) {
        const std::string count = "/" + std::to_string(fillers);
        Add("ReadDataAmongObjects/Vesk" + count, VeskReadData, 2, fillers);
        Add("ReadDataAmongObjects/Direct" + count, DirectReadData, 2, fillers);
    }
    AddPairs(200);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    Register();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
