// What the demo works with: a directory for the files it makes, and its
// report, one line per step (or one JSON array).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bytes.h"
#include "errors.h"
#include "output.h"

namespace vtool {

// The files the demo makes: kept in --dir, else in a directory that goes
// away with the demo.
class WorkDir {
public:
    // With --dir the given path is used. The mkdir result is ignored, so an existing directory is
    // fine, and such files are never deleted.
    explicit WorkDir(const std::optional<std::string>& keep) {
        if (keep) {
            path_ = *keep;
            mkdir(path_.c_str(), 0700);
            return;
        }
        // An unset or empty TMPDIR falls back to /tmp; mkdtemp replaces the six X's in place.
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vesk-demo.XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            Fail("cannot make a working directory");
        }
        path_ = pattern;
        temporary_ = true;
    }
    // Only a temporary directory is cleaned up. Only the files made through Put are unlinked, so
    // rmdir leaves the directory in place if anything else was put there.
    ~WorkDir() {
        if (!temporary_) {
            return;
        }
        for (const std::string& name : made_) {
            unlink((path_ + "/" + name).c_str());
        }
        rmdir(path_.c_str());
    }
    std::string Put(const std::string& name, const Bytes& data) {
        WriteFile(Path(name), data);
        made_.push_back(name);
        return Path(name);
    }
    std::string Path(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    bool temporary_ = false;
    std::vector<std::string> made_;
};

class Report {
public:
    explicit Report(Output& output) : output_(output) {}
    // Runs one step; its result text goes on the report line.
    void Step(const std::string& title, const std::function<std::string()>& body) {
        ++count_;
        std::string result;
        try {
            result = body();
        } catch (const ToolError& error) {
            Print(title, "FAILED: " + std::string(error.what()));
            Record(title, error.what(), false);
            throw ToolError(
                error.exit,
                "step " + std::to_string(count_) + " (" + title + ") failed: " + error.what(),
                error.code);
        }
        Print(title, result);
        Record(title, result, true);
    }
    void Finish(const std::string& closing) {
        // The "[" that steps_ starts with is closed here, giving a JSON array; SetRaw keeps it
        // from being quoted as text.
        output_.fields().SetRaw("steps", steps_ + "]");
        output_.fields().Set("result", closing);
        output_.Line(closing);
    }
    int count() const { return count_; }

private:
    // Pads the title with dots to 36 characters: "format the token " is 17 characters and gets 19
    // dots. The number takes two columns, as in " 3. ".
    void Print(const std::string& title, const std::string& result) const {
        std::string dots = title + " ";
        dots.resize(std::max<size_t>(dots.size(), 36), '.');
        char number[8];
        std::snprintf(number, sizeof number, "%2d. ", count_);
        output_.Line(number + dots + " " + result);
        // Flushing shows each line before the next step, which may be slow, begins.
        std::fflush(stdout);
    }
    void Record(const std::string& title, const std::string& result, bool ok) {
        // steps_ is just "[" before the first record, so a comma goes only between records.
        steps_ += (steps_.size() > 1 ? "," : "") + std::string("{\"step\":") +
                  std::to_string(count_) + ",\"title\":" + JsonObject::Quote(title) +
                  ",\"ok\":" + (ok ? "true" : "false") +
                  ",\"result\":" + JsonObject::Quote(result) + "}";
    }
    Output& output_;
    int count_ = 0;
    std::string steps_ = "[";
};

}  // namespace vtool
