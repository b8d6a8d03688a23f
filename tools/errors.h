// Exit codes and the one error type every command reports through.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace vtool {

// Exit codes, documented in `vesk-tool --help`.
enum Exit : int {
    kExitOk = 0,
    kExitFailure = 1,
    kExitUsage = 2,
    // The library answers a wrong PIN and a locked one with the same code,
    // so one exit code covers both.
    kExitWrongPin = 3,
    kExitNoToken = 4,
    kExitBadSignature = 5,
};

// A command that cannot go on. `code` is the library's return code when
// one is the cause; main prints "vesk-tool: COMMAND: message (code N)".
struct ToolError : std::runtime_error {
    ToolError(int exitCode, const std::string& message, std::optional<int> libraryCode = {})
        : std::runtime_error(message), exit(exitCode), code(libraryCode) {}
    int exit;
    std::optional<int> code;
};

[[noreturn]] inline void Usage(const std::string& message) { throw ToolError(kExitUsage, message); }
[[noreturn]] inline void Fail(const std::string& message) {
    throw ToolError(kExitFailure, message);
}

}  // namespace vtool
