// The software route of VESK_Verify (record to DER, then SoftRsaVerify),
// and SoftRsaVerify alone, against OpenSSL's raw RSA public operation on
// the same key and input, at 1024, 1536 and 2048 bits with e = 65537.
// Prints ops/s for each and, at the end, the throughput ratio per size.
#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bignum/soft_rsa.h"
#include "vesk.h"

namespace {

struct Fixture {
    EVP_PKEY* key = nullptr;
    EVP_PKEY_CTX* recover = nullptr;
    std::vector<unsigned char> der;
    RsaPublicKeyRecord record{};
    std::vector<unsigned char> input;       // the modulus's byte count, for OpenSSL
    std::vector<unsigned char> classInput;  // the size class's byte count, for ours
};

void Require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "bench setup failed: %s\n", what);
        std::exit(1);
    }
}

// Right-aligned big-endian, as the record's fields hold numbers.
void PutField(unsigned char* field, size_t fieldLength, const BIGNUM* value) {
    // BN_bn2binpad left-pads with zeros to exactly fieldLength bytes and returns -1 when the value
    // needs more bytes than the field has, which stops setup.
    Require(BN_bn2binpad(value, field, static_cast<int>(fieldLength)) >= 0, "record field");
}

// One key and one input below its modulus per size, made once.
const Fixture& FixtureFor(unsigned bits) {
    // Cached by bit size, so the three benchmarks of one size share one key and one input, and
    // each key is generated once per process.
    static std::map<unsigned, Fixture> made;
    auto found = made.find(bits);
    if (found != made.end()) {
        return found->second;
    }
    Fixture f;
    f.key = EVP_RSA_gen(bits);
    Require(f.key != nullptr, "key generation");
    // Two-call form: a null output pointer yields only the length, then the second call writes the
    // DER and advances p.
    int derLength = i2d_PublicKey(f.key, nullptr);
    Require(derLength > 0, "DER length");
    f.der.resize(static_cast<size_t>(derLength));
    unsigned char* p = f.der.data();
    i2d_PublicKey(f.key, &p);

    BIGNUM* n = nullptr;
    BIGNUM* e = nullptr;
    Require(EVP_PKEY_get_bn_param(f.key, OSSL_PKEY_PARAM_RSA_N, &n) == 1 &&
                EVP_PKEY_get_bn_param(f.key, OSSL_PKEY_PARAM_RSA_E, &e) == 1,
            "modulus and exponent");
    f.record.bits = bits;
    PutField(f.record.modulus, sizeof f.record.modulus, n);
    PutField(f.record.publicExponent, sizeof f.record.publicExponent, e);
    BIGNUM* x = BN_new();
    // BN_rand_range picks 0 <= x < n, so the raw public operation, which needs an input below the
    // modulus, accepts it.
    Require(x != nullptr && BN_rand_range(x, n) == 1, "input");
    // One byte per 8 bits: 128 bytes at 1024, 192 at 1536, 256 at 2048.
    f.input.resize(bits / 8);
    BN_bn2binpad(x, f.input.data(), static_cast<int>(f.input.size()));
    // A 1536-bit modulus is in the 2048-bit class: 256-byte inputs.
    f.classInput.resize(bits <= 1024 ? 128 : 256);
    // The same x, only padded wider: at 1536 bits both buffers hold one number, in 192 and 256
    // bytes.
    BN_bn2binpad(x, f.classInput.data(), static_cast<int>(f.classInput.size()));
    BN_free(x);
    BN_free(e);
    BN_free(n);

    // With RSA_NO_PADDING, verify_recover returns x^e mod n without removing any padding, the same
    // work SoftRsaVerify is measured on.
    f.recover = EVP_PKEY_CTX_new(f.key, nullptr);
    Require(f.recover != nullptr && EVP_PKEY_verify_recover_init(f.recover) == 1 &&
                EVP_PKEY_CTX_set_rsa_padding(f.recover, RSA_NO_PADDING) == 1,
            "recover context");
    // The fixture is moved into the map; std::map nodes never move, so the returned reference
    // stays valid as other sizes are added.
    return made.emplace(bits, std::move(f)).first->second;
}

