#include "registry.h"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <map>
#include <thread>
#include <unordered_map>
#include <utility>

#include "bridge_error.h"
#include "module.h"
#include "slots.h"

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

void RememberFileVersion(uint32_t handle, const FileVersion& version) {
    Tables& t = TheTables();
    std::lock_guard lock(t.mutex);
    auto it = t.entries.find(handle);
    if (it != t.entries.end() && it->second.kind == Kind::kFile) {
        it->second.version = version;
    }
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

// Enough for a host's threads on one token; more are closed.
constexpr size_t kIdleSessionsKept = 16;

CK_SESSION_HANDLE TakeIdleSession(CK_FUNCTION_LIST* fn, TokenState& token) {
    for (;;) {
        CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
        {
            std::lock_guard state(token.state);
            if (token.idleSessions.empty()) {
                return CK_INVALID_HANDLE;
            }
            session = token.idleSessions.back();
            token.idleSessions.pop_back();
        }
        // A token taken out and put back ends its sessions.
        CK_SESSION_INFO info{};
        if (fn->C_GetSessionInfo(session, &info) == CKR_OK && info.slotID == token.slot) {
            return session;
        }
        fn->C_CloseSession(session);
    }
}

CK_RV EndSession(CK_FUNCTION_LIST* fn, TokenState& token, CK_SESSION_HANDLE session,
                 bool reusable) {
    if (reusable) {
        std::lock_guard state(token.state);
        if (token.idleSessions.size() < kIdleSessionsKept) {
            token.idleSessions.push_back(session);
            return CKR_OK;
        }
    }
    return fn->C_CloseSession(session);
}

std::optional<CK_OBJECT_HANDLE> ObjectCache::Container(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto it = containers_.find(name);
    return it == containers_.end() ? std::nullopt : std::optional(it->second);
}

void ObjectCache::PutContainer(const std::string& name, CK_OBJECT_HANDLE handle) {
    std::lock_guard lock(mutex_);
    containers_[name] = handle;
}

std::optional<ObjectCache::Key> ObjectCache::FindKey(const KeyIndex& index) {
    std::lock_guard lock(mutex_);
    auto it = keys_.find(index);
    return it == keys_.end() ? std::nullopt : std::optional(it->second);
}

void ObjectCache::PutKey(const KeyIndex& index, Key key) {
    std::lock_guard lock(mutex_);
    keys_[index] = key;
}

void ObjectCache::ForgetKey(const KeyIndex& index) {
    std::lock_guard lock(mutex_);
    keys_.erase(index);
}

void ObjectCache::ForgetKeys() {
    std::lock_guard lock(mutex_);
    keys_.clear();
}

void ObjectCache::Clear() {
    std::lock_guard lock(mutex_);
    containers_.clear();
    keys_.clear();
}

namespace {

// A module may number a slot after its token (SoftHSM2 after the serial,
// or after its place when it read the token file half written): after a
// restart a token may sit in another slot. Each token's state follows its
// serial. Caller holds every token's lock.
void FollowSerials(const std::vector<std::shared_ptr<TokenState>>& tokens) {
    CK_FUNCTION_LIST* fn = Module();
    CK_ULONG count = 0;
    if (fn->C_GetSlotList(CK_TRUE, nullptr, &count) != CKR_OK) {
        return;
    }
    std::vector<CK_SLOT_ID> slots(count);
    if (fn->C_GetSlotList(CK_TRUE, slots.data(), &count) != CKR_OK) {
        return;
    }
    slots.resize(count);
    for (CK_SLOT_ID slot : slots) {
        CK_TOKEN_INFO info{};
        if (fn->C_GetTokenInfo(slot, &info) != CKR_OK || !(info.flags & CKF_TOKEN_INITIALIZED)) {
            continue;
        }
        const std::vector<unsigned char> serial = SerialOf(info);
        for (const std::shared_ptr<TokenState>& token : tokens) {
            if (token->serial.empty() || token->serial != serial || token->slot == slot) {
                continue;
            }
            Tables& t = TheTables();
            std::lock_guard lock(t.mutex);
            auto at = t.tokens.find(token->slot);
            if (at != t.tokens.end() && at->second == token) {
                t.tokens.erase(at);
            }
            token->slot = slot;
            t.tokens[slot] = token;
            ForgetSlots();
        }
    }
}

// After a module restart: whoever was logged in through the bridge, with
// the PIN that the token accepted. A PIN that no longer opens it (changed
// meanwhile by another process) leaves nobody logged in.
void LogInAgain(TokenState& token) {
    const bool so = !token.soPin.empty();
    Secret& pin = so ? token.soPin : token.userPin;
    if (pin.empty()) {
        return;
    }
    CK_FUNCTION_LIST* fn = Module();
    CK_SESSION_HANDLE anchor = CK_INVALID_HANDLE;
    if (fn->C_OpenSession(token.slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr,
                          &anchor) == CKR_OK &&
        fn->C_Login(anchor, so ? CKU_SO : CKU_USER, pin.data(), pin.size()) == CKR_OK) {
        token.anchor = anchor;
        return;
    }
    if (anchor != CK_INVALID_HANDLE) {
        fn->C_CloseSession(anchor);
    }
    token.soPin.Clear();
    token.userPin.Clear();
}

bool Restart(ztp11::ConnectionState* caller, bool loginsToo) {
    std::vector<std::shared_ptr<TokenState>> tokens;
    {
        Tables& t = TheTables();
        std::lock_guard lock(t.mutex);
        for (const auto& [slot, token] : t.tokens) {
            tokens.push_back(token);
        }
    }
    // Token locks are taken without the table lock, as everywhere else; the
    // caller's token is locked by the caller already.
    std::vector<std::unique_lock<std::shared_mutex>> held;
    for (const std::shared_ptr<TokenState>& token : tokens) {
        if (caller == nullptr || token.get() != caller->token.get()) {
            held.emplace_back(token->mutex);
        }
        std::lock_guard state(token->state);
        for (ztp11::ConnectionState* c : token->connections) {
            if (c != caller) {
                return false;
            }
        }
        // A login whose PIN is not held would be lost.
        if (!loginsToo && token->anchor != CK_INVALID_HANDLE && token->soPin.empty() &&
            token->userPin.empty()) {
            return false;
        }
    }
    if (!RestartModule()) {
        return false;
    }
    FollowSerials(tokens);
    for (const std::shared_ptr<TokenState>& token : tokens) {
        {
            std::lock_guard state(token->state);
            token->idleSessions.clear();  // ended with the module
        }
        token->anchor = CK_INVALID_HANDLE;
        token->cache.Clear();
        // The caller's PIN check ends any login of its token anyway.
        if (caller != nullptr && token.get() == caller->token.get()) {
            token->soPin.Clear();
            token->userPin.Clear();
        } else {
            LogInAgain(*token);
        }
    }
    if (caller != nullptr) {
        caller->session = CK_INVALID_HANDLE;
        // A module that read its token file half written sees no token in
        // that slot (SoftHSM2 numbers it anew): it is given a moment, and
        // restarted again, while the file is being written.
        for (int pause = 1;; pause *= 2) {
            CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
            if (Module()->C_OpenSession(caller->token->slot, CKF_SERIAL_SESSION | CKF_RW_SESSION,
                                        nullptr, nullptr, &session) == CKR_OK) {
                caller->session = session;
                break;
            }
            if (pause > 32) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(pause));
            RestartModule();
            FollowSerials(tokens);
        }
    }
    return true;
}

}  // namespace

