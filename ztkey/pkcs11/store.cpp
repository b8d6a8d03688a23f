#include "store.h"

#include <algorithm>
#include <charconv>

#include "bridge_error.h"

namespace ztp11 {
namespace {

constexpr std::string_view kContainerApp = "ztkey container";
constexpr std::string_view kPinApp = "ztkey user PIN";

std::string FileApp(uint32_t fileId) { return "ztkey file " + std::to_string(fileId); }

Attributes DataObject(std::string_view application) {
    Attributes a;
    a.Ulong(CKA_CLASS, CKO_DATA).Text(CKA_APPLICATION, application);
    return a;
}

Attributes NewDataObject(std::string_view application, std::string_view label) {
    Attributes a = DataObject(application);
    a.Bool(CKA_TOKEN, true).Bool(CKA_PRIVATE, false).Text(CKA_LABEL, label);
    return a;
}

// A label holding a decimal number; false for anything else.
bool NumberIn(const Bytes& label, uint64_t* number) {
    const char* begin = reinterpret_cast<const char*>(label.data());
    const char* end = begin + label.size();
    auto [ptr, ec] = std::from_chars(begin, end, *number);
    return ec == std::errc() && ptr == end && begin != end;
}

}  // namespace

Bytes KeyId(const std::string& container, uint32_t keyType) {
    Bytes id(container.begin(), container.end());
    id.push_back(static_cast<unsigned char>(keyType));
    return id;
}

std::vector<CK_OBJECT_HANDLE> FindContainer(Objects& objects, const std::string& name) {
    Attributes match = DataObject(kContainerApp);
    match.Text(CKA_LABEL, name);
    return objects.Find(match);
}

CK_OBJECT_HANDLE CreateContainerMarker(Objects& objects, const std::string& name) {
    Attributes marker = NewDataObject(kContainerApp, name);
    return objects.Create(marker);
}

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

std::vector<FileVersion> FileVersions(Objects& objects, uint32_t fileId) {
    Attributes match = DataObject(FileApp(fileId));
    std::vector<FileVersion> versions;
    for (CK_OBJECT_HANDLE object : objects.Find(match)) {
        uint64_t number = 0;
        if (NumberIn(objects.Get(object, CKA_LABEL), &number)) {
            versions.push_back({number, object});
        }
    }
    std::sort(versions.begin(), versions.end(),
              [](const FileVersion& a, const FileVersion& b) { return a.number < b.number; });
    return versions;
}

void CreateFileVersion(Objects& objects, uint32_t fileId, uint64_t number, const Bytes& content) {
    Attributes version = NewDataObject(FileApp(fileId), std::to_string(number));
    version.Blob(CKA_VALUE, content);
    objects.Create(version);
}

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
    std::vector<CK_OBJECT_HANDLE> found = objects.Find(match);
    if (found.empty()) {
        if (count != 0) {
            Attributes counter = NewDataObject(kPinApp, std::to_string(count));
            objects.Create(counter);
        }
        return;
    }
    Attributes label;
    label.Text(CKA_LABEL, std::to_string(count));
    for (CK_OBJECT_HANDLE object : found) {
        objects.Set(object, label);
    }
}

}  // namespace ztp11
