// The ZT_ functions of the fake token library.
#include <algorithm>
#include <cstring>

#include "fake_scope.h"
#include "fake_state.h"
#include "ztkey_lib.h"

using namespace ztfake;

namespace {

// The one result every refusal of the fake returns; a test that needs another value injects it
// through FailCall.
constexpr int32_t kFail = 1;

// Snapshots the bytes behind a pointer argument for the call log. A null pointer gives an empty
// copy whatever n says, so an empty logged entry may come from either a null pointer or a zero
// length.
Bytes Copy(const void* p, uint32_t n) {
    if (p == nullptr) {
        return {};
    }
    const auto* b = static_cast<const uint8_t*>(p);
    return Bytes(b, b + n);
}

// Reads a length cell for the log; -1 marks a null cell so that it stays distinct from a cell that
// held 0.
int64_t CellValue(const uint32_t* cell) { return cell == nullptr ? -1 : *cell; }

// Copies `bytes` out through a buffer and length cell; refused (with the
// size needed in the cell) when the buffer is too small, unless the state
// says to overstate: then what fits is copied and the whole size reported.
int32_t GiveOut(const State& s, const Bytes& bytes, unsigned char* buffer, uint32_t* length) {
    // Without a cell there is nowhere to report a size, so the call fails and the buffer is left
    // untouched.
    if (length == nullptr) {
        return kFail;
    }
    // Overstate mode: with a 300-byte value and a cell of 256, the first 256 bytes are copied, the
    // cell is set to 300 and the call reports success.
    if (s.overstateLengths && buffer != nullptr && *length < bytes.size()) {
        std::copy(bytes.begin(), bytes.begin() + *length, buffer);
        *length = static_cast<uint32_t>(bytes.size());
        return 0;
    }
    // A null or short buffer is the size query path: the cell receives the size needed and the
    // call fails, so a caller can allocate and call again.
    if (buffer == nullptr || *length < bytes.size()) {
        *length = static_cast<uint32_t>(bytes.size());
        return kFail;
    }
    std::copy(bytes.begin(), bytes.end(), buffer);
    *length = static_cast<uint32_t>(bytes.size());
    return 0;
}

bool PinMatches(const std::string& pin, const char* given, uint32_t length) {
    // The length must match exactly and no terminator is assumed: "7395" given with length 5
    // fails, and so does a null pointer.
    return given != nullptr && pin.size() == length && std::memcmp(pin.data(), given, length) == 0;
}

// Checks a user PIN against the token's retry counter: a locked PIN is
// refused whatever is given, a wrong one counts, a right one clears the count.
bool UserPinAccepted(FakeToken& token, const char* given, uint32_t length) {
    // Once the PIN is locked, even the right PIN is refused and the count stops moving, so only an
    // unlock or a format clears it.
    if (token.wrongUserPins >= kMaxWrongUserPins) {
        return false;
    }
    const bool right = PinMatches(token.userPin, given, length);
    // After 9 wrong tries a tenth wrong one makes the count 10 and locks the PIN; a right one
    // before then resets the count to 0.
    token.wrongUserPins = right ? 0 : token.wrongUserPins + 1;
    return right;
}

// The fake's "RSA": a self-inverse transform, so that the public operation
// undoes the private one and round trips can be checked.
int32_t Transform(const char* function, uint32_t container, const unsigned char* input,
                  uint32_t inputLength, unsigned char* output, uint32_t* outputLength,
                  uint32_t keyType, bool needsLogin) {
    Scope scope(function);
    // The output capacity is logged from the cell before GiveOut overwrites it.
    scope.call().num = {container, inputLength, CellValue(outputLength), keyType};
    scope.call().data = {Copy(input, inputLength)};
    // The injected result is returned before any handle or argument check, so a test can fail a
    // call that would otherwise succeed or be refused.
    if (int32_t rc = scope.Injected()) {
        return scope.Finish(rc);
    }
    FakeToken* token = nullptr;
    Container* c = scope.ContainerOf(container, &token);
    // Only the low byte of keyType picks the key, so 0x102 selects the key of type 2. A missing
    // container, input or key refuses the call before the login is checked.
    if (c == nullptr || input == nullptr || c->keys.count(keyType & 0xFF) == 0) {
        return scope.Finish(kFail);
    }
    // Sign and decrypt pass needsLogin and encrypt does not, so only the private-side operations
    // need a verified user PIN.
    if (needsLogin && !token->userLoggedIn) {
        return scope.Finish(kFail);
    }
    // XOR with 0x5A keeps the length and undoes itself: 0x00 becomes 0x5A and then 0x00 again, so
    // encrypting and then decrypting gives back the input.
    Bytes out = Copy(input, inputLength);
    for (uint8_t& b : out) {
        b ^= 0x5A;
    }
    return scope.Finish(GiveOut(scope.state(), out, output, outputLength));
}

}  // namespace

