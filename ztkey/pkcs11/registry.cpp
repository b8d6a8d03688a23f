#include "registry.h"

#include <map>
#include <unordered_map>

#include "bridge_error.h"
#include "module.h"

namespace ztp11 {
namespace {

struct Tables {
    std::mutex mutex;
    std::unordered_map<uint32_t, Entry> entries;
    std::map<CK_SLOT_ID, std::shared_ptr<TokenState>> tokens;
    uint32_t last = 0;
};

Tables& TheTables() {
    static Tables tables;
    return tables;
}

}  // namespace

uint32_t AddEntry(Entry entry) {
    Tables& t = TheTables();
    std::lock_guard lock(t.mutex);
    if (t.last == UINT32_MAX) {
        throw Failure{kInternal};  // four billion handles: never reuse one
    }
    const uint32_t handle = ++t.last;
    t.entries.emplace(handle, std::move(entry));
    return handle;
}

Entry FindEntry(uint32_t handle, Kind kind) {
    Tables& t = TheTables();
    std::lock_guard lock(t.mutex);
    auto it = t.entries.find(handle);
    if (it == t.entries.end() || it->second.kind != kind) {
        throw Failure{kBadHandle};
    }
    return it->second;
}

void RemoveConnection(uint32_t handle) {
    Tables& t = TheTables();
    std::lock_guard lock(t.mutex);
    for (auto it = t.entries.begin(); it != t.entries.end();) {
        const bool mine = it->first == handle || (it->second.kind != Kind::kConnection &&
                                                  it->second.connectionHandle == handle);
        it = mine ? t.entries.erase(it) : std::next(it);
    }
}

std::shared_ptr<TokenState> TokenFor(CK_SLOT_ID slot) {
    Tables& t = TheTables();
    std::lock_guard lock(t.mutex);
    std::shared_ptr<TokenState>& token = t.tokens[slot];
    if (!token) {
        token = std::make_shared<TokenState>(slot);
    }
    return token;
}

Held::Held(CK_FUNCTION_LIST* functions, std::shared_ptr<ztp11::ConnectionState> c)
    : fn(functions), token(*c->token), connection(*c), keep_(std::move(c)),
      lock_(token.mutex) {
    if (!connection.open) {
        throw Failure{kBadHandle};
    }
    if (connection.session == CK_INVALID_HANDLE) {
        throw Failure{static_cast<int32_t>(CKR_SESSION_HANDLE_INVALID)};
    }
}

Held Held::OfConnection(uint32_t handle) {
    Entry e = FindEntry(handle, Kind::kConnection);
    return Held(Module(), std::move(e.connection));
}

Held Held::OfContainer(uint32_t handle, std::string* name) {
    Entry e = FindEntry(handle, Kind::kContainer);
    *name = std::move(e.container);
    return Held(Module(), std::move(e.connection));
}

Held Held::OfFile(uint32_t handle, uint32_t* fileId) {
    Entry e = FindEntry(handle, Kind::kFile);
    *fileId = e.fileId;
    return Held(Module(), std::move(e.connection));
}

}  // namespace ztp11
