// vesk-tool: drives a token through the vesk_rq_dll library.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "errors.h"
#include "softtoken.h"

using namespace vtool;

namespace {

const char kSummary[] =
    "Usage: vesk-tool [--json] [-v] COMMAND [ARGUMENTS]\n"
    "       vesk-tool COMMAND --help\n"
    "\n"
    "Drives a cryptographic token through the vesk_rq_dll library.\n"
    "\n"
    "Commands:\n";

const char kDetails[] =
    "\n"
    "Options:\n"
    "  --json   one JSON object per command on stdout (data inside it as hex or text)\n"
    "  -v       show each library call and its return code on stderr\n"
    "  --help   this text; COMMAND --help for one command\n"
    "\n"
    "PINs: --pin-file F (its first line), --pin-env VAR, --pin - (a line of\n"
    "standard input), else $VESK_PIN, else a prompt without echo when standard\n"
    "input is a terminal. --pin PIN puts the PIN on the command line, where other\n"
    "users of the machine can see it. After 'format' the user PIN is 7395.\n"
    "\n"
    "Output: data on stdout (or in --out FILE), never binary to a terminal unless\n"
    "asked; errors on stderr as 'vesk-tool: COMMAND: what went wrong (code N)',\n"
    "N being the library's return code.\n"
    "\n"
    "Exit codes:\n"
    "  0  success\n"
    "  1  failure\n"
    "  2  usage error\n"
    "  3  the token refused the PIN: wrong, or locked after too many wrong tries\n"
    "     (the library reports both alike; 'pin unblock' lifts a lock)\n"
    "  4  no token found\n"
    "  5  bad signature (verify)\n"
    "\n"
    "Token: the PKCS#11 module in $ZTKEY_PKCS11_MODULE (default SoftHSM2), with\n"
    "SoftHSM2's configuration in $SOFTHSM2_CONF. When neither is set and the\n"
    "default software token exists (see 'demo'), it is used.\n";

void PrintSummary(FILE* to) {
    std::fputs(kSummary, to);
    for (const Command& command : AllCommands()) {
        std::fprintf(to, "  %s\n", command.usage);
    }
    std::fputs(kDetails, to);
}

void PrintHelp(const Command& command) {
    std::printf("Usage: vesk-tool [--json] [-v] %s\n\n%s", command.usage, command.help);
}

const Command* Find(const std::string& name) {
    for (const Command& command : AllCommands()) {
        if (name == command.name) {
            return &command;
        }
    }
    return nullptr;
}

// "pin" alone: the commands of the group, one usage line each.
std::string GroupUsage(const std::string& group) {
    std::string lines;
    for (const Command& command : AllCommands()) {
        if (std::strncmp(command.name, (group + " ").c_str(), group.size() + 1) == 0) {
            lines += std::string(lines.empty() ? "" : "\n") + "  vesk-tool " + command.usage;
        }
    }
    return lines;
}

bool IsHelp(const std::string& word) { return word == "--help" || word == "-h"; }

int Report(const std::string& name, const ToolError& error, Output& output) {
    std::string line = "vesk-tool: " + name + ": " + error.what();
    if (error.code) {
        line += " (code " + std::to_string(*error.code) + ")";
    }
    if (error.exit == kExitUsage) {
        line += "\n  (see 'vesk-tool " + name + " --help')";
    }
    std::fprintf(stderr, "%s\n", line.c_str());
    if (output.json()) {
        output.FinishJson(name, false, error.what(), error.code.value_or(0),
                          error.code.has_value());
    }
    return error.exit;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words;
    bool json = false;
    bool verbose = false;
    bool help = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--") {
            words.insert(words.end(), argv + i, argv + argc);
            break;
        }
        if (word == "--json") {
            json = true;
        } else if (word == "-v" || word == "--verbose") {
            verbose = true;
        } else if (IsHelp(word)) {
            help = true;
        } else {
            words.push_back(word);
        }
    }
    if (!words.empty() && words[0] == "help") {
        words.erase(words.begin());
        help = true;
    }
    if (words.empty()) {
        PrintSummary(help ? stdout : stderr);
        return help ? kExitOk : kExitUsage;
    }

    Output output(json, verbose);
    const Command* command = words.size() > 1 ? Find(words[0] + " " + words[1]) : nullptr;
    size_t used = 2;
    if (command == nullptr) {
        command = Find(words[0]);
        used = 1;
    }
    if (command == nullptr && !GroupUsage(words[0]).empty()) {
        if (help) {
            std::printf("%s\n", GroupUsage(words[0]).c_str());
            return kExitOk;
        }
        return Report(words[0],
                      ToolError(kExitUsage, "which one?\n" + GroupUsage(words[0])), output);
    }
    if (command == nullptr) {
        const std::string group = words.size() > 1 ? words[0] + " " + words[1] : words[0];
        return Report(words[0], ToolError(kExitUsage, "unknown command '" + group + "'"), output);
    }
    if (help) {
        PrintHelp(*command);
        return kExitOk;
    }
    const std::vector<std::string> rest(words.begin() + static_cast<long>(used), words.end());
    try {
        if (std::strcmp(command->name, "verify") != 0) {
            UseDefaultSoftToken(output);
        }
        const int exit = command->run(rest, output);
        if (json) {
            output.FinishJson(command->name, true, "", 0, false);
        }
        return exit;
    } catch (const ToolError& error) {
        return Report(command->name, error, output);
    } catch (const std::exception& error) {
        return Report(command->name, ToolError(kExitFailure, error.what()), output);
    }
}
