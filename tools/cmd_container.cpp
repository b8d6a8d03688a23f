// container delete: a container with its keys and certificates, and its
// entries in the index.
#include "commands.h"
#include "confirm.h"
#include "container_index.h"
#include "errors.h"
#include "index_file.h"
#include "session.h"
#include "store.h"

namespace vtool {

int RunContainerDelete(const Words& words, Output& output) {
    const Args args = Args::Parse(words, Join({{"force", false}}, PinOptions(kUserPin)));
    const std::string name = args.One("CONTAINER (a container name)");
    const auto token = OpenToken(args, PinUse::kRequired, output);
    Store store(token->Slot(), output);
    if (!store.HasContainer(name)) {
        Fail("the token has no container '" + name + "' ('list' shows those it has)");
    }
    Confirm(args, "delete container " + name + " with its keys and certificates for good");
    // The index first: were it written after, it would make the token
    // create the container again.
    std::vector<int> entries;
    const Bytes index = RemoveContainer(ReadIndexFile(*token), name, &entries);
    if (!entries.empty()) {
        token->WriteData(kIndexFile, index);
    }
    store.DeleteContainer(name);
    output.fields().Set("container", name);
    output.fields().SetBool("deleted", true);
    output.fields().SetBool("unlisted", !entries.empty());
    output.Line("container " + name + " deleted" +
                (entries.empty() ? std::string()
                                 : " and removed from entry " + std::to_string(entries.front()) +
                                       " of the index"));
    return kExitOk;
}

}  // namespace vtool