extern "C" {

int32_t ZT_GetDevState(char* state, uint32_t* length) {
    Scope scope("ZT_GetDevState");
    scope.call().num = {CellValue(length)};
    if (int32_t rc = scope.Injected()) {
        return scope.Finish(rc);
    }
    if (state == nullptr || length == nullptr) {
        return scope.Finish(kFail);
    }
    // The count written is the smallest of the caller's capacity, the 8 slots and the configured
    // byte count. A 16-byte buffer with devStateBytes 4 receives 4 bytes, and its cell is set to
    // 4.
    const uint32_t n = std::min<uint32_t>({*length, 8, scope.state().devStateBytes});
    for (uint32_t i = 0; i < n; ++i) {
        // Each byte stands for the slot of the same index and is '1' when a token is present
        // there.
        state[i] = scope.state().tokens[i].present ? '1' : '0';
    }
    *length = n;
    return scope.Finish(0);
}

int32_t ZT_ConnectDidu(uint32_t slot, ZT_HANDLE* connection) {
    Scope scope("ZT_ConnectDidu");
    scope.call().num = {slot};
    if (int32_t rc = scope.Injected()) {
        return scope.Finish(rc);
    }
    // Only slots 0 to 7 that hold a present token can connect, and the connects counter counts
    // only these successes.
    if (connection == nullptr || slot >= 8 || !scope.state().tokens[slot].present) {
        return scope.Finish(kFail);
    }
    *connection = scope.NewHandle();
    // The handle maps to its slot; later calls reach the token through this entry until a
    // disconnect erases it.
    scope.state().openConnections[*connection] = slot;
    ++scope.state().connects;
    return scope.Finish(0);
}

int32_t ZT_DisconnectDidu(ZT_HANDLE connection) {
    Scope scope("ZT_DisconnectDidu");
    scope.call().num = {connection};
    auto& open = scope.state().openConnections;
    // A handle that is not open is counted as a bad use before injection is consulted, so an
    // injected failure never hides a second disconnect.
    if (open.erase(connection) == 0) {
        ++scope.state().badHandles;
        return scope.Finish(kFail);
    }
    // The connection is closed and counted before the injected result is taken, so a test can
    // model a disconnect that reports failure but still releases the handle.
    ++scope.state().disconnects;
    return scope.Finish(scope.Injected());
}

int32_t ZT_SetDiduParam(ZT_HANDLE connection, uint32_t id, const void* value, uint32_t length,
                        uint32_t reserved) {
    Scope scope("ZT_SetDiduParam");
    scope.call().num = {connection, id, length, reserved};
    scope.call().data = {Copy(value, length)};
    if (int32_t rc = scope.Injected()) {
        return scope.Finish(rc);
    }
    // Any parameter id is accepted on a live connection and nothing is stored; only the logged
    // bytes show what was set.
    return scope.Finish(scope.TokenOf(connection) == nullptr ? kFail : 0);
}

int32_t ZT_GetDiduParam(ZT_HANDLE connection, uint32_t id, void* buffer, uint32_t* length,
                        uint32_t reserved) {
    Scope scope("ZT_GetDiduParam");
    scope.call().num = {connection, id, CellValue(length), reserved};
    if (int32_t rc = scope.Injected()) {
        return scope.Finish(rc);
    }
    FakeToken* token = scope.TokenOf(connection);
    // Only the serial parameter can be read; any other id fails.
    if (token == nullptr || id != ZT_PARAM_SERIAL) {
        return scope.Finish(kFail);
    }
    // The serial is given out without a terminating NUL, so a 16-character serial needs exactly 16
    // bytes.
    Bytes serial(token->serial.begin(), token->serial.end());
    return scope.Finish(
        GiveOut(scope.state(), serial, static_cast<unsigned char*>(buffer), length));
}

int32_t ZT_CreateContainer(ZT_HANDLE connection, const char* name, ZT_HANDLE* container,
                           uint32_t mode) {
    Scope scope("ZT_CreateContainer");
    scope.call().num = {connection, mode};
    scope.call().text = name == nullptr ? "" : name;
    if (int32_t rc = scope.Injected()) {
        return scope.Finish(rc);
    }
    FakeToken* token = scope.TokenOf(connection);
    // The empty name is refused: a caller that failed to find a container's
    // name must not reach a container named by the empty text.
    if (token == nullptr || name == nullptr || container == nullptr || *name == '\0') {
        return scope.Finish(kFail);
    }
    const bool exists = token->containers.count(name) != 0;
    // Create needs the name to be absent and open needs it to be present; any other mode fails.
    if ((mode == ZT_CONTAINER_CREATE && exists) || (mode == ZT_CONTAINER_OPEN && !exists) ||
        (mode != ZT_CONTAINER_CREATE && mode != ZT_CONTAINER_OPEN)) {
        return scope.Finish(kFail);
    }
    // Indexing the map inserts an empty container in create mode and leaves the existing one as it
    // is in open mode.
    token->containers[name];
    *container = scope.NewHandle();
    // The handle keeps the connection and the name rather than a pointer, so the container is
    // found again by name on each use.
    scope.state().containers[*container] = {connection, name};
    return scope.Finish(0);
}

int32_t ZT_GenRandom(ZT_HANDLE connection, unsigned char* buffer, uint32_t count) {
    Scope scope("ZT_GenRandom");
    scope.call().num = {connection, count};
    if (int32_t rc = scope.Injected()) {
        return scope.Finish(rc);
    }
    // A zero count with a null buffer is allowed and writes nothing.
    if (scope.TokenOf(connection) == nullptr || (buffer == nullptr && count != 0)) {
        return scope.Finish(kFail);
    }
    for (uint32_t i = 0; i < count; ++i) {
        // The shared counter goes up once per byte and is multiplied by 37, keeping the low 8
        // bits, so counter values 1, 2 and 7 give 37, 74 and 3. The counter carries on from one
        // call to the next.
        buffer[i] = static_cast<unsigned char>(++scope.state().randomCounter * 37u);
    }
    return scope.Finish(0);
}

int32_t ZT_RSASign(ZT_HANDLE container, const unsigned char* input, uint32_t inputLength,
                   unsigned char* output, uint32_t* outputLength, uint32_t keyType) {
    return Transform("ZT_RSASign", container, input, inputLength, output, outputLength, keyType,
                     true);
}

int32_t ZT_RSADecrypt(ZT_HANDLE container, const unsigned char* input, uint32_t inputLength,
                      unsigned char* output, uint32_t* outputLength, uint32_t keyType) {
    return Transform("ZT_RSADecrypt", container, input, inputLength, output, outputLength, keyType,
                     true);
}

int32_t ZT_RSAEncrypt(ZT_HANDLE container, const unsigned char* input, uint32_t inputLength,
                      unsigned char* output, uint32_t* outputLength, uint32_t keyType) {
    return Transform("ZT_RSAEncrypt", container, input, inputLength, output, outputLength, keyType,
                     false);
}

int32_t ZT_ReadRSAPubKey(ZT_HANDLE container, unsigned char* buffer, uint32_t* length,
                         uint32_t keyType) {
    Scope scope("ZT_ReadRSAPubKey");
    scope.call().num = {container, CellValue(length), keyType};
    if (int32_t rc = scope.Injected()) {
        return scope.Finish(rc);
    }
    Container* c = scope.ContainerOf(container);
    // The key type must match exactly here; no high bits are masked off.
    if (c == nullptr || c->keys.count(keyType) == 0) {
        return scope.Finish(kFail);
    }
    return scope.Finish(GiveOut(scope.state(), c->keys[keyType].publicDer, buffer, length));
}

int32_t ZT_WriteRSAKey(ZT_HANDLE container, const unsigned char* publicDer, uint32_t publicLength,
                       const unsigned char* privateDer, uint32_t privateLength, uint32_t keyType) {
    Scope scope("ZT_WriteRSAKey");
    scope.call().num = {container, publicLength, privateLength, keyType};
    scope.call().data = {Copy(publicDer, publicLength), Copy(privateDer, privateLength)};
    if (int32_t rc = scope.Injected()) {
        return scope.Finish(rc);
    }
    Container* c = scope.ContainerOf(container);
    // Only the exchange and signature types can be written, and a write replaces any key of that
    // type.
    if (c == nullptr || publicDer == nullptr || privateDer == nullptr ||
        (keyType != ZT_KEY_EXCHANGE && keyType != ZT_KEY_SIGNATURE)) {
        return scope.Finish(kFail);
    }
    // Stores the copies already made for the log, so the token's bytes do not depend on the
    // caller's buffers once the call returns.
    c->keys[keyType] = {scope.call().data[0], scope.call().data[1]};
    return scope.Finish(0);
}

int32_t ZT_GenRSAKey(ZT_HANDLE container, uint32_t keyType) {
    Scope scope("ZT_GenRSAKey");
    scope.call().num = {container, keyType};
    if (int32_t rc = scope.Injected()) {
        return scope.Finish(rc);
    }
    Container* c = scope.ContainerOf(container);
    if (c == nullptr || (keyType != ZT_KEY_EXCHANGE && keyType != ZT_KEY_SIGNATURE)) {
        return scope.Finish(kFail);
    }
    // The public key depends only on the container name and the key type, so a test can predict it
    // with GeneratedPublicDer. The private part is a fixed two bytes, and any earlier key of the
    // type is replaced.
    const std::string name = scope.state().containers[container].name;
    c->keys[keyType] = {GeneratedPublicDer(name, keyType), Bytes{0x30, 0x00}};
    return scope.Finish(0);
}

int32_t ZT_VerifyPin(ZT_HANDLE connection, const char* pin, uint32_t pinLength, uint32_t pinType) {
    Scope scope("ZT_VerifyPin");
    scope.call().num = {connection, pinLength, pinType};
    // With pinWindow above the PIN length, bytes past the PIN are logged too, which lets a test
    // see what else the caller's PIN buffer held.
    scope.call().data = {Copy(pin, std::max(pinLength, scope.state().pinWindow))};
    if (int32_t rc = scope.Injected()) {
        return scope.Finish(rc);
    }
    FakeToken* token = scope.TokenOf(connection);
    if (token == nullptr) {
        return scope.Finish(kFail);
    }
    if (pinType == ZT_PIN_USER) {
        // A wrong or locked user PIN also logs the user out.
        token->userLoggedIn = UserPinAccepted(*token, pin, pinLength);
        return scope.Finish(token->userLoggedIn ? 0 : kFail);
    }
    if (pinType == ZT_PIN_SO) {
        // SO attempts have no retry counter; a wrong one only clears the SO login.
        token->soLoggedIn = PinMatches(token->soPin, pin, pinLength);
        return scope.Finish(token->soLoggedIn ? 0 : kFail);
    }
    // Any other PIN type fails without changing state.
    return scope.Finish(kFail);
}

int32_t ZT_ChangePin(ZT_HANDLE connection, const char* oldPin, uint32_t oldLength,
                     const char* newPin, uint32_t newLength, uint32_t pinType) {
    Scope scope("ZT_ChangePin");
    scope.call().num = {connection, oldLength, newLength, pinType};
    scope.call().data = {Copy(oldPin, oldLength), Copy(newPin, newLength)};
    if (int32_t rc = scope.Injected()) {
        return scope.Finish(rc);
    }
    FakeToken* token = scope.TokenOf(connection);
    if (token == nullptr || newPin == nullptr) {
        return scope.Finish(kFail);
    }
    // Every type but ZT_PIN_SO selects the user PIN, so a wrong old user PIN counts toward the
    // lock while a wrong SO PIN does not.
    std::string& pin = pinType == ZT_PIN_SO ? token->soPin : token->userPin;
    const bool accepted = pinType == ZT_PIN_SO ? PinMatches(pin, oldPin, oldLength)
                                               : UserPinAccepted(*token, oldPin, oldLength);
    if (!accepted) {
        return scope.Finish(kFail);
    }
    // The new PIN is taken at its given length, and login states are left as they were.
    pin.assign(newPin, newLength);
    return scope.Finish(0);
}

int32_t ZT_UnlockPin(ZT_HANDLE connection, const char* soPin, uint32_t soLength,
                     const char* newUserPin, uint32_t newLength, uint32_t reserved) {
    Scope scope("ZT_UnlockPin");
    scope.call().num = {connection, soLength, newLength, reserved};
    scope.call().data = {Copy(soPin, soLength), Copy(newUserPin, newLength)};
    if (int32_t rc = scope.Injected()) {
        return scope.Finish(rc);
    }
    FakeToken* token = scope.TokenOf(connection);
    // Unlocking needs the SO PIN but does not log the SO in.
    if (token == nullptr || newUserPin == nullptr || !PinMatches(token->soPin, soPin, soLength)) {
        return scope.Finish(kFail);
    }
    token->userPin.assign(newUserPin, newLength);
    // The new user PIN starts logged out, with the retry count cleared.
    token->userLoggedIn = false;
    token->wrongUserPins = 0;
    return scope.Finish(0);
}

int32_t ZT_CreateUserFile(ZT_HANDLE connection, uint32_t fileId, uint32_t size, uint32_t mode,
                          ZT_HANDLE* file) {
    Scope scope("ZT_CreateUserFile");
    scope.call().num = {connection, fileId, size, mode};
    if (int32_t rc = scope.Injected()) {
        return scope.Finish(rc);
    }
    FakeToken* token = scope.TokenOf(connection);
    // Only file ids 1 to 3 exist.
    if (token == nullptr || file == nullptr || fileId < 1 || fileId > 3) {
        return scope.Finish(kFail);
    }
    const bool exists = token->files.count(fileId) != 0;
    if (mode == ZT_FILE_CREATE) {
        if (exists) {
            return scope.Finish(kFail);
        }
        // A created file starts as size zero bytes; size 4 gives four zeros.
        token->files[fileId] = Bytes(size, 0);
    } else if (mode != ZT_FILE_OPEN || !exists) {
        return scope.Finish(kFail);
    }
    *file = scope.NewHandle();
    // As with containers, the handle keeps the connection and the file id.
    scope.state().files[*file] = {connection, fileId};
    return scope.Finish(0);
}

int32_t ZT_ReadUserFile(ZT_HANDLE file, unsigned char* buffer, uint32_t* length) {
    Scope scope("ZT_ReadUserFile");
    scope.call().num = {file, CellValue(length)};
    if (int32_t rc = scope.Injected()) {
        return scope.Finish(rc);
    }
    Bytes* content = scope.FileOf(file);
    if (content == nullptr) {
        return scope.Finish(kFail);
    }
    // A read always returns the whole file; there is no offset.
    return scope.Finish(GiveOut(scope.state(), *content, buffer, length));
}

int32_t ZT_WriteUserFile(ZT_HANDLE file, const unsigned char* data, uint32_t length) {
    Scope scope("ZT_WriteUserFile");
    scope.call().num = {file, length};
    scope.call().data = {Copy(data, length)};
    if (int32_t rc = scope.Injected()) {
        return scope.Finish(rc);
    }
    Bytes* content = scope.FileOf(file);
    if (content == nullptr || (data == nullptr && length != 0)) {
        return scope.Finish(kFail);
    }
    *content = scope.call().data[0];
    return scope.Finish(0);
}

int32_t ZT_ReadCert(ZT_HANDLE container, unsigned char* buffer, uint32_t* length,
                    uint32_t keyType) {
    Scope scope("ZT_ReadCert");
    scope.call().num = {container, CellValue(length), keyType};
    if (int32_t rc = scope.Injected()) {
        return scope.Finish(rc);
    }
    Container* c = scope.ContainerOf(container);
    // A certificate is looked up by the exact key type given.
    if (c == nullptr || c->certificates.count(keyType) == 0) {
        return scope.Finish(kFail);
    }
    return scope.Finish(GiveOut(scope.state(), c->certificates[keyType], buffer, length));
}

int32_t ZT_WriteCert(ZT_HANDLE container, const unsigned char* certificate, uint32_t length,
                     uint32_t keyType) {
    Scope scope("ZT_WriteCert");
    scope.call().num = {container, length, keyType};
    scope.call().data = {Copy(certificate, length)};
    if (int32_t rc = scope.Injected()) {
        return scope.Finish(rc);
    }
    Container* c = scope.ContainerOf(container);
    // An empty certificate is refused, and a write replaces any certificate stored under that
    // type.
    if (c == nullptr || certificate == nullptr || length == 0) {
        return scope.Finish(kFail);
    }
    c->certificates[keyType] = scope.call().data[0];
    return scope.Finish(0);
}

int32_t ZT_FormatDidu(ZT_HANDLE connection, const FormatParams* params) {
    Scope scope("ZT_FormatDidu");
    scope.call().num = {connection};
    // The whole parameter struct is logged as raw bytes.
    scope.call().data = {Copy(params, params == nullptr ? 0 : sizeof *params)};
    if (int32_t rc = scope.Injected()) {
        return scope.Finish(rc);
    }
    FakeToken* token = scope.TokenOf(connection);
    // Formatting needs an SO login and PIN lengths of at most 16.
    if (token == nullptr || params == nullptr || !token->soLoggedIn || params->soPinLength > 16 ||
        params->userPinLength > 16) {
        return scope.Finish(kFail);
    }
    // The label is read up to its first NUL or the end of the array, so a label that fills the
    // array need not be terminated.
    token->label.assign(params->label, strnlen(params->label, sizeof params->label));
    token->soPin.assign(params->soPin, params->soPinLength);
    token->userPin.assign(params->userPin, params->userPinLength);
    // Both logins end and the retry count is cleared; the new PINs take effect at the next verify.
    token->userLoggedIn = false;
    token->soLoggedIn = false;
    token->wrongUserPins = 0;
    token->containers.clear();
    token->files.clear();
    return scope.Finish(0);
}

int32_t ZT_BlankDidu(ZT_HANDLE connection) {
    Scope scope("ZT_BlankDidu");
    scope.call().num = {connection};
    if (int32_t rc = scope.Injected()) {
        return scope.Finish(rc);
    }
    FakeToken* token = scope.TokenOf(connection);
    // Blanking also needs an SO login. It clears containers and files but, unlike a format, keeps
    // the PINs, the label and the logins.
    if (token == nullptr || !token->soLoggedIn) {
        return scope.Finish(kFail);
    }
    token->containers.clear();
    token->files.clear();
    return scope.Finish(0);
}

}  // extern "C"
