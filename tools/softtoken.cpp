/*
 * Finds and sets up SoftHSM2 software tokens through environment variables. UseDefaultSoftToken
 * points SOFTHSM2_CONF at a per-user configuration when no token has been chosen, and NamedToken
 * describes the token the environment selects. DemoToken runs the set-up script through
 * RunProgram, takes the configuration path from what the script prints and points the environment
 * at it. Its destructor removes the token's directory unless that directory was kept.
 */
#include "softtoken.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

#include "errors.h"
#include "process.h"

namespace vtool {
namespace {

const char kConfVar[] = "SOFTHSM2_CONF";
const char kModuleVar[] = "ZTKEY_PKCS11_MODULE";

bool Exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

std::string DefaultDir() {
    // XDG_DATA_HOME counts only when it is set and nonempty. Without HOME, the path falls back
    // under the current directory.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) {
        return std::string(data) + "/vesk/softhsm";
    }
    const char* home = std::getenv("HOME");
    return std::string(home ? home : ".") + "/.local/share/vesk/softhsm";
}

std::string DefaultConf() { return DefaultDir() + "/softhsm2.conf"; }

std::string ExecutableDir() {
    char path[PATH_MAX];
    // readlink writes no NUL, so the text is built from its length n, and a failure gives the
    // current directory. If the path holds no slash, rfind gives npos and the whole path is
    // returned.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        return ".";
    }
    std::string text(path, static_cast<size_t>(n));
    return text.substr(0, text.rfind('/'));
}

// Installed beside the tool as vesk-softtoken; in a build tree, the
// source tree's scripts/softtoken.
std::string FindScript() {
    const std::string candidates[] = {ExecutableDir() + "/vesk-softtoken",
                                      std::string(VESK_SOURCE_DIR) + "/scripts/softtoken"};
    for (const std::string& candidate : candidates) {
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    // The bare name is left for execvp to look up in PATH.
    return "vesk-softtoken";  // from PATH
}

// The script prints the line "export SOFTHSM2_CONF=PATH" for a shell.
std::string ConfFromScriptOutput(const std::string& out) {
    const std::string key = std::string(kConfVar) + "=";
    const size_t at = out.find(key);
    if (at == std::string::npos) {
        return "";
    }
    std::string value = out.substr(at + key.size());
    value = value.substr(0, value.find_first_of("\r\n"));
    // Only the first character is tested, and the last one is dropped with it. Example: '/tmp/a
    // b/softhsm2.conf' in quotes gives /tmp/a b/softhsm2.conf.
    if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"')) {
        return value.substr(1, value.size() - 2);
    }
    // Shell escapes, as printf %q writes them for spaces and the like.
    std::string plain;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            ++i;
        }
        plain += value[i];
    }
    return plain;
}

}  // namespace

void UseDefaultSoftToken(const Output& output) {
    // Any choice already made in the environment wins, and nothing changes when the default
    // configuration does not exist.
    if (std::getenv(kConfVar) || std::getenv(kModuleVar) || !Exists(DefaultConf())) {
        return;
    }
    setenv(kConfVar, DefaultConf().c_str(), 1);
    output.Verbose("using the software token of " + DefaultConf());
}

std::string NamedToken() {
    // Same order as UseDefaultSoftToken: a named module first, then a configuration.
    if (const char* module = std::getenv(kModuleVar)) {
        return std::string("the token of the PKCS#11 module ") + module;
    }
    if (const char* conf = std::getenv(kConfVar)) {
        return std::string("the SoftHSM2 token of ") + conf;
    }
    return "the default software token in " + DefaultDir();
}

DemoToken::DemoToken(const std::optional<std::string>& keep, const Output& output)
    : kept_(keep.has_value()) {
    if (keep) {
        dir_ = *keep;
    } else {
        const char* tmp = std::getenv("TMPDIR");
        // mkdtemp replaces the six X characters in place, so pattern then holds the name of the
        // created directory.
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vesk-token.XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            Fail("cannot make a directory for the demo's token");
        }
        dir_ = pattern;
    }
    const std::string script = FindScript();
    output.Progress("making the demo's software token in " + dir_ + " with " + script + "...");
    const ProgramResult made = RunProgram({script, dir_});
    conf_ = ConfFromScriptOutput(made.out);
    // Exit code 127 with no output is what RunProgram's child gives when execvp cannot start the
    // script.
    if (made.exitCode == 127 && made.out.empty()) {
        Fail(
            "the token set-up script vesk-softtoken was not found (beside the tool, in the "
            "source tree's scripts/, or on PATH)");
    }
    if (made.exitCode != 0 || conf_.empty()) {
        Fail("the software token could not be made by " + script + ":\n" + made.out);
    }
    // SoftHSM2 is the module that serves it, whatever module was named.
    unsetenv(kModuleVar);
    setenv(kConfVar, conf_.c_str(), 1);
}

DemoToken::~DemoToken() {
    if (!kept_) {
        std::error_code ignored;
        // Removal errors are ignored, so the destructor cannot throw.
        std::filesystem::remove_all(dir_, ignored);
    }
}

}  // namespace vtool
