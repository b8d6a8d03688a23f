// list (ls): what the token holds, container by container, and its files.
#include <algorithm>

#include "certificate.h"
#include "commands.h"
#include "container_index.h"
#include "errors.h"
#include "index_file.h"
#include "key_convert.h"
#include "session.h"
#include "ssh_key.h"
#include "store.h"
#include "vesk.h"

namespace vtool {
namespace {

// These are the two key slots of every container, in listing order: signature first, then
// exchange.
const KeySlot kSlots[] = {KeySlot::kSignature, KeySlot::kExchange};

// Example: container k with the exchange slot gives k.enc. Any slot other than kSignature maps to
// .enc.
std::string KeyName(const std::string& container, KeySlot slot) {
    return container + (slot == KeySlot::kSignature ? ".sig" : ".enc");
}

// Joins the items' JSON texts into one array. A comma goes in only once text holds more than the
// opening bracket. Example: two items give [a,b], and none gives [].
std::string Array(const std::vector<JsonObject>& items) {
    std::string text = "[";
    for (const JsonObject& item : items) {
        text += (text.size() > 1 ? "," : "") + item.Text();
    }
    return text + "]";
}

// Builds the JSON entry and prints the matching text line for one key. The bit count comes from
// the parsed key, not from the slot or the DER length.
JsonObject KeyEntry(const std::string& name, KeySlot slot, const Bytes& der, Output& output) {
    const PKey key = ReadPublicKey(der);
    JsonObject entry;
    entry.Set("name", name);
    entry.Set("type", slot == KeySlot::kSignature ? "signature" : "exchange");
    entry.Set("bits", static_cast<long long>(EVP_PKEY_get_bits(key.get())));
    entry.Set("fingerprint", SshFingerprint(key.get()));
    output.Line("  key  " + name + "  " + (slot == KeySlot::kSignature ? "signature" : "exchange") +
                "  RSA " + std::to_string(EVP_PKEY_get_bits(key.get())) + "  " +
                SshFingerprint(key.get()));
    return entry;
}

// A certificate that does not parse as X.509 still gets an entry, with x509 false and its byte
// size, so the listing goes on instead of failing.
JsonObject CertEntry(const std::string& name, const Bytes& der, Output& output) {
    JsonObject entry;
    entry.Set("key", name);
    entry.Set("bytes", static_cast<long long>(der.size()));
    const auto info = ReadCertificateInfo(der);
    if (!info) {
        entry.SetBool("x509", false);
        output.Line("  cert " + name + "  " + std::to_string(der.size()) + " bytes, not X.509");
        return entry;
    }
    entry.Set("subject", info->subject);
    entry.Set("issuer", info->issuer);
    entry.Set("not_before", info->notBefore);
    entry.Set("not_after", info->notAfter);
    output.Line("  cert " + name + "  " + info->subject + "  issued by " + info->issuer +
                "  valid " + info->notBefore + " to " + info->notAfter);
    return entry;
}

// Prints and returns one container. Its index entry is found by a linear search on the name. A
// container known only from the index (onToken false) gets no key or certificate lookups.
JsonObject ContainerEntry(Store& store, const std::string& name,
                          const std::vector<IndexEntry>& index, bool onToken, Output& output) {
    JsonObject entry;
    entry.Set("name", name);
    const auto listed = std::find_if(index.begin(), index.end(),
                                     [&](const IndexEntry& e) { return e.name == name; });
    std::string notes;
    if (listed != index.end()) {
        entry.Set("index_entry", static_cast<long long>(listed->entry));
        notes = "index entry " + std::to_string(listed->entry);
    } else {
        notes = "not in the index";
    }
    entry.SetBool("on_token", onToken);
    output.Line("container " + name + "  (" + notes + (onToken ? "" : "; not on the token") + ")");
    std::vector<JsonObject> keys, certs;
    // An empty slot vector for containers absent from the token skips both store lookups.
    for (KeySlot slot : onToken ? std::vector<KeySlot>(std::begin(kSlots), std::end(kSlots))
                                : std::vector<KeySlot>()) {
        const std::string keyName = KeyName(name, slot);
        if (const auto der = store.PublicKey({name, slot})) {
            keys.push_back(KeyEntry(keyName, slot, *der, output));
        }
        if (const auto der = store.Certificate({name, slot})) {
            certs.push_back(CertEntry(keyName, *der, output));
        }
    }
    entry.SetRaw("keys", Array(keys));
    entry.SetRaw("certificates", Array(certs));
    return entry;
}

// Reports the three named token files. A file the token refuses with VESK_E_REFUSED is shown as
// (none) and left out of the JSON array; any other error propagates and ends the whole listing.
std::string Files(Token& token, Output& output) {
    std::vector<JsonObject> files;
    output.Line("files");
    for (const char* name : {"file_CSP", "NOTES_ID", "NOTES_DATA"}) {
        JsonObject file;
        file.Set("name", name);
        try {
            const Bytes data = token.ReadData(name);
            file.Set("bytes", static_cast<long long>(data.size()));
            output.Line(std::string("  ") + name + "  " + std::to_string(data.size()) + " bytes");
        } catch (const ToolError& error) {
            if (error.code != VESK_E_REFUSED) {  // anything but "no such file"
                throw;
            }
            output.Line(std::string("  ") + name + "  (none)");
            // continue skips the push below, so an absent file appears only in the text output.
            continue;
        }
        files.push_back(file);
    }
    return Array(files);
}

}  // namespace

// Opens the token, verifying the PIN only if one is given, and reads both the container index and
// the store's containers. It lists the token's containers first, then the names the index holds
// that the token lacks, then pairs found outside containers, and finally the files.
int RunList(const Words& words, Output& output) {
    const Args args = Args::Parse(words, PinOptions(kUserPin));
    args.NoPositional();
    const auto token = OpenToken(args, PinUse::kIfGiven, output);
    Store store(token->Slot(), output);
    const std::vector<IndexEntry> index = ListedContainers(ReadIndexFile(*token));
    std::vector<std::string> names = store.Containers();
    // names holds the token's containers before position onToken and index-only names after it, so
    // the test i < onToken below tells the two apart.
    const size_t onToken = names.size();
    for (const IndexEntry& listed : index) {
        // The search covers only the first onToken names. An index name found among them is not
        // appended a second time.
        if (std::find(names.begin(), names.begin() + static_cast<long>(onToken), listed.name) ==
            names.begin() + static_cast<long>(onToken)) {
            names.push_back(listed.name);
        }
    }
    std::vector<JsonObject> containers;
    for (size_t i = 0; i < names.size(); ++i) {
        containers.push_back(ContainerEntry(store, names[i], index, i < onToken, output));
    }
    // Pairs that other tools put on the token open as containers too.
    for (const std::string& name : store.ForeignPairs()) {
        output.Line("made by another tool:");
        JsonObject entry = ContainerEntry(store, name, index, true, output);
        entry.SetBool("made_elsewhere", true);
        containers.push_back(entry);
    }
    // The placeholder appears only in the text output; the JSON still gets an empty containers
    // array.
    if (containers.empty()) {
        output.Line("(no containers)");
    }
    output.fields().SetRaw("containers", Array(containers));
    // Files are read last, after every container has been printed.
    output.fields().SetRaw("files", Files(*token, output));
    return kExitOk;
}

}  // namespace vtool
