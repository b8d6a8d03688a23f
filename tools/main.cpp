// vesk-tool: drives a token through the vesk_rq_dll library.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "errors.h"
#include "help_text.h"
#include "softtoken.h"

using namespace vtool;

namespace {

void PrintSummary(FILE* to) {
    std::fputs(HelpIntro(), to);
    for (const Command& command : AllCommands()) {
        std::fprintf(to, "  %s\n", command.usage);
    }
    std::fputs(HelpDetails(), to);
}

void PrintHelp(const Command& command) {
    std::printf("Usage: vesk-tool [--json] [-v] %s\n\n%s", command.usage, command.help);
}

const Command* Find(const std::string& typed) {
    const char* alias = CommandForAlias(typed);
    const std::string name = alias ? alias : typed;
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
    // The code ends the first line; lines after it say what to do.
    std::string line = "vesk-tool: " + name + ": " + error.what();
    if (error.code) {
        line.insert(std::min(line.find('\n'), line.size()),
                    " (code " + std::to_string(*error.code) + ")");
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
        if (word == "--version" || word == "-V") {
            std::printf("vesk-tool %s\n", VESK_VERSION);
            return kExitOk;
        }
        // Build-time helpers: the man page and the bash completion.
        if (word == "--man-page" || word == "--bash-completion") {
            std::fputs((word == "--man-page" ? ManPage() : BashCompletion()).c_str(), stdout);
            return kExitOk;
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
        return Report(words[0], ToolError(kExitUsage, "which one?\n" + GroupUsage(words[0])),
                      output);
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