bool RestartModuleIfIdle() { return Restart(nullptr, false); }

bool RestartModuleFor(Held& caller) { return Restart(&caller.connection, true); }

std::unique_lock<std::mutex> SerialCallLock() {
    // A module that cannot serve calls at once (tpm2-pkcs11 1.9 crashes when
    // a read meets a signature) is given one call at a time, whole.
    static const bool serial = [] {
        const char* v = std::getenv("ZTKEY_SERIAL_CALLS");
        return v != nullptr && *v != '\0' && *v != '0';
    }();
    static std::mutex one;
    return serial ? std::unique_lock<std::mutex>(one) : std::unique_lock<std::mutex>();
}

Held::Held(CK_FUNCTION_LIST* functions, std::shared_ptr<ztp11::ConnectionState> c, Access access)
    : fn(functions),
      token(*c->token),
      connection(*c),
      keep_(std::move(c)),
      failureMark_(keep_.get()),
      inUse_(connection.inUse) {
    if (access == Access::kExclusive) {
        exclusive_ = std::unique_lock(token.mutex);
    } else {
        shared_ = std::shared_lock(token.mutex);
    }
    if (!connection.open) {
        throw Failure{kBadHandle};
    }
    if (connection.session == CK_INVALID_HANDLE) {
        throw Failure{static_cast<int32_t>(CKR_SESSION_HANDLE_INVALID)};
    }
}

Held::FailureMark::FailureMark(ConnectionState* c)
    : connection_(c), exceptions_(std::uncaught_exceptions()) {}

Held::FailureMark::FailureMark(FailureMark&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)), exceptions_(other.exceptions_) {}

Held::FailureMark::~FailureMark() {
    if (connection_ != nullptr && std::uncaught_exceptions() > exceptions_) {
        connection_->sessionReusable = false;
    }
}

Held Held::OfConnection(uint32_t handle, Access access) {
    Entry e = FindEntry(handle, Kind::kConnection);
    return Held(Module(), std::move(e.connection), access);
}

Held Held::OfContainer(uint32_t handle, ContainerRef* container, Access access) {
    Entry e = FindEntry(handle, Kind::kContainer);
    *container = std::move(e.container);
    return Held(Module(), std::move(e.connection), access);
}

Held Held::OfFile(uint32_t handle, uint32_t* fileId, std::optional<FileVersion>* version,
                  Access access) {
    Entry e = FindEntry(handle, Kind::kFile);
    *fileId = e.fileId;
    *version = e.version;
    return Held(Module(), std::move(e.connection), access);
}

}  // namespace ztp11
