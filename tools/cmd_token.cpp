// info, format, random: the token itself.
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "commands.h"
#include "confirm.h"
#include "errors.h"
#include "pin_state.h"
#include "session.h"
#include "so_pin.h"
#include "vesk.h"

namespace vtool {
namespace {

// Upper bound on N for random; ParseCount accepts 1 through this value.
constexpr uint32_t kRandomMax = 65536;

// Said only when a PIN is locked or near its limit; a token in order adds
// nothing to the output.
void ShowPinState(uint32_t slot, Output& output) {
    // When no state can be read, nothing is said, exactly as for a token in order.
    const std::optional<PinState> state = ReadPinState(slot);
    if (!state) {
        return;
    }
    // A missing count of wrong PINs is treated as zero.
    const unsigned wrong = state->bridgeWrong.value_or(0);
    // The PIN counts as locked when the token flags it, or when the wrong count has reached a
    // nonzero limit; a limit of 0 turns off the second test. Example: with limit 3, wrong 3
    // reports locked, and wrong 1 reports 1 wrong in a row with 2 tries left.
    if (state->userLocked || (state->limit != 0 && wrong >= state->limit)) {
        output.Result("user_pin",
                      "locked (too many wrong PINs; 'vesk-tool pin unblock' sets a "
                      "new one with the SO PIN)");
    } else if (state->userFinalTry) {
        output.Result("user_pin", "one try left before the token locks it");
    } else if (wrong > 0) {
        // Only one branch of this else-if chain runs, so at most one user_pin result is given.
        output.Result("user_pin", std::to_string(wrong) + " wrong in a row, " +
                                      std::to_string(state->limit - wrong) +
                                      " tries left before it locks");
        output.fields().Set("user_pin_tries_left", static_cast<long long>(state->limit - wrong));
    } else if (state->userCountLow) {
        output.Result("user_pin",
                      "a wrong PIN was given since the last right one (the "
                      "token's own count)");
    }
    // The SO PIN lock is checked independently of the user PIN branches.
    if (state->soLocked) {
        output.Result("so_pin", "locked by the token");
    }
}

// Accepts only a full decimal number from 1 to kRandomMax. Example: 16 gives 16, while an empty
// string, -5, 12x, 0 and 70000 all stop with usage. The leading '-' test is needed because strtoul
// negates such input instead of rejecting it.
uint32_t ParseCount(const std::string& text) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || text[0] == '-' || *end != '\0' || value == 0 || value > kRandomMax) {
        Usage("N is a byte count from 1 to " + std::to_string(kRandomMax));
    }
    return static_cast<uint32_t>(value);
}

}  // namespace

int RunInfo(const Words& words, Output& output) {
    // Takes no options or arguments. The PIN state lines follow the slot and serial.
    Args::Parse(words, {}).NoPositional();
    Token token(output);
    output.Result("slot", static_cast<long long>(token.Slot()));
    const std::string serial = token.Serial();
    output.Result("serial", serial);
    ShowPinState(token.Slot(), output);
    return kExitOk;
}

int RunFormat(const Words& words, Output& output) {
    const Args args =
        Args::Parse(words, Join({{"yes", false}, {"force", false}}, PinOptions(kSoPin)));
    args.NoPositional();
    // Without --yes or --force, a standard input that is not a terminal stops here, before any
    // prompt is tried.
    if (!args.Has("yes") && !args.Has("force") && !isatty(STDIN_FILENO)) {
        Usage(
            "format erases every key, certificate and data file on the token; "
            "add --yes to go ahead");
    }
    Confirm(args, "erase every key, certificate and data file on the token");
    // Without an SO PIN named, the library's own format, which presents the
    // factory one. A changed SO PIN is presented as given and stays.
    std::unique_ptr<Secret> soPin;
    // An SO PIN is read only when an SO PIN option is given. Its length is checked against
    // kSoPinMax before anything is erased.
    if (PinGiven(args, kSoPin)) {
        soPin = std::make_unique<Secret>(ReadPin(args, kSoPin));
        if (soPin->text().empty() || soPin->text().size() > kSoPinMax) {
            Usage("an SO PIN that a format can present is 1 to 16 bytes");
        }
    }
    // The library's own format is used both when no SO PIN is given and when the given one equals
    // the factory value.
    const bool factory = !soPin || soPin->text() == kFactorySoPin;
    output.Progress("formatting the token (this erases everything on it)...");
    try {
        if (factory) {
            Token::Format(output);
        } else {
            FormatWithSoPin(soPin->text(), output);
        }
    } catch (const ToolError& error) {
        // The refusal is reworded only on the factory path, where it means the factory SO PIN was
        // rejected. On the other path the error propagates unchanged.
        if (factory && error.code == VESK_E_REFUSED) {  // the SO PIN
            throw ToolError(error.exit,
                            "the token refused the factory SO PIN; nothing was changed. If "
                            "its SO PIN was changed, give it with --so-pin-file F, "
                            "--so-pin-env VAR, --so-pin - or VESK_SO_PIN",
                            error.code);
        }
        throw;
    }
    // These fixed values state what the format leaves on the token, matching the format help text
    // in the command table.
    output.fields().Set("user_pin", "7395");
    output.fields().Set("container", "0");
    output.Line("token formatted: user PIN 7395, container \"0\" created and listed in the index");
    if (factory) {
        WarnFactorySoPin(output);
    }
    return kExitOk;
}

int RunRandom(const Words& words, Output& output) {
    const Args args =
        Args::Parse(words, Join({{"out", true}, {"hex", false}}, PinOptions(kUserPin)));
    const uint32_t count = ParseCount(args.One("N (a byte count)"));
    const DataTarget target(args, DataTarget::kBinary, output);
    const auto token = OpenToken(args, PinUse::kIfGiven, output);
    target.Emit(token->Random(count), output);
    return kExitOk;
}

}  // namespace vtool
