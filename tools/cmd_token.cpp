// info, format, random: the token itself.
#include <unistd.h>

#include <cstdlib>

#include "commands.h"
#include "confirm.h"
#include "errors.h"
#include "session.h"

namespace vtool {
namespace {

constexpr uint32_t kRandomMax = 65536;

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
    Args::Parse(words, {}).NoPositional();
    Token token(output);
    output.Result("slot", static_cast<long long>(token.Slot()));
    output.Result("serial", token.Serial());
    return kExitOk;
}

int RunFormat(const Words& words, Output& output) {
    const Args args = Args::Parse(words, {{"yes", false}, {"force", false}});
    args.NoPositional();
    if (!args.Has("yes") && !args.Has("force") && !isatty(STDIN_FILENO)) {
        Usage("format erases every key, certificate and data file on the token; "
              "add --yes to go ahead");
    }
    Confirm(args, "erase every key, certificate and data file on the token");
    output.Progress("formatting the token (this erases everything on it)...");
    Token::Format(output);
    output.fields().Set("user_pin", "7395");
    output.fields().Set("container", "0");
    output.Line("token formatted: user PIN 7395, container \"0\" created and listed in the index");
    return kExitOk;
}

int RunRandom(const Words& words, Output& output) {
    const Args args = Args::Parse(
        words, Join({{"out", true}, {"hex", false}}, PinOptions(kUserPin)));
    const uint32_t count = ParseCount(args.One("N (a byte count)"));
    const DataTarget target(args, DataTarget::kBinary, output);
    const auto token = OpenToken(args, PinUse::kIfGiven, output);
    target.Emit(token->Random(count), output);
    return kExitOk;
}

}  // namespace vtool
