/*
 * Calls the token library directly to change the SO PIN and to format a token with a chosen SO
 * PIN. A scoped Connection opens the slot, logs each library call and its result to verbose
 * output, and disconnects on every return path. FormatSteps runs the format sequence in order: SO
 * PIN check, blank, format, login with the fixed user PIN, then creation of the container and the
 * index file. It returns a separate negative code for the failing step, which FormatWithSoPin
 * turns into an error through Describe.
 */
#include "so_pin.h"

#include <cstdio>
#include <cstring>

#include "container_index.h"
#include "errors.h"
#include "ztkey_lib.h"

namespace vtool {
namespace {

// The user PIN the format installs; FormatSteps logs in with it before creating the container and
// the index file.
constexpr char kFormatUserPin[] = "7395";

uint32_t Length(const std::string& text) { return static_cast<uint32_t>(text.size()); }
uint32_t Length(const Bytes& bytes) { return static_cast<uint32_t>(bytes.size()); }

// One connection for the length of a scope.
class Connection {
public:
    Connection(uint32_t slot, const Output& output) : output_(output) {
        // ok_ records whether the connection opened, and the destructor disconnects only in that
        // case.
        ok_ = Call("ZT_ConnectDidu", ZT_ConnectDidu(slot, &handle_));
    }
    ~Connection() {
        if (ok_) {
            ZT_DisconnectDidu(handle_);
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    bool ok() const { return ok_; }
    ZT_HANDLE handle() const { return handle_; }
    // Logs the call and turns the library's 0 into true, so each step is tested and logged in one
    // expression.
    bool Call(const char* name, int32_t result) const {
        output_.Verbose(std::string(name) + " -> " + std::to_string(result));
        return result == 0;
    }

private:
    const Output& output_;
    ZT_HANDLE handle_ = 0;
    bool ok_ = false;
};

FormatParams Params(const std::string& soPin) {
    // Every field starts at zero, so each PIN field keeps a terminating NUL after the bytes copied
    // in.
    FormatParams params{};
    std::memcpy(params.label, "AAQF_JEOSMMS", 12);
    const uint8_t keyValue[8] = {0x5A, 0xC3, 0x19, 0xE7, 0x40, 0xB2, 0x6D, 0x8F};
    std::memcpy(params.keyValue, keyValue, sizeof keyValue);
    // The copy takes soPin.size() bytes as given; callers keep soPin within kSoPinMax bytes.
    std::memcpy(params.soPin, soPin.data(), soPin.size());
    std::memcpy(params.userPin, kFormatUserPin, 4);
    params.value60 = 14;
    params.soPinLength = Length(soPin);
    params.userPinLength = 4;
    params.value72 = 1;
    params.value76 = 1;
    params.value80 = 0;
    return params;
}

// The index a format writes: "0" in entry 1, entry 0 left empty.
Bytes FirstIndex() {
    Bytes image(kIndexSize, 0);
    const uint8_t magic[4] = {0xA4, 0xA3, 0xA2, 0xA1};
    std::memcpy(image.data(), magic, 4);
    // After the 4-byte magic, entry 0 is left zero and entry 1 begins at offset 140.
    uint8_t* entry = image.data() + 4 + 136;
    const uint8_t fields[16] = {1, 0, 0, 0, 0xFF, 0, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0};
    std::memcpy(entry, fields, sizeof fields);
    // The name "0" matches the container that FormatSteps creates.
    entry[16] = '0';
    return image;
}

// The steps of the library's format; 0 or the code it gives for the step.
int32_t FormatSteps(uint32_t slot, const std::string& soPin, const Output& output) {
    Connection c(slot, output);
    if (!c.ok()) {
        // Codes -6 to -13 each stand for one step, in order, for Describe to interpret.
        return -6;
    }
    if (!c.Call("ZT_VerifyPin(SO)",
                ZT_VerifyPin(c.handle(), soPin.data(), Length(soPin), ZT_PIN_SO))) {
        return -7;
    }
    if (!c.Call("ZT_BlankDidu", ZT_BlankDidu(c.handle()))) {
        return -8;
    }
    FormatParams params = Params(soPin);
    const bool formatted = c.Call("ZT_FormatDidu", ZT_FormatDidu(c.handle(), &params));
    // The copy of the SO PIN in params is wiped whether or not the format succeeded.
    std::memset(params.soPin, 0, sizeof params.soPin);
    if (!formatted) {
        return -9;
    }
    // After the format the token answers to the fixed user PIN, and this login comes before the
    // container and file are created.
    if (!c.Call("ZT_VerifyPin(user)", ZT_VerifyPin(c.handle(), kFormatUserPin, 4, ZT_PIN_USER))) {
        return -10;
    }
    ZT_HANDLE container = 0;
    if (!c.Call("ZT_CreateContainer(0)",
                ZT_CreateContainer(c.handle(), "0", &container, ZT_CONTAINER_CREATE))) {
        return -11;
    }
    ZT_HANDLE file = 0;
    // User file 1 is made kIndexSize bytes long to hold the index image written next.
    if (!c.Call("ZT_CreateUserFile(1)",
                ZT_CreateUserFile(c.handle(), 1, static_cast<uint32_t>(kIndexSize), ZT_FILE_CREATE,
                                  &file))) {
        return -12;
    }
    const Bytes index = FirstIndex();
    if (!c.Call("ZT_WriteUserFile(1)", ZT_WriteUserFile(file, index.data(), Length(index)))) {
        return -13;
    }
    return 0;
}

}  // namespace

void ChangeSoPin(const Token& token, const std::string& soPin, const std::string& newSoPin,
                 const Output& output) {
    Connection c(token.Slot(), output);
    if (!c.ok()) {
        throw ToolError(kExitNoToken, "could not connect to the token");
    }
    // Checked on its own first, so that a refusal of the new PIN (too short
    // for the token, say) is not reported as a wrong SO PIN.
    if (!c.Call("ZT_VerifyPin(SO)",
                ZT_VerifyPin(c.handle(), soPin.data(), Length(soPin), ZT_PIN_SO))) {
        throw ToolError(kExitWrongPin, "the token refused the SO PIN (wrong, or locked)");
    }
    if (!c.Call("ZT_ChangePin(SO)", ZT_ChangePin(c.handle(), soPin.data(), Length(soPin),
                                                 newSoPin.data(), Length(newSoPin), ZT_PIN_SO))) {
        Fail(
            "the token refused the new SO PIN (its length or characters); the SO PIN is "
            "unchanged");
    }
}

void FormatWithSoPin(const std::string& soPin, const Output& output) {
    // The Token only supplies the slot; FormatSteps opens its own connection to it.
    const Token token(output);
    const int32_t code = FormatSteps(token.Slot(), soPin, output);
    if (code != 0) {
        const CodeMeaning meaning = Describe(Export::kFormat, code);
        // The failing step's code goes into the error together with the exit code and the words
        // that Describe gives for it.
        throw ToolError(meaning.exit, meaning.words, code);
    }
}

void WarnFactorySoPin(Output& output) {
    output.fields().SetBool("factory_so_pin", true);
    std::fprintf(stderr,
                 "warning: this token's SO PIN is the factory one (%s), which is public; change "
                 "it with 'vesk-tool pin change --so' before the token leaves the bench\n",
                 kFactorySoPin);
}

}  // namespace vtool
