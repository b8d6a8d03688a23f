// The fake token with container "k" holding an exchange and a signature
// key, and the user PIN taken as verified, so that every key operation can
// succeed unless a test says otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fake_fixture.h"
#include "openssl_rsa.h"
#include "ztkey_lib.h"

namespace keystest {

using Bytes = std::vector<uint8_t>;

inline const char* const kContainer = "k";

// One OpenSSL key per size for the whole test process.
const testrsa::Key& SharedKey(int bits);

// Bytes 1, 2, 3, ... (mod 256) of the given length: recognisable, never
// all zero.
Bytes Pattern(size_t length);

class KeysTest : public FakeTokenTest {
protected:
    void SetUp() override;
};

// Every export that works on a token key, called with a key name and
// otherwise valid arguments.
struct KeyExport {
    const char* name;
    std::function<int32_t(VESK_HANDLE, const char* keyName)> call;
    int32_t connectFailure;  // the export's code for a failed connect
    const char* tokenCall;   // the token call it is named for
    int32_t refused;         // the export's code when that call fails
};
std::vector<KeyExport> KeyExports();

}  // namespace keystest
