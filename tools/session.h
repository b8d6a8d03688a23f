// What every token command starts with: the token opened, and the user PIN
// verified in this process when the command needs it (a login does not
// outlive the process).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "args.h"
#include "pin_source.h"
#include "token.h"

namespace vtool {

enum class PinUse {
    kNone,
    kIfGiven,   // verified when the user names a PIN source; never prompts
    kRequired,  // verified always; prompts on a terminal when none is named
};

std::vector<OptionRule> Join(std::vector<OptionRule> base, const std::vector<OptionRule>& more);
std::unique_ptr<Token> OpenToken(const Args& args, PinUse pin, const Output& output);

// CONTAINER.SUFFIX with a container part of at most 255 bytes.
void CheckKeyName(const std::string& keyName);
// "signature" for the suffix ".sig" exactly, else "exchange".
const char* KeyKind(const std::string& keyName);

}  // namespace vtool
