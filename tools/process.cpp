/*
 * Runs a program through fork and execvp, collects its standard output and standard error through
 * one pipe, then waits for it to finish. The parent reads until the pipe reports end of input,
 * which comes only once every write end is closed, the child's included.
 */
#include "process.h"

#include <sys/wait.h>
#include <unistd.h>

#include "errors.h"

namespace vtool {
namespace {

// Closes its descriptor on scope exit unless fd has been set to -1.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

}  // namespace

ProgramResult RunProgram(const std::vector<std::string>& argv) {
    int ends[2];
    if (pipe(ends) != 0) {
        Fail("cannot run " + argv[0]);
    }
    Fd readEnd{ends[0]};
    Fd writeEnd{ends[1]};
    // Both streams are flushed, so the child starts with empty stdio buffers.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) {
        Fail("cannot run " + argv[0]);
    }
    if (pid == 0) {
        dup2(writeEnd.fd, STDOUT_FILENO);
        dup2(writeEnd.fd, STDERR_FILENO);
        close(readEnd.fd);
        close(writeEnd.fd);
        std::vector<char*> args;
        for (const std::string& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when execvp fails. Exit code 127 then reports a program that could not be
        // started, with nothing written to the pipe.
        _exit(127);
    }
    // The parent must close its own write end, or read would never see end of input. Setting fd to
    // -1 keeps the destructor from closing it again.
    close(writeEnd.fd);
    writeEnd.fd = -1;
    ProgramResult result{-1, ""};
    char chunk[4096];
    ssize_t got;
    while ((got = read(readEnd.fd, chunk, sizeof chunk)) > 0) {
        result.out.append(chunk, static_cast<size_t>(got));
    }
    int status = 0;
    // exitCode stays -1 when the child was ended by a signal or waitpid fails.
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    return result;
}

}  // namespace vtool
