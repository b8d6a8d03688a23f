// VESK_Sign of one raw 1024-bit block on one SoftHSM2 token, reached two
// ways in the same run: directly (the SoftHSM2 module in the process) and
// through p11-kit's RPC (p11-kit-client.so in the process, `p11-kit server`
// on a unix socket serving the same token; scripts/tokens/p11kit-remote).
//
// The token library loads its module once per process, so each measurement
// runs in a child process forked for it, which reports its own timing:
//  - *Sign: one process signs kBatch times after a first, untimed signature;
//    the time per signature is what a long-running host sees;
//  - *FirstSign: VESK_Initialize, VESK_VerifyPin and the first VESK_Sign of
//    a new process (module load, the RPC connection, the login), what one
//    `vesk-tool sign` pays.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "vesk.h"
#include "ztkey_lib.h"

namespace {

const unsigned char kBlock[128] = {0x00, 0x42, 0x17, 0x99};
constexpr int kBatch = 25;

enum class Route { kLocal, kRemote };

struct Served {
    std::string dir;
    std::string softhsmConf;
    std::string module;
    std::string address;
    bool up = false;

    Served() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vesk-remote-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            return;
        }
        dir = pattern;
        softhsmConf = dir + "/token/softhsm2.conf";
        const std::string command = std::string(REMOTE_SCRIPT) + " up '" + dir + "' 2>/dev/null";
        FILE* lines = popen(command.c_str(), "r");
        if (lines == nullptr) {
            return;
        }
        char line[1024];
        while (std::fgets(line, sizeof line, lines) != nullptr) {
            std::string text(line);
            text.erase(text.find_last_not_of("\n") + 1);
            Take(text, "export ZTKEY_PKCS11_MODULE=", &module);
            Take(text, "export P11_KIT_SERVER_ADDRESS=", &address);
        }
        up = pclose(lines) == 0 && !module.empty() && !address.empty();
    }
    ~Served() {
        if (!dir.empty()) {
            const std::string command = std::string(REMOTE_SCRIPT) + " down '" + dir + "'";
            if (std::system(command.c_str()) != 0) {
                std::fprintf(stderr, "bench_remote_sign: could not stop the server in %s\n",
                             dir.c_str());
            }
            std::filesystem::remove_all(dir);
        }
    }
    static void Take(const std::string& text, const std::string& prefix, std::string* into) {
        if (text.rfind(prefix, 0) == 0) {
            *into = text.substr(prefix.size());
        }
    }
    // Called in a child only, before its first token call.
    void Choose(Route route) const {
        setenv("SOFTHSM2_CONF", softhsmConf.c_str(), 1);
        if (route == Route::kRemote) {
            setenv("ZTKEY_PKCS11_MODULE", module.c_str(), 1);
            setenv("P11_KIT_SERVER_ADDRESS", address.c_str(), 1);
        } else {
            unsetenv("ZTKEY_PKCS11_MODULE");
            unsetenv("P11_KIT_SERVER_ADDRESS");
        }
    }
};

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// Runs `work` in a child process; its result (seconds, or < 0 for a
// failure) comes back through a pipe.
template <typename Work>
double InChild(const Work& work) {
    int ends[2];
    if (pipe(ends) != 0) {
        return -1;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        const double result = work();
        const ssize_t written = write(ends[1], &result, sizeof result);
        _exit(written == sizeof result ? 0 : 1);
    }
    close(ends[1]);
    double result = -1;
    if (child < 0 || read(ends[0], &result, sizeof result) != sizeof result) {
        result = -1;
    }
    close(ends[0]);
    if (child > 0) {
        int status = 0;
        waitpid(child, &status, 0);
    }
    return result;
}

bool Sign(VESK_HANDLE h) {
    unsigned char out[256];
    uint32_t n = sizeof out;
    return VESK_Sign(h, "k.sig", 0, kBlock, 128, out, &n) == 0 && n == 128;
}

Served& TheToken() {
    static Served served;
    static const bool keyMade =
        served.up &&
        InChild([] {
            served.Choose(Route::kLocal);
            ZT_HANDLE c = 0, h = 0;
            return ZT_ConnectDidu(0, &c) == 0 && ZT_VerifyPin(c, "7395", 4, ZT_PIN_USER) == 0 &&
                           ZT_CreateContainer(c, "k", &h, ZT_CONTAINER_CREATE) == 0 &&
                           ZT_GenRSAKey(h, ZT_KEY_SIGNATURE) == 0 && ZT_DisconnectDidu(c) == 0
                       ? 0.0
                       : -1.0;
        }) == 0.0;
    if (!keyMade) {
        served.up = false;
    }
    return served;
}

void SignRoute(benchmark::State& state, Route route) {
    const Served& token = TheToken();
    if (!token.up) {
        state.SkipWithError("no served token (p11-kit, p11-kit-modules, softhsm2 installed?)");
        return;
    }
    for (auto _ : state) {
        const double seconds = InChild([&] {
            token.Choose(route);
            VESK_HANDLE h = nullptr;
            if (VESK_Initialize(&h) != 0 || VESK_VerifyPin(h, 0, "7395", 4) != 0 || !Sign(h)) {
                return -1.0;
            }
            const auto start = Clock::now();
            for (int i = 0; i < kBatch; ++i) {
                if (!Sign(h)) {
                    return -1.0;
                }
            }
            const double elapsed = Seconds(start);
            VESK_Finalize(h);
            return elapsed / kBatch;
        });
        if (seconds < 0) {
            state.SkipWithError("sign failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
}

void FirstSignRoute(benchmark::State& state, Route route) {
    const Served& token = TheToken();
    if (!token.up) {
        state.SkipWithError("no served token (p11-kit, p11-kit-modules, softhsm2 installed?)");
        return;
    }
    for (auto _ : state) {
        const double seconds = InChild([&] {
            token.Choose(route);
            const auto start = Clock::now();
            VESK_HANDLE h = nullptr;
            if (VESK_Initialize(&h) != 0 || VESK_VerifyPin(h, 0, "7395", 4) != 0 || !Sign(h)) {
                return -1.0;
            }
            const double elapsed = Seconds(start);
            VESK_Finalize(h);
            return elapsed;
        });
        if (seconds < 0) {
            state.SkipWithError("sign failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
}

void LocalSign(benchmark::State& state) { SignRoute(state, Route::kLocal); }
void RemoteSign(benchmark::State& state) { SignRoute(state, Route::kRemote); }
void LocalFirstSign(benchmark::State& state) { FirstSignRoute(state, Route::kLocal); }
void RemoteFirstSign(benchmark::State& state) { FirstSignRoute(state, Route::kRemote); }

// Each iteration is a process: a fixed count keeps the run short.
BENCHMARK(LocalSign)->UseManualTime()->Iterations(40)->Unit(benchmark::kMicrosecond);
BENCHMARK(RemoteSign)->UseManualTime()->Iterations(40)->Unit(benchmark::kMicrosecond);
BENCHMARK(LocalFirstSign)->UseManualTime()->Iterations(40)->Unit(benchmark::kMicrosecond);
BENCHMARK(RemoteFirstSign)->UseManualTime()->Iterations(40)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
