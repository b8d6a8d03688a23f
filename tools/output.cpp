#include "output.h"

#include <unistd.h>

#include <cstdio>

#include "errors.h"

namespace vtool {

std::string JsonObject::Quote(const std::string& text) {
    std::string quoted = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': quoted += "\\\""; break;
        case '\\': quoted += "\\\\"; break;
        case '\n': quoted += "\\n"; break;
        case '\r': quoted += "\\r"; break;
        case '\t': quoted += "\\t"; break;
        default:
            if (c < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                quoted += escape;
            } else {
                quoted += static_cast<char>(c);
            }
        }
    }
    return quoted + "\"";
}

void JsonObject::Set(const std::string& key, const std::string& text) { SetRaw(key, Quote(text)); }
void JsonObject::Set(const std::string& key, long long number) {
    SetRaw(key, std::to_string(number));
}
void JsonObject::SetBool(const std::string& key, bool value) {
    SetRaw(key, value ? "true" : "false");
}

void JsonObject::SetRaw(const std::string& key, const std::string& json) {
    for (auto& member : members_) {
        if (member.first == key) {
            member.second = json;
            return;
        }
    }
    members_.emplace_back(key, json);
}

std::string JsonObject::Text() const {
    std::string text = "{";
    for (size_t i = 0; i < members_.size(); ++i) {
        text += (i ? "," : "") + Quote(members_[i].first) + ":" + members_[i].second;
    }
    return text + "}";
}

void Output::Result(const std::string& key, const std::string& value) {
    fields_.Set(key, value);
    if (!json_) {
        std::printf("%s: %s\n", key.c_str(), value.c_str());
    }
}

void Output::Result(const std::string& key, long long value) {
    fields_.Set(key, value);
    if (!json_) {
        std::printf("%s: %lld\n", key.c_str(), value);
    }
}

void Output::Line(const std::string& text) const {
    if (!json_) {
        std::printf("%s\n", text.c_str());
    }
}

void Output::Progress(const std::string& text) const {
    if (verbose_ || isatty(STDERR_FILENO)) {
        std::fprintf(stderr, "vesk-tool: %s\n", text.c_str());
    }
}

void Output::Verbose(const std::string& text) const {
    if (verbose_) {
        std::fprintf(stderr, "vesk-tool: %s\n", text.c_str());
    }
}

void Output::FinishJson(const std::string& command, bool ok, const std::string& error, int code,
                        bool hasCode) {
    JsonObject object;
    object.Set("command", command);
    object.SetBool("ok", ok);
    if (!ok) {
        object.Set("error", error);
        if (hasCode) {
            object.Set("code", static_cast<long long>(code));
        }
    }
    std::string text = object.Text();
    const std::string rest = fields_.Text();
    if (rest.size() > 2) {
        text.pop_back();
        text += "," + rest.substr(1);
    }
    std::printf("%s\n", text.c_str());
}

DataTarget::DataTarget(const Args& args, Kind kind, const Output& output)
    : kind_(kind), path_(args.Value("out").value_or("")), hex_(args.Has("hex")) {
    const bool toStdout = path_.empty() || path_ == "-";
    if (kind_ == kBinary && toStdout && !hex_ && !output.json() && path_.empty() &&
        isatty(STDOUT_FILENO)) {
        Usage("refusing to write binary data to a terminal: use --out FILE, --out - or --hex");
    }
}

void DataTarget::Emit(const Bytes& data, Output& output) const {
    output.fields().Set("bytes", static_cast<long long>(data.size()));
    if (!path_.empty() && path_ != "-") {
        WriteFile(path_, data);
        output.fields().Set("out", path_);
        output.Verbose("wrote " + std::to_string(data.size()) + " bytes to " + path_);
        return;
    }
    if (output.json()) {
        if (kind_ == kText) {
            output.fields().Set("text", std::string(data.begin(), data.end()));
        } else {
            output.fields().Set("hex", Hex(data));
        }
        return;
    }
    if (hex_) {
        std::printf("%s\n", Hex(data).c_str());
        return;
    }
    if (!data.empty() && std::fwrite(data.data(), 1, data.size(), stdout) != data.size()) {
        Fail("cannot write to standard output");
    }
}

}  // namespace vtool
