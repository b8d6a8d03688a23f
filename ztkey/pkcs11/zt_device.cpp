// Slots, connections, token parameters and random bytes.
#include <algorithm>
#include <shared_mutex>

#include "entry.h"
#include "login.h"
#include "module.h"
#include "registry.h"
#include "slots.h"
#include "ztkey_lib.h"

using namespace ztp11;

namespace {

// What a module restart finds the token again by, once per token.
void LearnSerial(CK_FUNCTION_LIST* fn, TokenState& token) {
    {
        std::lock_guard state(token.state);
        if (!token.serial.empty()) {
            return;
        }
    }
    try {
        const CK_TOKEN_INFO info = TokenInfoOf(fn, token.slot);
        if (info.flags & CKF_TOKEN_INITIALIZED) {
            std::lock_guard state(token.state);
            token.serial = SerialOf(info);
        }
    } catch (const Failure&) {
        // Learnt at a later connection.
    }
}

}  // namespace

extern "C" {

ZT_API int32_t ZT_GetDevState(char* state, uint32_t* length) {
    return Guarded([&] {
        Require(state != nullptr && length != nullptr);
        const std::vector<CK_SLOT_ID> slots = RefreshSlots();
        const uint32_t n = std::min<uint32_t>(*length, ZT_SLOT_COUNT);
        for (uint32_t i = 0; i < n; ++i) {
            state[i] = i < slots.size() ? '1' : '0';
        }
        *length = n;
    });
}

ZT_API int32_t ZT_ConnectDidu(uint32_t slot, ZT_HANDLE* connection) {
    return Guarded([&] {
        Require(connection != nullptr && slot < ZT_SLOT_COUNT);
        CK_FUNCTION_LIST* fn = Module();
        CK_RV rv = CKR_OK;
        bool checked = false;
        for (int attempt = 0; attempt < 3; ++attempt) {
            // The list taken last may be out of date: a token missing from
            // it is looked for again.
            const bool refresh = attempt > 0;
            CK_SLOT_ID id = 0;
            try {
                id = SlotAt(slot, refresh);
            } catch (const Failure& f) {
                if (refresh || f.code != kNotFound) {
                    throw;
                }
                continue;
            }
            std::shared_ptr<TokenState> token = TokenFor(id);
            // Shared: a module restart (exclusive) must not meet a session
            // it does not know of.
            std::shared_lock lock(token->mutex);
            LearnSerial(fn, *token);
            CK_SESSION_HANDLE session = TakeIdleSession(fn, *token);
            rv = session != CK_INVALID_HANDLE
                     ? CKR_OK
                     : fn->C_OpenSession(token->slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr,
                                         nullptr, &session);
            // The token is looked at only after a call failed as a module
            // that lost its state does: a look costs a token read.
            if (rv == CKR_OK && !checked && ModuleSuspect() && TokenLost(fn, token->slot)) {
                // A module that lost its token is restarted when nothing is
                // open (see RestartModuleIfIdle), and the connection made
                // afresh.
                // Otherwise the session serves as it can: key operations
                // often still work.
                checked = true;
                fn->C_CloseSession(session);
                lock.unlock();
                RestartModuleIfIdle();
                --attempt;
                continue;
            }
            if (rv != CKR_OK) {
                continue;
            }
            if (checked || ModuleSuspect()) {
                ClearModuleSuspect();
            }
            auto c = std::make_shared<ConnectionState>();
            c->token = token;
            c->session = session;
            try {
                Entry entry;
                entry.connection = c;
                std::lock_guard state(token->state);
                token->connections.insert(c.get());
                *connection = AddEntry(std::move(entry));
            } catch (...) {
                {
                    std::lock_guard state(token->state);
                    token->connections.erase(c.get());
                }
                fn->C_CloseSession(session);
                throw;
            }
            return;
        }
        Check(rv);
    });
}

ZT_API int32_t ZT_DisconnectDidu(ZT_HANDLE connection) {
    return Guarded([&] {
        Entry e = FindEntry(connection, Kind::kConnection);
        ConnectionState& c = *e.connection;
        CK_RV rv = CKR_OK;
        {
            std::lock_guard inUse(c.inUse);
            std::shared_lock lock(c.token->mutex);
            if (!c.open) {
                throw Failure{kBadHandle};
            }
            c.open = false;
            if (c.session != CK_INVALID_HANDLE) {
                rv = EndSession(Module(), *c.token, c.session, c.sessionReusable);
                c.session = CK_INVALID_HANDLE;
            }
            std::lock_guard state(c.token->state);
            c.token->connections.erase(&c);
            // With no session of ours left, handles may lose their meaning.
            if (c.token->connections.empty() && c.token->idleSessions.empty() &&
                c.token->anchor == CK_INVALID_HANDLE) {
                c.token->cache.Clear();
            }
        }
        RemoveConnection(connection);
        Check(rv);
    });
}

ZT_API int32_t ZT_SetDiduParam(ZT_HANDLE connection, uint32_t id, const void* value,
                               uint32_t length, uint32_t /*reserved*/) {
    return Guarded([&] {
        Held held = Held::OfConnection(connection, Access::kShared);
        // Parameter 13 has no PKCS#11 counterpart: accepted, nothing to set.
        Require(id == 13 && (value != nullptr || length == 0));
    });
}

ZT_API int32_t ZT_GetDiduParam(ZT_HANDLE connection, uint32_t id, void* buffer, uint32_t* length,
                               uint32_t /*reserved*/) {
    return Guarded([&] {
        Held held = Held::OfConnection(connection, Access::kShared);
        Require(id == ZT_PARAM_SERIAL);
        GiveOut(SerialOf(held.token.slot), buffer, length);
    });
}

ZT_API int32_t ZT_GenRandom(ZT_HANDLE connection, unsigned char* buffer, uint32_t count) {
    return Guarded([&] {
        Held held = Held::OfConnection(connection, Access::kShared);
        Require(buffer != nullptr || count == 0);
        if (count != 0) {
            Check(held.fn->C_GenerateRandom(held.session(), buffer, count));
        }
    });
}

}  // extern "C"
