// Running a helper program (the token set-up script, the openssl command)
// and collecting what it prints.
#pragma once

#include <string>
#include <vector>

namespace vtool {

struct ProgramResult {
    int exitCode;     // -1 when it could not be run or did not exit normally
    std::string out;  // standard output and standard error together
};

ProgramResult RunProgram(const std::vector<std::string>& argv);

}  // namespace vtool
