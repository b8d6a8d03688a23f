// Connections, container and file handles, and the per-token state that
// PKCS#11 login needs.
//
// Locking: the registry's own mutex guards only its tables and is never
// held while another lock is taken. A call holds its connection, then its
// token's lock (shared or exclusive, see TokenState), then briefly the token's
// state lock.
#pragma once

#include <p11-kit/pkcs11.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "leftovers.h"
#include "secret.h"

namespace ztp11 {

struct ConnectionState;

// Handles of objects the bridge found or made, so that a key operation does
// not search the token each time: a module may look at every object on
// every search. PKCS#11 keeps a token object's handle valid for every
// session of the process while the object exists, so the cache lives as
// long as the bridge has a session on the token; a handle found stale is
// searched for again. Calls on one token read it at once: it has its own lock.
class ObjectCache {
public:
    struct Key {
        CK_OBJECT_HANDLE handle;
        CK_ULONG blockSize;  // modulus size in bytes
    };
    using KeyIndex = std::pair<CK_OBJECT_CLASS, std::vector<unsigned char>>;

    std::optional<CK_OBJECT_HANDLE> Container(const std::string& name);
    void PutContainer(const std::string& name, CK_OBJECT_HANDLE handle);
    std::optional<Key> FindKey(const KeyIndex& index);
    void PutKey(const KeyIndex& index, Key key);
    void ForgetKey(const KeyIndex& index);
    void ForgetKeys();
    void Clear();

private:
    std::mutex mutex_;
    std::map<std::string, CK_OBJECT_HANDLE> containers_;
    std::map<KeyIndex, Key> keys_;
};

// Whether the token takes public data objects: some (TPM tokens, many
// cards) keep every data object private, visible only after a login.
enum class Privacy { kUnknown, kPublic, kPrivate };

// Locking: `mutex` is held shared by calls that only use their own session
// (key operations, reads) so that they run at once, and exclusively by calls
// that change the login state or replace objects. `state` guards the
// connection set; it is taken last and held briefly.
struct TokenState {
    explicit TokenState(CK_SLOT_ID id) : slot(id) {}
    // Changes only when a module restart finds the token in another slot
    // (under every token's lock).
    std::atomic<CK_SLOT_ID> slot;
    // The token's serial number, learnt at its first connection (written
    // under the shared lock and `state`; a restart, holding every token's
    // lock, finds the token again by it).
    std::vector<unsigned char> serial;
    std::shared_mutex mutex;
    std::mutex state;
    std::atomic<Privacy> dataPrivacy{Privacy::kUnknown};
    // Kept open while logged in: PKCS#11 logs out when the last session of
    // the token closes, and every ZT_ call has its own connection.
    std::atomic<CK_SESSION_HANDLE> anchor{CK_INVALID_HANDLE};
    // The PIN of whoever is logged in through the bridge: a module restart
    // logs them in again with it (a module that lost its state loses its
    // logins), and a blank under SO authority alone needs the SO PIN. Used
    // under the exclusive lock.
    Secret soPin;
    Secret userPin;
    std::set<ConnectionState*> connections;  // under `state`
    // Sessions of ended connections, kept for the next ones: opening and
    // closing a session per call costs a module more than a signature's
    // overhead, and threads on one token would queue on it.
    std::vector<CK_SESSION_HANDLE> idleSessions;  // under `state`
    ObjectCache cache;
    LeftoverSweeps sweeps;
};

struct ConnectionState {
    std::shared_ptr<TokenState> token;
    // One call at a time on a connection: a PKCS#11 session serves one
    // operation at a time.
    std::mutex inUse;
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    bool open = true;
    // False once a call on the connection failed: it may have left an
    // operation active in the session, which is then not kept for reuse.
    std::atomic<bool> sessionReusable{true};
};

// An idle session of the token that still answers as one of its slot, or
// CK_INVALID_HANDLE when none is kept.
CK_SESSION_HANDLE TakeIdleSession(CK_FUNCTION_LIST* fn, TokenState& token);
// Keeps the session of an ended connection for reuse, or closes it (too
// many kept, or not reusable). Caller holds the token's lock.
CK_RV EndSession(CK_FUNCTION_LIST* fn, TokenState& token, CK_SESSION_HANDLE session, bool reusable);

enum class Kind { kConnection, kContainer, kFile };

// A container as its handle names it: one the bridge made (it has a
// marker), or a key pair that other tools put on the token, known by its
// CKA_ID (see store.h).
struct ContainerRef {
    std::string name;
    std::optional<std::vector<unsigned char>> foreignId;
    bool foreign() const { return foreignId.has_value(); }
};

// One version object of a data file (see store.h).
struct FileVersion {
    uint64_t number;
    CK_OBJECT_HANDLE object;
    bool empty;  // labelled empty: the value is a placeholder
};

struct Entry {
    Kind kind = Kind::kConnection;
    uint32_t connectionHandle = 0;
    std::shared_ptr<ConnectionState> connection;
    ContainerRef container;  // kContainer
    uint32_t fileId = 0;     // kFile
    // kFile: the newest version its open found or its last write made, so
    // that a read need not search the token again.
    std::optional<FileVersion> version;
};

// Handles are never reused within a process, so a stale handle cannot
// name a newer object.
uint32_t AddEntry(Entry entry);
// Throws Failure{kBadHandle} unless `handle` names a live entry of `kind`.
Entry FindEntry(uint32_t handle, Kind kind);
void RememberFileVersion(uint32_t handle, const FileVersion& version);
// Removes a connection and every container and file handle made on it.
void RemoveConnection(uint32_t handle);

std::shared_ptr<TokenState> TokenFor(CK_SLOT_ID slot);

// Restarts a module left failing every call, when nothing a caller holds
// would be lost: no connection of the bridge is open, and whoever is logged
// in through the bridge is logged in again with the PIN it holds. A PIN check, which ends any login
// anyway, restarts it under its own connection (`caller`, whose token lock it holds): that
// connection gets a new session. True when it restarted.
bool RestartModuleIfIdle();
class Held;
bool RestartModuleFor(Held& caller);

enum class Access { kShared, kExclusive };

// One ZT_ call's hold on a connection: the connection, the token's lock,
// the session.
class Held {
public:
    static Held OfConnection(uint32_t handle, Access access);
    static Held OfContainer(uint32_t handle, ContainerRef* container, Access access);
    static Held OfFile(uint32_t handle, uint32_t* fileId, std::optional<FileVersion>* version,
                       Access access);

    CK_FUNCTION_LIST* fn;
    TokenState& token;
    ztp11::ConnectionState& connection;
    CK_SESSION_HANDLE session() const { return connection.session; }
    const std::shared_ptr<ztp11::ConnectionState>& shared() const { return keep_; }

private:
    // Marks the connection's session not reusable when the call ends by an
    // exception (every failure does).
    class FailureMark {
    public:
        explicit FailureMark(ConnectionState* c);
        FailureMark(FailureMark&& other) noexcept;
        FailureMark& operator=(FailureMark&&) = delete;
        ~FailureMark();

    private:
        ConnectionState* connection_;
        int exceptions_;
    };

    Held(CK_FUNCTION_LIST* functions, std::shared_ptr<ztp11::ConnectionState> c, Access access);
    std::shared_ptr<ztp11::ConnectionState> keep_;
    FailureMark failureMark_;
    std::unique_lock<std::mutex> inUse_;
    std::unique_lock<std::shared_mutex> exclusive_;
    std::shared_lock<std::shared_mutex> shared_;
};

}  // namespace ztp11
