// The texts of `vesk-tool --help`, and the documents made from them and
// the command table at build time: the man page and the bash completion.
#pragma once

#include <string>

namespace vtool {

const char* HelpIntro();    // the usage lines, up to the list of commands
const char* HelpDetails();  // options, PINs, output and exit codes

std::string ManPage();         // roff, for man(1)
std::string BashCompletion();  // a script for bash-completion

}  // namespace vtool
