// data read/write of the token's three files; index show/add/remove for
// the container index kept in file_CSP.
#include <set>

#include "commands.h"
#include "container_index.h"
#include "errors.h"
#include "index_file.h"
#include "session.h"

namespace vtool {
namespace {

// The token's files hold at most 64 KiB.
constexpr size_t kFileMax = 65536;

// Only the three named token files are accepted; any other name is a usage error raised before the
// token is opened.
std::string FileName(const Args& args) {
    static const std::set<std::string> names = {"file_CSP", "NOTES_ID", "NOTES_DATA"};
    const std::string name = args.One("NAME (file_CSP, NOTES_ID or NOTES_DATA)");
    if (names.count(name) == 0) {
        Usage("the token's files are file_CSP, NOTES_ID and NOTES_DATA");
    }
    return name;
}

}  // namespace

// Reading a file uses the PIN only when given, and the bytes are emitted through a binary
// DataTarget.
int RunDataRead(const Words& words, Output& output) {
    const Args args =
        Args::Parse(words, Join({{"out", true}, {"hex", false}}, PinOptions(kUserPin)));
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
    // Checked before the token is opened; exactly 65536 bytes pass.
    if (data.size() > kFileMax) {
        Fail("the token's files hold at most " + std::to_string(kFileMax) +
             " bytes (64 KiB); "
             "the input has " +
             std::to_string(data.size()));
    }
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
    // Builds the JSON array by hand alongside the text lines. A comma goes before each entry after
    // the first, since by then list holds more than its opening bracket. Names pass through
    // JsonObject::Quote.
    const Bytes image = ReadIndexFile(*token);
    std::string list = "[";
    for (const IndexEntry& entry : ListedContainers(image)) {
        output.Line("entry " + std::to_string(entry.entry) + ": " + entry.name);
        list += (list.size() > 1 ? "," : "") + std::string("{\"entry\":") +
                std::to_string(entry.entry) + ",\"name\":" + JsonObject::Quote(entry.name) + "}";
    }
    output.fields().SetRaw("containers", list + "]");
    // magic_ok is reported even for an empty index. The text notes tell an empty index apart from
    // one whose leading bytes differ.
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
    const Bytes image = ReadIndexFile(*token);
    output.fields().Set("container", name);
    // A name that is already listed is reported with its entry and added false, and nothing is
    // written, so repeating add changes nothing.
    for (const IndexEntry& entry : ListedContainers(image)) {
        if (entry.name == name) {
            output.fields().Set("entry", static_cast<long long>(entry.entry));
            output.fields().SetBool("added", false);
            output.Line("container " + name + " is already listed in entry " +
                        std::to_string(entry.entry));
            return kExitOk;
        }
    }
    // entry receives the slot number that AddContainer reports for the new name.
    int entry = 0;
    const Bytes updated = AddContainer(image, name, &entry);
    // Writing the index asks the token to create every container it lists.
    token->WriteData(kIndexFile, updated);
    output.fields().Set("entry", static_cast<long long>(entry));
    output.fields().SetBool("added", true);
    output.Line("container " + name + " listed in entry " + std::to_string(entry));
    return kExitOk;
}

// Undone by 'index add': the container and its keys stay on the token.
int RunIndexRemove(const Words& words, Output& output) {
    const Args args = Args::Parse(words, PinOptions(kUserPin));
    const std::string name = args.One("CONTAINER (a container name)");
    const auto token = OpenToken(args, PinUse::kIfGiven, output);
    std::vector<int> entries;
    // RemoveContainer fills entries. When it stays empty the name was not listed and nothing is
    // written; otherwise only the first entry is reported.
    const Bytes updated = RemoveContainer(ReadIndexFile(*token), name, &entries);
    if (entries.empty()) {
        Fail("container " + name + " is not listed in the index");
    }
    token->WriteData(kIndexFile, updated);
    output.fields().Set("container", name);
    output.fields().Set("entry", static_cast<long long>(entries.front()));
    output.Line("container " + name + " removed from entry " + std::to_string(entries.front()) +
                " of the index");
    return kExitOk;
}

}  // namespace vtool
