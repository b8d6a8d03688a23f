/*
 * Finds a PIN among several sources in a fixed order and returns it wrapped in a Secret, whose
 * destructor wipes it. ReadPin tries the -file option, then -env, then the bare option (where "-"
 * means a line of standard input), then the kind's environment variable. Only after all of those
 * does it prompt, and only when standard input is a terminal. Every source yields the text up to
 * its first line end, and prompting turns echo off through a scoped EchoOff.
 */
#include "pin_source.h"

#include <openssl/crypto.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "bytes.h"
#include "errors.h"

namespace vtool {
namespace {

// One line without its line end; lines of standard input are taken in
// turn, so "--pin - --new-pin -" reads the old PIN, then the new one.
std::string ReadLine(FILE* file, const std::string& from) {
    std::string line;
    int c;
    while ((c = std::fgetc(file)) != EOF && c != '\n') {
        line += static_cast<char>(c);
    }
    // Only end of input with nothing read is an error; an empty line ended by a newline comes back
    // as an empty PIN.
    if (c == EOF && line.empty()) {
        Usage("no PIN in " + from);
    }
    // One trailing carriage return is dropped, so a CRLF line "1234\r\n" gives "1234".
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

std::string FirstLineOf(const std::string& path) {
    Bytes bytes = ReadInput(path);
    std::string text(bytes.begin(), bytes.end());
    // The raw bytes and the text copy are both wiped once the line is cut out. A file with no line
    // end gives its whole content, since npos takes the rest, and an empty file gives an empty
    // PIN.
    OPENSSL_cleanse(bytes.data(), bytes.size());
    const size_t end = text.find_first_of("\r\n");
    std::string line = text.substr(0, end);
    OPENSSL_cleanse(text.data(), text.size());
    return line;
}

// Echo is off while the PIN is typed, and back on whatever happens.
class EchoOff {
public:
    EchoOff() {
        // When standard input is not a terminal, tcgetattr fails, active_ stays false and the
        // destructor restores nothing.
        if (tcgetattr(STDIN_FILENO, &saved_) == 0) {
            termios quiet = saved_;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            active_ = tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
        }
    }
    ~EchoOff() {
        if (active_) {
            tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
        }
    }

private:
    termios saved_{};
    bool active_ = false;
};

std::string Prompt(const std::string& text) {
    std::fprintf(stderr, "%s: ", text.c_str());
    std::fflush(stderr);
    EchoOff quiet;
    std::string pin = ReadLine(stdin, "the terminal");
    // The Enter key was not echoed, so this newline ends the prompt line.
    std::fprintf(stderr, "\n");
    return pin;
}

std::string Option(const PinKind& kind, const char* suffix) {
    return std::string(kind.option) + suffix;
}

}  // namespace

// Only the buffer's current characters are wiped; a moved-from Secret was cleared and wipes
// nothing.
Secret::~Secret() { OPENSSL_cleanse(text_.data(), text_.size()); }

std::vector<OptionRule> PinOptions(const PinKind& kind) {
    return {{Option(kind, ""), true}, {Option(kind, "-file"), true}, {Option(kind, "-env"), true}};
}

bool PinGiven(const Args& args, const PinKind& kind) {
    return args.Has(Option(kind, "")) || args.Has(Option(kind, "-file")) ||
           args.Has(Option(kind, "-env")) || std::getenv(kind.env) != nullptr;
}

Secret ReadPin(const Args& args, const PinKind& kind) {
    // The order of these checks sets precedence: a file beats a named variable, which beats the
    // bare option, which beats the kind's own variable.
    if (const auto file = args.Value(Option(kind, "-file"))) {
        return Secret(FirstLineOf(*file));
    }
    if (const auto var = args.Value(Option(kind, "-env"))) {
        const char* value = std::getenv(var->c_str());
        if (value == nullptr) {
            Usage("the variable " + *var + " named by --" + Option(kind, "-env") + " is not set");
        }
        return Secret(value);
    }
    if (const auto value = args.Value(Option(kind, ""))) {
        return Secret(*value == "-" ? ReadLine(stdin, "standard input") : *value);
    }
    if (const char* value = std::getenv(kind.env)) {
        return Secret(value);
    }
    // With no terminal there is nobody to prompt, so the missing source is a usage error that
    // lists the four ways to give one.
    if (!isatty(STDIN_FILENO)) {
        Usage(std::string("no ") + kind.prompt + " given: use --" + kind.option + "-file F, --" +
              kind.option + "-env VAR, --" + kind.option + " - or " + kind.env);
    }
    Secret pin(Prompt(kind.prompt));
    // The confirmation is held in a Secret too, so it is wiped when it leaves scope, whether or
    // not it matches.
    if (kind.confirm) {
        const Secret again(Prompt(std::string(kind.prompt) + " again"));
        if (again.text() != pin.text()) {
            Usage("the two PINs typed differ");
        }
    }
    return pin;
}

}  // namespace vtool
