// pin verify, pin change (user or SO PIN), pin unblock.
#include <algorithm>

#include "commands.h"
#include "errors.h"
#include "session.h"
#include "so_pin.h"

namespace vtool {
namespace {

// The library takes PINs of at most 64 bytes.
constexpr size_t kPinMax = 64;

// Reads the new user PIN and checks the byte length of its text. An empty PIN or one longer than
// kPinMax stops with a usage message before the token is opened.
Secret NewPin(const Args& args) {
    Secret pin = ReadPin(args, kNewPin);
    if (pin.text().empty() || pin.text().size() > kPinMax) {
        Usage("a new PIN is 1 to 64 bytes");
    }
    return pin;
}

// Both SO PINs are read, and the new one is checked against kSoPinMax, before a Token is
// constructed. A bad length therefore never reaches the token.
int ChangeSo(const Words& words, Output& output) {
    const Args args =
        Args::Parse(words, Join({{"so", false}}, Join(PinOptions(kSoPin), PinOptions(kNewSoPin))));
    args.NoPositional();
    const Secret soPin = ReadPin(args, kSoPin);
    const Secret newSoPin = ReadPin(args, kNewSoPin);
    if (newSoPin.text().empty() || newSoPin.text().size() > kSoPinMax) {
        Usage("a new SO PIN is 1 to 16 bytes (a format carries it in a 16-byte field)");
    }
    const Token token(output);
    ChangeSoPin(token, soPin.text(), newSoPin.text(), output);
    output.fields().SetBool("so_pin_changed", true);
    output.Line(
        "SO PIN changed; 'format' now needs it (--so-pin-file F or another SO PIN "
        "option), and 'pin unblock' takes it");
    // Choosing the factory value as the new SO PIN still succeeds; it only adds a warning.
    if (newSoPin.text() == kFactorySoPin) {
        WarnFactorySoPin(output);
    }
    return kExitOk;
}

}  // namespace

// Verification is done entirely by OpenToken with PinUse::kRequired. The token it returns is
// discarded at once.
int RunPinVerify(const Words& words, Output& output) {
    const Args args = Args::Parse(words, PinOptions(kUserPin));
    args.NoPositional();
    OpenToken(args, PinUse::kRequired, output);
    output.fields().SetBool("pin_accepted", true);
    output.Line("PIN accepted");
    return kExitOk;
}

int RunPinChange(const Words& words, Output& output) {
    // --so is looked for in the raw words before parsing because the two forms accept different
    // option sets. ChangeSo then parses the words again with its own set.
    if (std::find(words.begin(), words.end(), "--so") != words.end()) {
        return ChangeSo(words, output);
    }
    const Args args = Args::Parse(words, Join(PinOptions(kUserPin), PinOptions(kNewPin)));
    args.NoPositional();
    const Secret oldPin = ReadPin(args, kUserPin);
    const Secret newPin = NewPin(args);
    // The old PIN goes straight to ChangePin rather than being verified through OpenToken first.
    Token token(output);
    token.ChangePin(oldPin.text(), newPin.text());
    output.fields().SetBool("pin_changed", true);
    output.Line("PIN changed");
    return kExitOk;
}

int RunPinUnblock(const Words& words, Output& output) {
    const Args args = Args::Parse(words, Join(PinOptions(kSoPin), PinOptions(kNewPin)));
    args.NoPositional();
    const Secret soPin = ReadPin(args, kSoPin);
    const Secret newPin = NewPin(args);
    Token token(output);
    token.UnblockPin(soPin.text(), newPin.text());
    output.fields().SetBool("pin_set", true);
    output.Line("user PIN set with the SO PIN");
    // The warning is about the SO PIN that was presented, not the new user PIN.
    if (soPin.text() == kFactorySoPin) {
        WarnFactorySoPin(output);
    }
    return kExitOk;
}

}  // namespace vtool
