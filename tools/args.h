// Command-line parsing: positional words and --options, checked against
// the options a command accepts.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vtool {

struct OptionRule {
    std::string name;  // without the leading "--"
    bool takesValue;
};

class Args {
public:
    // Parses words after the command's own name. Unknown options, missing
    // values and stray text are usage errors.
    static Args Parse(const std::vector<std::string>& words,
                      const std::vector<OptionRule>& options);

    const std::vector<std::string>& positional() const { return positional_; }
    bool Has(const std::string& name) const { return values_.count(name) != 0; }
    std::optional<std::string> Value(const std::string& name) const;
    std::string Required(const std::string& name) const;
    // The one positional word a command takes, e.g. a key name.
    std::string One(const char* what) const;
    void NoPositional() const;

private:
    std::vector<std::string> positional_;
    std::map<std::string, std::string> values_;
};

}  // namespace vtool