void VeskVerify(benchmark::State& state) {
    const Fixture& f = FixtureFor(static_cast<unsigned>(state.range(0)));
    unsigned char out[128];
    for (auto _ : state) {
        // Reset before each call because it is passed by pointer for the call to update.
        uint32_t outLength = sizeof out;
        int32_t status = VESK_Verify(nullptr, nullptr, 0, &f.record, f.classInput.data(),
                                     static_cast<uint32_t>(f.classInput.size()), out, &outLength);
        benchmark::DoNotOptimize(status);
        // A failure marks the run as errored, so RatioReporter leaves its rate out of the ratios.
        if (status != VESK_OK) {
            state.SkipWithError("VESK_Verify failed");
        }
    }
    // kIsRate divides the iteration count by the elapsed time, giving operations per second.
    state.counters["ops/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void SoftRsa(benchmark::State& state) {
    const Fixture& f = FixtureFor(static_cast<unsigned>(state.range(0)));
    // Sized to the class input, 128 or 256 bytes, as the output of SoftRsaVerify.
    std::vector<unsigned char> out(f.classInput.size());
    const uint32_t count = static_cast<uint32_t>(out.size());
    for (auto _ : state) {
        int status = vesk::SoftRsaVerify(out.data(), &count, f.classInput.data(),
                                         static_cast<uint32_t>(f.classInput.size()), f.der.data(),
                                         static_cast<uint32_t>(f.der.size()));
        benchmark::DoNotOptimize(status);
        if (status != 0) {
            state.SkipWithError("SoftRsaVerify failed");
        }
    }
    state.counters["ops/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void OpenSslRaw(benchmark::State& state) {
    const Fixture& f = FixtureFor(static_cast<unsigned>(state.range(0)));
    // OpenSSL takes the modulus-sized input: 192 bytes at 1536 bits, where ours takes 256.
    std::vector<unsigned char> out(f.input.size());
    for (auto _ : state) {
        size_t outLength = out.size();
        int status = EVP_PKEY_verify_recover(f.recover, out.data(), &outLength, f.input.data(),
                                             f.input.size());
        benchmark::DoNotOptimize(status);
        if (status != 1) {
            state.SkipWithError("EVP_PKEY_verify_recover failed");
        }
    }
    state.counters["ops/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Interleaved, so each pair runs under the same load on a shared machine.
BENCHMARK(VeskVerify)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(SoftRsa)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(OpenSslRaw)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(VeskVerify)->Arg(1536)->Unit(benchmark::kMicrosecond);
BENCHMARK(SoftRsa)->Arg(1536)->Unit(benchmark::kMicrosecond);
BENCHMARK(OpenSslRaw)->Arg(1536)->Unit(benchmark::kMicrosecond);
BENCHMARK(VeskVerify)->Arg(2048)->Unit(benchmark::kMicrosecond);
BENCHMARK(SoftRsa)->Arg(2048)->Unit(benchmark::kMicrosecond);
BENCHMARK(OpenSslRaw)->Arg(2048)->Unit(benchmark::kMicrosecond);

// Console output as usual, plus the ops/s of each benchmark kept for the
// ratios: the median when repetitions were asked for, else the one run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // The base class prints first, so the console shows each result as it finishes and the
        // rates are kept only afterwards.
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            auto it = run.counters.find("ops/s");
            if (it == run.counters.end() || run.error_occurred) {
                continue;
            }
            // Only the median counts among aggregates; mean, stddev and the others are ignored.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Iteration || median) {
                // Keyed by run name, such as "SoftRsa/2048"; a later run with the same name
                // replaces the earlier value.
                rates_[run.run_name.str()] = it->second;
            }
        }
    }
    // The ratio is OpenSSL's rate over ours: 20000 ops/s against 5000 prints "1/4.00". A size with
    // no OpenSSL rate is skipped, and a rate of ours that is zero or below is skipped to avoid
    // dividing by it.
    void PrintRatios() const {
        for (const char* bits : {"1024", "1536", "2048"}) {
            auto ossl = rates_.find(std::string("OpenSslRaw/") + bits);
            if (ossl == rates_.end()) {
                continue;
            }
            for (const char* ours : {"VeskVerify", "SoftRsa"}) {
                auto soft = rates_.find(std::string(ours) + "/" + bits);
                if (soft == rates_.end() || soft->second <= 0) {
                    continue;
                }
                std::printf("%s bits: %s %.0f ops/s, OpenSSL %.0f ops/s, ratio 1/%.2f\n", bits,
                            ours, soft->second, ossl->second, ossl->second / soft->second);
            }
        }
    }

private:
    // Run name to its ops/s, filled by ReportRuns and read by PrintRatios.
    std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    // The reporter receives every run as it finishes, so the rates are all collected before the
    // ratios are printed.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Runs after all benchmarks, so the ratio lines come after all the console output.
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
