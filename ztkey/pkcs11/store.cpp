/*
 * Keeps the bridge's state on a PKCS#11 token as data objects that differ by CKA_APPLICATION:
 * container markers, numbered versions of each file and a wrong user PIN counter. It also finds
 * RSA key pairs that other tools put on the token, by label or by a hexadecimal CKA_ID, and names
 * them for listing. Every object is made public if the token takes it, else private. The answer is
 * probed once and kept in the caller's atomic Privacy. Readers tolerate objects that another
 * process destroys or adds between a search and a read.
 */
#include "store.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>

#include "bridge_error.h"
#include "module.h"

namespace ztp11 {
namespace {

constexpr std::string_view kContainerApp = "ztkey container";
constexpr std::string_view kPinApp = "ztkey user PIN";

// Each file id gets its own application string, so a search by application finds that file's
// versions only.
std::string FileApp(uint32_t fileId) { return "ztkey file " + std::to_string(fileId); }

Attributes DataObject(std::string_view application) {
    Attributes a;
    a.Ulong(CKA_CLASS, CKO_DATA).Text(CKA_APPLICATION, application);
    return a;
}

constexpr std::string_view kEmptySuffix = " empty";
// One zero byte, stored in place of an empty value; the " empty" label suffix tells readers to
// ignore it.
const Bytes kPlaceholder{0};

// A token data object; its value is never empty (see store.h).
Attributes NewDataObject(std::string_view application, std::string_view label, const Bytes& value,
                         bool isPrivate) {
    Attributes a = DataObject(application);
    a.Bool(CKA_TOKEN, true).Bool(CKA_PRIVATE, isPrivate).Text(CKA_LABEL, label);
    a.Blob(CKA_VALUE, value.empty() ? kPlaceholder : value);
    return a;
}

// A label holding a decimal number; false for anything else.
bool NumberIn(const Bytes& label, uint64_t* number) {
    const char* begin = reinterpret_cast<const char*>(label.data());
    const char* end = begin + label.size();
    // For an unsigned target, from_chars accepts no sign or spaces. Requiring ptr == end rejects
    // trailing text, and begin != end rejects an empty label: "42" gives 42, while "42x" and ""
    // give false. A number above the uint64_t range fails as out of range.
    auto [ptr, ec] = std::from_chars(begin, end, *number);
    return ec == std::errc() && ptr == end && begin != end;
}

// What a module answers when a template asks for something it will not do.
bool Refused(CK_RV rv) {
    return rv == CKR_ATTRIBUTE_VALUE_INVALID || rv == CKR_TEMPLATE_INCONSISTENT ||
           rv == CKR_ATTRIBUTE_READ_ONLY;
}

}  // namespace

Bytes KeyId(const std::string& container, uint32_t keyType) {
    // The container name's bytes, then one key-type byte. For example "abc" with type 2 gives
    // 'a','b','c',0x02, which IsOurs recognises again.
    Bytes id(container.begin(), container.end());
    id.push_back(static_cast<unsigned char>(keyType));
    return id;
}

Bytes KeyIdOf(const ContainerRef& container, uint32_t keyType) {
    return container.foreign() ? *container.foreignId : KeyId(container.name, keyType);
}

namespace {

// Ours: the label followed by one key-type byte.
bool IsOurs(const Bytes& id, const Bytes& label) {
    // Only type bytes 1 and 2 count, so an id that merely starts with the label and is one byte
    // longer is still foreign unless it ends in 1 or 2.
    return id.size() == label.size() + 1 && (id.back() == 1 || id.back() == 2) &&
           std::equal(label.begin(), label.end(), id.begin());
}

std::optional<Bytes> FromHex(const std::string& text) {
    // Empty or odd-length text is no id. Each pair of digits, in either case, must parse fully:
    // "0aFF" gives 0x0a,0xff, but "ag" stops after 'a' and fails the ptr check.
    if (text.empty() || text.size() % 2 != 0) {
        return std::nullopt;
    }
    Bytes out;
    for (size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        auto [ptr, ec] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
        if (ec != std::errc() || ptr != text.data() + i + 2) {
            return std::nullopt;
        }
        out.push_back(static_cast<unsigned char>(value));
    }
    return out;
}

std::vector<CK_OBJECT_HANDLE> RsaKeys(Objects& objects, CK_ATTRIBUTE_TYPE by, const Bytes& value) {
    std::vector<CK_OBJECT_HANDLE> all;
    // Both halves are searched, because a private key may only be visible after a login while its
    // public key is visible without one.
    for (CK_OBJECT_CLASS cls : {CKO_PRIVATE_KEY, CKO_PUBLIC_KEY}) {
        Attributes match;
        match.Ulong(CKA_CLASS, cls).Ulong(CKA_KEY_TYPE, CKK_RSA).Blob(by, value);
        for (CK_OBJECT_HANDLE key : objects.Find(match)) {
            all.push_back(key);
        }
    }
    return all;
}

Bytes GetOrEmpty(Objects& objects, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) {
    try {
        return objects.Get(object, type);
    } catch (const Failure&) {
        return {};
    }
}

}  // namespace

// Looks first by label. Keys labelled `name` whose id is not ours count once per distinct id, so
// the two halves of one pair agree, but two different ids are ambiguous. With no match, `name` is
// read as a hex CKA_ID. That id is returned if some RSA key with it does not carry our own label
// for it.
std::optional<Bytes> FindForeignPair(Objects& objects, const std::string& name) {
    const Bytes label(name.begin(), name.end());
    std::vector<Bytes> ids;
    for (CK_OBJECT_HANDLE key : RsaKeys(objects, CKA_LABEL, label)) {
        const Bytes id = GetOrEmpty(objects, key, CKA_ID);
        if (!id.empty() && !IsOurs(id, label) &&
            std::find(ids.begin(), ids.end(), id) == ids.end()) {
            ids.push_back(id);
        }
    }
    if (ids.size() > 1) {
        throw Failure{kAmbiguous};
    }
    if (ids.size() == 1) {
        return ids.front();
    }
    const std::optional<Bytes> id = FromHex(name);
    if (!id) {
        return std::nullopt;
    }
    for (CK_OBJECT_HANDLE key : RsaKeys(objects, CKA_ID, *id)) {
        if (!IsOurs(*id, GetOrEmpty(objects, key, CKA_LABEL))) {
            return id;
        }
    }
    return std::nullopt;
}

// The first label seen for an id is kept, private keys being searched first. A pair is named by
// its label when that is printable ASCII, fits kMaxContainerName and belongs to no other foreign
// id. Otherwise it is named by its id in lowercase hex, such as 0x01,0xab giving "01ab", which
// FindForeignPair's hex path finds again.
std::vector<std::string> ForeignPairNames(Objects& objects) {
    // Every RSA key's label and id; the pairs are the ids not ours.
    std::map<Bytes, Bytes> labelOf;  // id -> label
    std::map<Bytes, std::set<Bytes>> idsWithLabel;
    for (CK_OBJECT_CLASS cls : {CKO_PRIVATE_KEY, CKO_PUBLIC_KEY}) {
        Attributes match;
        match.Ulong(CKA_CLASS, cls).Ulong(CKA_KEY_TYPE, CKK_RSA);
        for (CK_OBJECT_HANDLE key : objects.Find(match)) {
            const Bytes id = GetOrEmpty(objects, key, CKA_ID);
            const Bytes label = GetOrEmpty(objects, key, CKA_LABEL);
            if (id.empty() || IsOurs(id, label)) {
                continue;
            }
            labelOf.emplace(id, label);
            if (!label.empty()) {
                idsWithLabel[label].insert(id);
            }
        }
    }
    static const char kHex[] = "0123456789abcdef";
    std::vector<std::string> names;
    for (const auto& [id, label] : labelOf) {
        const bool printable = std::all_of(label.begin(), label.end(),
                                           [](unsigned char c) { return c >= 0x20 && c < 0x7F; });
        if (!label.empty() && printable && label.size() <= kMaxContainerName &&
            idsWithLabel[label].size() == 1) {
            names.emplace_back(label.begin(), label.end());
            continue;
        }
        std::string hex;
        for (unsigned char b : id) {
            hex += kHex[b >> 4];
            hex += kHex[b & 15];
        }
        names.push_back(hex);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Type 2 asks for signing, any other type for decryption. The public half's CKA_VERIFY or
// CKA_ENCRYPT is read only when no private key is visible. The flag must read as exactly one byte
// equal to CK_TRUE.
bool ForeignKeyServes(Objects& objects, const Bytes& id, uint32_t keyType) {
    const bool signature = keyType == 2;
    std::vector<CK_OBJECT_HANDLE> keys = FindById(objects, CKO_PRIVATE_KEY, id);
    CK_ATTRIBUTE_TYPE allowed = signature ? CKA_SIGN : CKA_DECRYPT;
    if (keys.empty()) {
        keys = FindById(objects, CKO_PUBLIC_KEY, id);
        allowed = signature ? CKA_VERIFY : CKA_ENCRYPT;
    }
    for (CK_OBJECT_HANDLE key : keys) {
        const Bytes flag = GetOrEmpty(objects, key, allowed);
        if (flag.size() == 1 && flag[0] == CK_TRUE) {
            return true;
        }
    }
    return false;
}

// The probe is a public session object (CKA_TOKEN false), destroyed at once, so nothing stays on
// the token. A refusal means private. Any other failure leaves the answer unknown, so the next
// call probes again.
Privacy DataPrivacy(Objects& objects, std::atomic<Privacy>& known) {
    if (known != Privacy::kUnknown) {
        return known;
    }
    Attributes probe = DataObject("ztkey probe");
    probe.Bool(CKA_TOKEN, false).Bool(CKA_PRIVATE, false).Raw(CKA_VALUE, "1", 1);
    CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
    const CK_RV rv = objects.TryCreate(probe, &handle);
    if (rv == CKR_OK) {
        objects.functions()->C_DestroyObject(objects.session(), handle);
        known = Privacy::kPublic;
    } else if (Refused(rv)) {
        known = Privacy::kPrivate;
    }
    return known;
}

// The public form is tried unless the token is known private. Only a refusal falls through to the
// private form; any other failure is thrown by Check. `known` is set to whichever form the module
// took.
CK_OBJECT_HANDLE CreatePreferPublic(Objects& objects, std::atomic<Privacy>& known,
                                    const std::function<Attributes(bool)>& make) {
    CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
    if (known != Privacy::kPrivate) {
        Attributes object = make(false);
        const CK_RV rv = objects.TryCreate(object, &handle);
        if (!Refused(rv)) {
            Check(rv);
            known = Privacy::kPublic;
            return handle;
        }
    }
    Attributes object = make(true);
    const CK_RV rv = objects.TryCreate(object, &handle);
    // Private objects need a login, whatever a module answers without one.
    if (rv == CKR_SESSION_READ_ONLY) {
        throw Failure{static_cast<int32_t>(CKR_USER_NOT_LOGGED_IN)};
    }
    Check(rv);
    known = Privacy::kPrivate;
    return handle;
}

std::vector<CK_OBJECT_HANDLE> FindContainer(Objects& objects, const std::string& name) {
    Attributes match = DataObject(kContainerApp);
    match.Text(CKA_LABEL, name);
    return objects.Find(match);
}

CK_OBJECT_HANDLE CreateContainerMarker(Objects& objects, std::atomic<Privacy>& known,
                                       const std::string& name) {
    const Bytes value(name.begin(), name.end());
    // Probing first lets a token known to be private skip a refused public attempt.
    DataPrivacy(objects, known);
    return CreatePreferPublic(objects, known, [&](bool isPrivate) {
        return NewDataObject(kContainerApp, name, value, isPrivate);
    });
}

// Markers that share a label are listed once. A failed label read here throws rather than being
// skipped.
std::vector<std::string> ContainerNames(Objects& objects) {
    Attributes match = DataObject(kContainerApp);
    std::vector<std::string> names;
    for (CK_OBJECT_HANDLE object : objects.Find(match)) {
        const Bytes label = objects.Get(object, CKA_LABEL);
        names.emplace_back(label.begin(), label.end());
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::vector<CK_OBJECT_HANDLE> FindById(Objects& objects, CK_OBJECT_CLASS cls, const Bytes& id) {
    Attributes match;
    match.Ulong(CKA_CLASS, cls).Blob(CKA_ID, id);
    return objects.Find(match);
}

namespace {

// The suffix is stripped only from a label longer than it: "7 empty" gives version 7, empty; "7"
// gives 7, not empty; " empty" alone and "x empty" give no version.
std::optional<FileVersion> VersionFromLabel(Bytes label, CK_OBJECT_HANDLE object) {
    const bool empty = label.size() > kEmptySuffix.size() &&
                       std::equal(kEmptySuffix.begin(), kEmptySuffix.end(),
                                  label.end() - static_cast<std::ptrdiff_t>(kEmptySuffix.size()));
    if (empty) {
        label.resize(label.size() - kEmptySuffix.size());
    }
    uint64_t number = 0;
    if (!NumberIn(label, &number)) {
        return std::nullopt;
    }
    return FileVersion{number, object, empty};
}

}  // namespace

std::optional<FileVersion> VersionOf(Objects& objects, CK_OBJECT_HANDLE object) {
    return VersionFromLabel(objects.Get(object, CKA_LABEL), object);
}

// The handle is read again with its application, label and value together. The handle may since
// name another object, so the content is returned only when it still is this file's version with
// the same number and emptiness; otherwise nullopt lets the caller search again.
std::optional<Bytes> ContentIfVersionOf(Objects& objects, const FileVersion& version,
                                        uint32_t fileId) {
    std::vector<Bytes> got =
        objects.GetAll(version.object, {CKA_APPLICATION, CKA_LABEL, CKA_VALUE});
    const std::string application = FileApp(fileId);
    if (got[0] != Bytes(application.begin(), application.end())) {
        return std::nullopt;
    }
    const std::optional<FileVersion> now = VersionFromLabel(std::move(got[1]), version.object);
    if (!now || now->number != version.number || now->empty != version.empty) {
        return std::nullopt;
    }
    return version.empty ? Bytes() : std::move(got[2]);
}

// Versions are sorted by ascending number, newest last. Objects whose label holds no number are
// left out.
std::vector<FileVersion> FileVersions(Objects& objects, uint32_t fileId) {
    Attributes match = DataObject(FileApp(fileId));
    std::vector<FileVersion> versions;
    for (CK_OBJECT_HANDLE object : objects.Find(match)) {
        try {
            if (std::optional<FileVersion> v = VersionOf(objects, object)) {
                versions.push_back(*v);
            }
        } catch (const Failure& f) {
            // Destroyed since the search by another process's write.
            if (!HandleGone(f.code)) {
                throw;
            }
        }
    }
    std::sort(versions.begin(), versions.end(),
              [](const FileVersion& a, const FileVersion& b) { return a.number < b.number; });
    return versions;
}

// The label that the version gets reads back through VersionOf as the same number and emptiness
// that are returned.
FileVersion CreateFileVersion(Objects& objects, std::atomic<Privacy>& known, uint32_t fileId,
                              uint64_t number, const Bytes& content) {
    std::string label = std::to_string(number);
    if (content.empty()) {
        label += kEmptySuffix;
    }
    DataPrivacy(objects, known);
    const CK_OBJECT_HANDLE object = CreatePreferPublic(objects, known, [&](bool isPrivate) {
        return NewDataObject(FileApp(fileId), label, content, isPrivate);
    });
    return {number, object, content.empty()};
}

Bytes FileContent(Objects& objects, const FileVersion& version) {
    // Versions without the empty label may have an empty value: earlier
    // releases stored an empty file that way. An empty one is still
    // looked at: it may have been destroyed since it was found.
    if (version.empty) {
        objects.LengthOf(version.object, CKA_VALUE);
        return Bytes();
    }
    return objects.Get(version.object, CKA_VALUE);
}

// The highest count among the counters, each capped at 1000, is returned; with no counter the
// count is 0. Two counters are left when SetWrongUserPins stops between its steps, for example "3"
// and "4", giving 4.
uint32_t WrongUserPins(Objects& objects) {
    Attributes match = DataObject(kPinApp);
    uint32_t most = 0;
    for (CK_OBJECT_HANDLE object : objects.Find(match)) {
        uint64_t count = 0;
        if (NumberIn(objects.Get(object, CKA_LABEL), &count)) {
            most = static_cast<uint32_t>(std::max<uint64_t>(most, std::min<uint64_t>(count, 1000)));
        }
    }
    return most;
}

void SetWrongUserPins(Objects& objects, uint32_t count) {
    Attributes match = DataObject(kPinApp);
    // The old counters are found before the new one is made, so the new one is not destroyed with
    // them. A count of zero is stored as no counter at all.
    const std::vector<CK_OBJECT_HANDLE> old = objects.Find(match);
    // A new object for the new count, then the old ones go: a module may
    // rewrite an object's label in place, and a process stopped then would
    // leave no count at all. Stopped in between, two are left and the
    // higher counts.
    if (count != 0) {
        // The counter is always made public, with the placeholder as its value; its label carries
        // the count.
        Attributes counter = NewDataObject(kPinApp, std::to_string(count), kPlaceholder, false);
        objects.Create(counter);
    }
    objects.DestroyAll(old);
}

}  // namespace ztp11
