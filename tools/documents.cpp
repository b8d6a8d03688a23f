// The man page and the bash completion, made from the help texts and the
// command table, so that neither can fall behind the tool.
#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "commands.h"
#include "help_text.h"

namespace vtool {
namespace {

// Text as roff shows it verbatim: backslashes escaped, no line taken for
// a request, hyphens as minus signs so that options can be searched for.
std::string Roff(const std::string& text) {
    // Puts \& before a leading '.' or '\'' so roff does not read the line as a request. Writes '\'
    // as \e and '-' as \-, so "-v" becomes "\-v".
    std::string out;
    bool lineStart = true;
    for (char c : text) {
        if (lineStart && (c == '.' || c == '\'')) {
            out += "\\&";
        }
        out += c == '\\' ? std::string("\\e") : c == '-' ? std::string("\\-") : std::string(1, c);
        lineStart = c == '\n';
    }
    return out;
}

std::string Verbatim(const std::string& text) { return ".nf\n" + Roff(text) + ".fi\n"; }

// The paragraphs of a text are separated by blank lines; the first is 0.
std::string Paragraph(const std::string& text, int which) {
    // Skips `which` blank-line separators. With which = 1 on the intro, begin lands after the
    // usage lines. Too few paragraphs gives "".
    size_t begin = 0;
    for (int i = 0; i < which && begin != std::string::npos; ++i) {
        begin = text.find("\n\n", begin);
        begin = begin == std::string::npos ? begin : begin + 2;
    }
    if (begin == std::string::npos) {
        return "";
    }
    const size_t end = text.find("\n\n", begin);
    // The length end - begin + 1 keeps the paragraph's last newline. With no later blank line, the
    // rest of the text is taken.
    return text.substr(begin, end == std::string::npos ? end : end - begin + 1);
}

// "--pin-file" and the like, in the order they first appear.
std::vector<std::string> OptionsOf(const Command& command) {
    // Only long options match, so "-v" is not listed. Each option is kept once, at its first place
    // in the usage or the help.
    static const std::regex option("--[a-z][a-z-]*");
    const std::string text = std::string(command.usage) + "\n" + command.help;
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
         it != std::sregex_iterator(); ++it) {
        if (std::find(found.begin(), found.end(), it->str()) == found.end()) {
            found.push_back(it->str());
        }
    }
    return found;
}

std::string Join(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : " ") + word;
    }
    return text;
}

}  // namespace

std::string ManPage() {
    std::ostringstream out;
    out << ".TH VESK-TOOL 1 \"\" \"vesk-tool " << VESK_VERSION << "\" \"User Commands\"\n"
        << ".SH NAME\nvesk\\-tool \\- drive a cryptographic token through the vesk_rq_dll "
           "library\n"
        << ".SH SYNOPSIS\n"
        << Verbatim(Paragraph(HelpIntro(), 0)) << ".SH DESCRIPTION\n"
        << Roff(Paragraph(HelpIntro(), 1)) << ".SH COMMANDS\n";
    for (const Command& command : AllCommands()) {
        out << ".TP\n.B vesk\\-tool " << Roff(command.usage) << "\n" << Verbatim(command.help);
    }
    out << ".SH DETAILS\n" << Verbatim(HelpDetails());
    return out.str();
}

std::string BashCompletion() {
    // "ls" is the alias and "help" a word without an entry in the table, so both are seeded into
    // the first-word list.
    std::set<std::string> top = {"ls", "help"};
    std::map<std::string, std::vector<std::string>> groups;
    std::ostringstream options;
    for (const Command& command : AllCommands()) {
        const std::string name = command.name;
        // "key generate" adds "key" to the first words and "generate" to the key group. A one-word
        // name has no space, so substr(0, npos) keeps it whole.
        const size_t space = name.find(' ');
        top.insert(name.substr(0, space));
        if (space != std::string::npos) {
            groups[name.substr(0, space)].push_back(name.substr(space + 1));
        }
        // Emits one case line per full command name, offering its options plus --help.
        options << "        \"" << name << "\") opts=\"" << Join(OptionsOf(command))
                << " --help\" ;;\n";
    }
    std::ostringstream out;
    out << "# bash completion for vesk-tool, made by vesk-tool --bash-completion\n"
        << "_vesk_tool() {\n"
        << "    local cur=${COMP_WORDS[COMP_CWORD]} words=() w opts=\"\"\n"
        << "    for w in \"${COMP_WORDS[@]:1:COMP_CWORD-1}\"; do\n"
        << "        [[ $w == -* ]] || words+=(\"$w\")\n"
        << "    done\n"
        << "    if ((${#words[@]} == 0)); then\n"
        << "        COMPREPLY=($(compgen -W \"" << Join({top.begin(), top.end()})
        << " --json -v --help --version\" -- \"$cur\"))\n"
        << "        return\n"
        << "    fi\n"
        << "    case ${words[0]} in\n";
    // std::map keeps the groups sorted, so the generated script is the same from run to run.
    for (const auto& [group, members] : groups) {
        out << "    " << group << ") if ((${#words[@]} == 1)); then COMPREPLY=($(compgen -W \""
            << Join(members) << "\" -- \"$cur\")); return; fi ;;\n";
    }
    std::vector<std::string> groupNames;
    for (const auto& entry : groups) {
        groupNames.push_back(entry.first);
    }
    out << "    esac\n"
        << "    local name=${words[0]}\n"
        << "    [[ ${words[0]} == ls ]] && name=list\n"
        << "    ((${#words[@]} > 1)) && [[ \" " << Join(groupNames)
        << " \" == *\" ${words[0]} \"* ]] && name=\"${words[0]} ${words[1]}\"\n"
        << "    if [[ $cur == -* ]]; then\n"
        << "        case $name in\n"
        << options.str() << "        esac\n"
        << "        COMPREPLY=($(compgen -W \"$opts\" -- \"$cur\"))\n"
        << "    else\n"
        << "        COMPREPLY=($(compgen -f -- \"$cur\"))\n"
        << "    fi\n"
        << "}\n"
        << "complete -F _vesk_tool vesk-tool\n";
    return out.str();
}

}  // namespace vtool
