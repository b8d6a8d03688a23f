// data read/write of the token's three files; index show/add for the
// container index kept in file_CSP.
#include <set>

#include "commands.h"
#include "container_index.h"
#include "errors.h"
#include "session.h"
#include "vesk.h"

namespace vtool {
namespace {

const char kIndexFile[] = "file_CSP";

std::string FileName(const Args& args) {
    static const std::set<std::string> names = {"file_CSP", "NOTES_ID", "NOTES_DATA"};
    const std::string name = args.One("NAME (file_CSP, NOTES_ID or NOTES_DATA)");
    if (names.count(name) == 0) {
        Usage("the token's files are file_CSP, NOTES_ID and NOTES_DATA");
    }
    return name;
}

// A token that has never had an index gives an empty one.
Bytes ReadIndex(Token& token) {
    try {
        return token.ReadData(kIndexFile);
    } catch (const ToolError& error) {
        if (error.code == VESK_E_REFUSED) {  // the file could not be opened
            return {};
        }
        throw;
    }
}

}  // namespace

int RunDataRead(const Words& words, Output& output) {
    const Args args = Args::Parse(words, Join({{"out", true}, {"hex", false}}, PinOptions(kUserPin)));
    const std::string name = FileName(args);
    const DataTarget target(args, DataTarget::kBinary, output);
    const auto token = OpenToken(args, PinUse::kIfGiven, output);
    output.fields().Set("file", name);
    target.Emit(token->ReadData(name), output);
    return kExitOk;
}

int RunDataWrite(const Words& words, Output& output) {
    const Args args = Args::Parse(words, Join({{"in", true}}, PinOptions(kUserPin)));
    const std::string name = FileName(args);
    const Bytes data = ReadInput(args.Required("in"));
    const auto token = OpenToken(args, PinUse::kIfGiven, output);
    token->WriteData(name, data);
    output.fields().Set("file", name);
    output.fields().Set("bytes", static_cast<long long>(data.size()));
    output.Line("wrote " + std::to_string(data.size()) + " bytes to " + name);
    return kExitOk;
}

int RunIndexShow(const Words& words, Output& output) {
    const Args args = Args::Parse(words, PinOptions(kUserPin));
    args.NoPositional();
    const auto token = OpenToken(args, PinUse::kIfGiven, output);
    const Bytes image = ReadIndex(*token);
    std::string list = "[";
    for (const IndexEntry& entry : ListedContainers(image)) {
        output.Line("entry " + std::to_string(entry.entry) + ": " + entry.name);
        list += (list.size() > 1 ? "," : "") + std::string("{\"entry\":") +
                std::to_string(entry.entry) + ",\"name\":" + JsonObject::Quote(entry.name) + "}";
    }
    output.fields().SetRaw("containers", list + "]");
    output.fields().SetBool("magic_ok", IndexMagicMatches(image));
    if (image.empty()) {
        output.Line("(the token has no index yet)");
    } else if (!IndexMagicMatches(image)) {
        output.Line("(the index does not start with the usual magic A4 A3 A2 A1)");
    }
    return kExitOk;
}

int RunIndexAdd(const Words& words, Output& output) {
    const Args args = Args::Parse(words, PinOptions(kUserPin));
    const std::string name = args.One("CONTAINER (a container name)");
    const auto token = OpenToken(args, PinUse::kIfGiven, output);
    const Bytes image = ReadIndex(*token);
    output.fields().Set("container", name);
    for (const IndexEntry& entry : ListedContainers(image)) {
        if (entry.name == name) {
            output.fields().Set("entry", static_cast<long long>(entry.entry));
            output.fields().SetBool("added", false);
            output.Line("container " + name + " is already listed in entry " +
                        std::to_string(entry.entry));
            return kExitOk;
        }
    }
    int entry = 0;
    const Bytes updated = AddContainer(image, name, &entry);
    // Writing the index asks the token to create every container it lists.
    token->WriteData(kIndexFile, updated);
    output.fields().Set("entry", static_cast<long long>(entry));
    output.fields().SetBool("added", true);
    output.Line("container " + name + " listed in entry " + std::to_string(entry));
    return kExitOk;
}

}  // namespace vtool
