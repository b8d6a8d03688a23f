/*
 * Turns a command's words into positional words and a map of option values, checking each --option
 * against the rules the command passes in. Parse walks the words once, then checks that at most
 * one of --in, --pin and --passphrase names standard input. Value, Required, One and NoPositional
 * read the result afterwards. Errors are reported through Usage.
 */
#include "args.h"

#include "errors.h"

namespace vtool {
namespace {

// Linear search by exact name. It returns nullptr when no rule matches, which Parse reports as an
// unknown option.
const OptionRule* Find(const std::vector<OptionRule>& options, const std::string& name) {
    for (const OptionRule& option : options) {
        if (name == option.name) {
            return &option;
        }
    }
    return nullptr;
}

// Standard input can carry one thing: data read first would take the PIN's
// line with it, and a PIN read first would be read as data.
void OneUseOfStandardInput(const std::map<std::string, std::string>& values) {
    std::string first;
    // The names are checked in this fixed order, so first is the earliest one whose value is "-".
    // The message names the secret: the later name when the earlier is in, otherwise the earlier.
    // For --in - --pin -, secret is pin, so the message asks for the PIN with --pin-file F or
    // --pin-env VAR.
    for (const char* name : {"in", "pin", "passphrase"}) {
        const auto it = values.find(name);
        if (it == values.end() || it->second != "-") {
            continue;
        }
        if (!first.empty()) {
            const std::string secret = first == "in" ? std::string(name) : first;
            Usage("--" + first + " - and --" + name +
                  " - would both read standard input; give "
                  "the " +
                  (secret == "pin" ? "PIN" : secret) + " with --" + secret + "-file F or --" +
                  secret + "-env VAR");
        }
        first = name;
    }
}

}  // namespace

Args Args::Parse(const std::vector<std::string>& words, const std::vector<OptionRule>& options) {
    Args args;
    bool optionsEnded = false;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // A word is positional after "--", or when it does not start with two dashes. A lone "-"
        // is shorter than two characters, so it is positional too.
        if (optionsEnded || word.size() < 2 || word.compare(0, 2, "--") != 0) {
            args.positional_.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = word.substr(2);
        std::optional<std::string> inlineValue;
        // Splits at the first '=', so --in=a=b gives the name in and the value a=b. An empty value
        // after '=' is kept as given.
        if (const size_t eq = name.find('='); eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name.resize(eq);
        }
        const OptionRule* option = Find(options, name);
        if (option == nullptr) {
            Usage("unknown option --" + name);
        }
        if (!option->takesValue) {
            if (inlineValue) {
                Usage("--" + name + " takes no value");
            }
            // Flags are stored with an empty value so that Has finds them. A repeated option
            // overwrites its earlier value.
            args.values_[name] = "";
            continue;
        }
        if (inlineValue) {
            args.values_[name] = *inlineValue;
        } else if (i + 1 < words.size()) {
            args.values_[name] = words[++i];
        } else {
            Usage("--" + name + " needs a value");
        }
    }
    // Runs after every word is parsed, so the order of the options on the line does not matter.
    OneUseOfStandardInput(args.values_);
    return args;
}

std::optional<std::string> Args::Value(const std::string& name) const {
    const auto it = values_.find(name);
    if (it == values_.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::string Args::Required(const std::string& name) const {
    const auto value = Value(name);
    if (!value) {
        Usage("--" + name + " is required");
    }
    return *value;
}

// Exactly one positional word is expected. what names it in the missing-argument message, and when
// there are extras, the second word is the one reported.
std::string Args::One(const char* what) const {
    if (positional_.empty()) {
        Usage(std::string("missing ") + what);
    }
    if (positional_.size() > 1) {
        Usage("unexpected argument '" + positional_[1] + "'");
    }
    return positional_[0];
}

void Args::NoPositional() const {
    if (!positional_.empty()) {
        Usage("unexpected argument '" + positional_[0] + "'");
    }
}

}  // namespace vtool
