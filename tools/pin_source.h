// Where a PIN comes from: --pin-file F, --pin-env VAR, --pin - (a line of
// standard input), the kind's environment variable, or a prompt without
// echo when standard input is a terminal. --pin VALUE is taken only
// because the user wrote it out.
#pragma once

#include <string>
#include <vector>

#include "args.h"

namespace vtool {

struct PinKind {
    const char* option;  // "pin" gives --pin, --pin-file, --pin-env
    const char* env;     // read when no option is given
    const char* prompt;
    bool confirm;  // a new PIN typed at a prompt is asked for twice
};

inline constexpr PinKind kUserPin{"pin", "VESK_PIN", "User PIN", false};
inline constexpr PinKind kNewPin{"new-pin", "VESK_NEW_PIN", "New user PIN", true};
inline constexpr PinKind kSoPin{"so-pin", "VESK_SO_PIN", "SO PIN", false};
// Not a PIN, but from the same sources: what opens an encrypted key file.
inline constexpr PinKind kPassphrase{"passphrase", "VESK_PASSPHRASE", "Passphrase", false};
inline constexpr PinKind kNewSoPin{"new-so-pin", "VESK_NEW_SO_PIN", "New SO PIN", true};

// A PIN held in memory only as long as needed, wiped when dropped.
class Secret {
public:
    explicit Secret(std::string text) : text_(std::move(text)) {}
    ~Secret();
    Secret(Secret&& other) noexcept : text_(std::move(other.text_)) { other.text_.clear(); }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

std::vector<OptionRule> PinOptions(const PinKind& kind);
// True when the user named a source (an option or the environment variable).
bool PinGiven(const Args& args, const PinKind& kind);
Secret ReadPin(const Args& args, const PinKind& kind);

}  // namespace vtool
