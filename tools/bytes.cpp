/*
 * Whole-file byte input and output over C stdio, plus lowercase hex text. ReadInput reads a named
 * file, or standard input for "-", in 64 KiB chunks. WriteFile creates or truncates a file.
 * Failures go through Fail with the strerror text of errno appended.
 */
#include "bytes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "errors.h"

namespace vtool {
namespace {

// Lets File close its stream when it goes out of scope.
struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Must run right after the failing stdio call, since it reads errno at that moment.
std::string Reason(const std::string& what, const std::string& path) {
    return "cannot " + what + " " + path + ": " + std::strerror(errno);
}

Bytes ReadAll(FILE* file, const std::string& path) {
    Bytes bytes;
    unsigned char chunk[65536];
    size_t got;
    // fread returns 0 both at end of file and on error, and ferror afterwards tells the two apart.
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    if (std::ferror(file)) {
        Fail(Reason("read", path));
    }
    return bytes;
}

}  // namespace

// Each byte becomes two lowercase digits, high nibble first, so 0xA5 gives "a5".
std::string Hex(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

Bytes ReadInput(const std::string& path) {
    if (path == "-") {
        return ReadAll(stdin, "standard input");
    }
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        Fail(Reason("open", path));
    }
    return ReadAll(file.get(), path);
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        Fail(Reason("create", path));
    }
    // An empty byte string skips fwrite and still leaves an empty file behind.
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
        Fail(Reason("write", path));
    }
    // release hands the stream over so that fclose runs here and its result is checked; buffered
    // data may fail to reach the file only at close.
    if (std::fclose(file.release()) != 0) {
        Fail(Reason("write", path));
    }
}

}  // namespace vtool
