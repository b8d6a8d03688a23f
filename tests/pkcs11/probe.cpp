// A second process for the tests: one call through the libraries, its
// result as the exit status.
//   probe state             ZT_GetDevState, prints the state
//   probe stuck FLAG        ZT_GetDevState, then again after creating the
//                           file FLAG; prints both states
//   probe stuckpin FLAG     ZT_ConnectDidu, then the file FLAG is created
//                           and ZT_VerifyPin of 7395 runs on that connection,
//                           then ZT_GenRandom; prints both results
//   probe stucklogin FLAG   ZT_VerifyPin of 7395 on a connection that then
//                           ends, the file FLAG is created, ZT_GetDevState,
//                           then a new connection and ZT_GenRSAKey (which
//                           needs the login); prints slot 0's state and
//                           both results
//   probe guess PIN N       N user PIN checks through ZT_VerifyPin; prints
//                           how many the module itself refused as wrong
//   probe verify PIN        VESK_VerifyPin
//   probe write NAME TEXT   VESK_WriteData
//   probe read NAME         VESK_ReadData, prints the content
//   probe sign PIN KEY      VESK_VerifyPin, then VESK_Sign of the block
//                           00 42 00 ... (128 bytes), prints it in hex
// With VESK_PROBE_PIN set, VESK_VerifyPin of that PIN comes first (for
// tokens whose objects are private).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <unistd.h>

#include "vesk.h"
#include "ztkey_lib.h"

namespace {

int Run(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "state") {
        char state[8] = {};
        uint32_t n = 8;
        const int32_t rc = ZT_GetDevState(state, &n);
        std::printf("%.8s\n", state);
        return rc == 0 ? 0 : 1;
    }
    if (what == "stuck" && argc == 3) {
        char before[8] = {}, after[8] = {};
        uint32_t n = 8, m = 8;
        const int32_t rc = ZT_GetDevState(before, &n);
        std::fclose(std::fopen(argv[2], "w"));
        const int32_t rc2 = ZT_GetDevState(after, &m);
        std::printf("%.8s %.8s\n", before, after);
        return rc == 0 && rc2 == 0 ? 0 : 1;
    }
    if (what == "stuckpin" && argc == 3) {
        ZT_HANDLE c = 0;
        if (ZT_ConnectDidu(0, &c) != 0) {
            return 1;
        }
        std::fclose(std::fopen(argv[2], "w"));
        const int32_t verified = ZT_VerifyPin(c, "7395", 4, ZT_PIN_USER);
        unsigned char random[8];
        const int32_t used = ZT_GenRandom(c, random, sizeof random);
        std::printf("%d %d\n", verified, used);
        ZT_DisconnectDidu(c);
        return 0;
    }
    if (what == "stucklogin" && argc == 3) {
        ZT_HANDLE c = 0, k = 0;
        if (ZT_ConnectDidu(0, &c) != 0 || ZT_VerifyPin(c, "7395", 4, ZT_PIN_USER) != 0 ||
            ZT_DisconnectDidu(c) != 0) {
            return 1;
        }
        std::fclose(std::fopen(argv[2], "w"));
        char state[8] = {};
        uint32_t n = 8;
        ZT_GetDevState(state, &n);
        const int32_t connected = ZT_ConnectDidu(0, &c);
        // A name of this process's own: the token may hold an earlier run's.
        const std::string name = "relogin" + std::to_string(getpid());
        int32_t generated = -100;
        if (connected == 0 && ZT_CreateContainer(c, name.c_str(), &k, ZT_CONTAINER_CREATE) == 0) {
            generated = ZT_GenRSAKey(k, ZT_KEY_SIGNATURE);
        }
        std::printf("%c %d %d\n", state[0], connected, generated);
        ZT_DisconnectDidu(c);
        return 0;
    }
    if (what == "guess" && argc == 4) {
        int reached = 0;
        for (int i = std::atoi(argv[3]); i > 0; --i) {
            ZT_HANDLE c = 0;
            // SoftHSM2 rewrites its token file in place on every login: a
            // process starting meanwhile may not see the token for a moment.
            int32_t rc = ZT_ConnectDidu(0, &c);
            for (int retry = 0; rc != 0 && retry < 50; ++retry) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                rc = ZT_ConnectDidu(0, &c);
            }
            if (rc != 0) {
                std::fprintf(stderr, "probe: ZT_ConnectDidu -> %d\n", rc);
                return 1;
            }
            // CKR_PIN_INCORRECT: the module itself checked the PIN and
            // refused it; the bridge's own refusals are negative.
            reached += ZT_VerifyPin(c, argv[2], static_cast<uint32_t>(std::strlen(argv[2])),
                                    ZT_PIN_USER) == 0xA0;
            ZT_DisconnectDidu(c);
        }
        std::printf("%d\n", reached);
        return 0;
    }
    VESK_HANDLE h = nullptr;
    if (VESK_Initialize(&h) != 0) {
        return 2;
    }
    int32_t rc = 1;
    if (const char* pin = std::getenv("VESK_PROBE_PIN");
        pin != nullptr && VESK_VerifyPin(h, 0, pin, static_cast<uint32_t>(std::strlen(pin))) != 0) {
        VESK_Finalize(h);
        return 3;
    }
    if (what == "verify" && argc == 3) {
        rc = VESK_VerifyPin(h, 0, argv[2], static_cast<uint32_t>(std::strlen(argv[2])));
    } else if (what == "write" && argc == 4) {
        rc = VESK_WriteData(h, argv[2], reinterpret_cast<const unsigned char*>(argv[3]),
                            static_cast<uint32_t>(std::strlen(argv[3])));
    } else if (what == "read" && argc == 3) {
        unsigned char buf[2048];
        uint32_t n = sizeof buf;
        rc = VESK_ReadData(h, argv[2], buf, &n);
        if (rc == 0) {
            std::fwrite(buf, 1, n, stdout);
        }
    } else if (what == "sign" && argc == 4) {
        unsigned char block[128] = {0x00, 0x42};
        unsigned char out[256];
        uint32_t n = sizeof out;
        rc = VESK_VerifyPin(h, 0, argv[2], static_cast<uint32_t>(std::strlen(argv[2])));
        if (rc == 0) {
            rc = VESK_Sign(h, argv[3], 0, block, 128, out, &n);
        }
        for (uint32_t i = 0; rc == 0 && i < n; ++i) {
            std::printf("%02x", out[i]);
        }
    }
    VESK_Finalize(h);
    return rc == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) { return Run(argc, argv); }
