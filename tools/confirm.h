// The question asked before anything is replaced or destroyed on the token.
#pragma once

#include <string>

#include "args.h"

namespace vtool {

// Goes on when --force (or --yes) was given, or when the user answers "y"
// at a terminal; without a terminal to ask at, stops with a usage error
// naming --force. `what` says what would be lost: "replace key 0.sig".
void Confirm(const Args& args, const std::string& what);

}  // namespace vtool
