// What a command shows: result lines or one JSON object on stdout, data on
// stdout or in a file, progress and details on stderr.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "args.h"
#include "bytes.h"

namespace vtool {

// A flat JSON object whose members keep the order they were set in.
class JsonObject {
public:
    void Set(const std::string& key, const std::string& text);
    void Set(const std::string& key, const char* text) { Set(key, std::string(text)); }
    void Set(const std::string& key, long long number);
    void SetBool(const std::string& key, bool value);
    void SetRaw(const std::string& key, const std::string& json);
    std::string Text() const;
    static std::string Quote(const std::string& text);

private:
    std::vector<std::pair<std::string, std::string>> members_;
};

class Output {
public:
    Output(bool json, bool verbose) : json_(json), verbose_(verbose) {}
    bool json() const { return json_; }
    bool verbose() const { return verbose_; }
    JsonObject& fields() { return fields_; }

    // A result worth showing: "key: value" on stdout, or a JSON member.
    void Result(const std::string& key, const std::string& value);
    void Result(const std::string& key, long long value);
    // A sentence on stdout in text mode; JSON carries the same by fields.
    void Line(const std::string& text) const;
    // Shown on stderr while long work runs, when stderr is a terminal.
    void Progress(const std::string& text) const;
    // Shown on stderr with -v only.
    void Verbose(const std::string& text) const;

    // The closing JSON object of a command, on stdout.
    void FinishJson(const std::string& command, bool ok, const std::string& error, int code,
                    bool hasCode);

private:
    bool json_;
    bool verbose_;
    JsonObject fields_;
};

// Where a command's data goes: --out FILE, or stdout. Binary data is never
// written to a terminal unless asked for with --out - or shown with --hex;
// that is checked before any token work.
class DataTarget {
public:
    enum Kind { kBinary, kText };
    DataTarget(const Args& args, Kind kind, const Output& output);
    void Emit(const Bytes& data, Output& output) const;

private:
    Kind kind_;
    std::string path_;  // empty or "-" for stdout
    bool hex_;
};

}  // namespace vtool
