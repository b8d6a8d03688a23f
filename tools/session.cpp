/*
 * Common start-up for token commands. It merges lists of option rules, reads the user PIN when the
 * command's PinUse calls for one, opens the token and verifies the PIN on it. It also checks and
 * classifies key names of the form CONTAINER.SUFFIX.
 */
#include "session.h"

#include "errors.h"

namespace vtool {

// Appends without removing duplicates; base is taken by value, extended and returned.
std::vector<OptionRule> Join(std::vector<OptionRule> base, const std::vector<OptionRule>& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

std::unique_ptr<Token> OpenToken(const Args& args, PinUse pin, const Output& output) {
    // The PIN is read before the token is touched, so that a usage error
    // about it costs nothing.
    std::unique_ptr<Secret> secret;
    if (pin == PinUse::kRequired || (pin == PinUse::kIfGiven && PinGiven(args, kUserPin))) {
        secret = std::make_unique<Secret>(ReadPin(args, kUserPin));
    }
    // The Secret outlives VerifyPin and is wiped when this function returns.
    auto token = std::make_unique<Token>(output);
    if (secret) {
        token->VerifyPin(secret->text());
    }
    return token;
}

void CheckKeyName(const std::string& keyName) {
    const size_t dot = keyName.find('.');
    // The first dot splits the name, so the container may be empty, as in ".sig", and "a.b.c" has
    // the container "a".
    if (dot == std::string::npos || dot > 255) {
        Usage(
            "a key name is CONTAINER.SUFFIX with a container of at most 255 bytes, such as "
            "k.sig (signature key) or k.enc (exchange key)");
    }
}

const char* KeyKind(const std::string& keyName) {
    const size_t dot = keyName.find('.');
    // Expects a name that has passed CheckKeyName: with no dot, dot is npos and compare throws
    // std::out_of_range.
    return keyName.compare(dot, std::string::npos, ".sig") == 0 ? "signature" : "exchange";
}

}  // namespace vtool
