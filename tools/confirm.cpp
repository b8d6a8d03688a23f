/*
 * Asks before a destructive change: --force or --yes skips the question, a stdin that is not a
 * terminal is a usage error, and any answer but "y", "Y" or "yes" stops the command.
 */
#include "confirm.h"

#include <unistd.h>

#include <cstdio>

#include "errors.h"

namespace vtool {

void Confirm(const Args& args, const std::string& what) {
    if (args.Has("force") || args.Has("yes")) {
        return;
    }
    if (!isatty(STDIN_FILENO)) {
        Usage("this would " + what + "; add --force to go ahead");
    }
    std::fprintf(stderr, "This will %s. Go ahead? [y/N] ", what.c_str());
    std::fflush(stderr);
    std::string answer;
    int c;
    // Reads one line up to the newline, without keeping the newline, so an empty line or end of
    // input counts as no.
    while ((c = std::fgetc(stdin)) != EOF && c != '\n') {
        answer += static_cast<char>(c);
    }
    if (answer != "y" && answer != "Y" && answer != "yes") {
        Fail("nothing was changed");
    }
}

}  // namespace vtool
