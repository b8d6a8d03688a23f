// Connections, container and file handles, and the per-token state that
// PKCS#11 login needs.
//
// Locking: the registry's own mutex guards only its tables and is never
// held while another lock is taken. Each token has a mutex that every ZT_
// call touching that token holds for its whole length: PKCS#11 login state
// is per token, and a format must close every session of its token.
#pragma once

#include <p11-kit/pkcs11.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "secret.h"

namespace ztp11 {

struct Connection;

// Handles of objects the bridge found or made, so that a key operation does
// not search the token each time: a module may look at every object on
// every search. PKCS#11 keeps a token object's handle valid for every
// session of the process while the object exists, so the cache lives as
// long as the bridge has a session on the token; a handle found stale is
// searched for again.
struct ObjectCache {
    struct Key {
        CK_OBJECT_HANDLE handle;
        CK_ULONG blockSize;  // modulus size in bytes
    };
    std::map<std::string, CK_OBJECT_HANDLE> containers;
    std::map<std::pair<CK_OBJECT_CLASS, std::vector<unsigned char>>, Key> keys;
    void Clear() {
        containers.clear();
        keys.clear();
    }
};

// Whether the token takes public data objects: some (TPM tokens, many
// cards) keep every data object private, visible only after a login.
enum class Privacy { kUnknown, kPublic, kPrivate };

struct Token {
    explicit Token(CK_SLOT_ID id) : slot(id) {}
    const CK_SLOT_ID slot;
    std::mutex mutex;
    Privacy dataPrivacy = Privacy::kUnknown;
    // Kept open while logged in: PKCS#11 logs out when the last session of
    // the token closes, and every ZT_ call has its own connection.
    CK_SESSION_HANDLE anchor = CK_INVALID_HANDLE;
    // The SO PIN while the SO is logged in through the bridge: a blank
    // under SO authority alone re-initialises the token and needs it.
    Secret soPin;
    std::set<Connection*> connections;
    ObjectCache cache;
};

struct Connection {
    std::shared_ptr<Token> token;
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    bool open = true;
};

enum class Kind { kConnection, kContainer, kFile };

struct Entry {
    Kind kind = Kind::kConnection;
    uint32_t connectionHandle = 0;
    std::shared_ptr<Connection> connection;
    std::string container;  // kContainer: its name
    uint32_t fileId = 0;    // kFile
};

// Handles are never reused within a process, so a stale handle cannot
// name a newer object.
uint32_t AddEntry(Entry entry);
// Throws Failure{kBadHandle} unless `handle` names a live entry of `kind`.
Entry FindEntry(uint32_t handle, Kind kind);
// Removes a connection and every container and file handle made on it.
void RemoveConnection(uint32_t handle);

std::shared_ptr<Token> TokenFor(CK_SLOT_ID slot);

// One ZT_ call's hold on a connection: the token's lock, the session.
class Held {
public:
    static Held Connection(uint32_t handle);
    static Held Container(uint32_t handle, std::string* name);
    static Held File(uint32_t handle, uint32_t* fileId);

    CK_FUNCTION_LIST* fn;
    Token& token;
    ztp11::Connection& connection;
    CK_SESSION_HANDLE session() const { return connection.session; }
    const std::shared_ptr<ztp11::Connection>& shared() const { return keep_; }

private:
    Held(CK_FUNCTION_LIST* functions, std::shared_ptr<ztp11::Connection> c);
    std::shared_ptr<ztp11::Connection> keep_;
    std::unique_lock<std::mutex> lock_;
};

}  // namespace ztp11
