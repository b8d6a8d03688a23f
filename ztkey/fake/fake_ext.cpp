// The ZTX_ extension calls of the fake token library.
#include <cstring>

#include "fake_scope.h"
#include "fake_state.h"
#include "ztkey_ext.h"

using namespace ztfake;

namespace {

// Every failure that is not injected returns this one code, so callers cannot tell the causes
// apart by code.
constexpr int32_t kFail = 1;

// The container behind a handle, with its token logged in as the user.
Container* UserContainer(Scope& call, uint32_t handle) {
    // An unknown container handle is counted here, and an unknown connection is counted inside
    // TokenOf. A token without user login, or a container deleted since it was opened, gives null
    // without being counted.
    auto it = call.state().containers.find(handle);
    if (it == call.state().containers.end()) {
        ++call.state().badHandles;
        return nullptr;
    }
    FakeToken* token = call.TokenOf(it->second.connection);
    if (token == nullptr || !token->userLoggedIn) {
        return nullptr;
    }
    auto c = token->containers.find(it->second.name);
    return c == token->containers.end() ? nullptr : &c->second;
}

bool KnownType(uint32_t keyType) {
    return keyType == ZT_KEY_EXCHANGE || keyType == ZT_KEY_SIGNATURE;
}

template <class Map>
int32_t EraseOfType(Scope& call, uint32_t container, uint32_t keyType, Map Container::*member) {
    // The injected failure is checked before the arguments, so a test can fail the call whatever
    // its inputs.
    if (int32_t rc = call.Injected()) {
        return call.Finish(rc);
    }
    Container* c = UserContainer(call, container);
    // erase returns 0 when nothing of that type is stored, so a second delete of the same key
    // fails.
    if (c == nullptr || !KnownType(keyType) || (c->*member).erase(keyType) == 0) {
        return call.Finish(kFail);
    }
    return call.Finish(0);
}

}  // namespace

extern "C" {

int32_t ZTX_Diagnose(uint32_t slot, uint32_t* status, char* detail, uint32_t* length) {
    Scope call("ZTX_Diagnose", {slot});
    if (int32_t rc = call.Injected()) {
        return call.Finish(rc);
    }
    if (status == nullptr) {
        return call.Finish(kFail);
    }
    bool any = false;
    for (const FakeToken& token : call.state().tokens) {
        any = any || token.present;
    }
    *status = !any                                            ? ZTX_STATUS_NO_TOKEN
              : slot < 8 && call.state().tokens[slot].present ? ZTX_STATUS_OK
                                                              : ZTX_STATUS_NO_SUCH_SLOT;
    static const char kDetail[] = "the fake token library";
    if (length != nullptr) {
        // The size includes the NUL. A short buffer reports the size needed and fails, a null
        // detail only reports the size, and a null length skips the detail entirely.
        if (detail != nullptr && *length < sizeof kDetail) {
            *length = sizeof kDetail;
            return call.Finish(kFail);
        }
        if (detail != nullptr) {
            std::memcpy(detail, kDetail, sizeof kDetail);
        }
        *length = sizeof kDetail;
    }
    return call.Finish(0);
}

int32_t ZTX_ListContainers(ZT_HANDLE connection, char* names, uint32_t* length) {
    Scope call("ZTX_ListContainers", {connection});
    if (int32_t rc = call.Injected()) {
        return call.Finish(rc);
    }
    FakeToken* token = call.TokenOf(connection);
    if (token == nullptr || length == nullptr) {
        return call.Finish(kFail);
    }
    std::string list;
    // A map iterates in key order, so names come out sorted, each followed by a NUL.
    for (const auto& [name, container] : token->containers) {  // a map: sorted
        list += name;
        list += '\0';
    }
    // A refusal reports the size needed, which lets ReadOut's single retry succeed. An empty token
    // with a buffer given succeeds with length 0.
    if (names == nullptr || *length < list.size()) {
        *length = static_cast<uint32_t>(list.size());
        return call.Finish(kFail);
    }
    std::memcpy(names, list.data(), list.size());
    *length = static_cast<uint32_t>(list.size());
    return call.Finish(0);
}

int32_t ZTX_DeleteKey(ZT_HANDLE container, uint32_t keyType) {
    Scope call("ZTX_DeleteKey", {container, keyType});
    return EraseOfType(call, container, keyType, &Container::keys);
}

int32_t ZTX_DeleteCert(ZT_HANDLE container, uint32_t keyType) {
    Scope call("ZTX_DeleteCert", {container, keyType});
    return EraseOfType(call, container, keyType, &Container::certificates);
}

int32_t ZTX_DeleteContainer(ZT_HANDLE connection, const char* name) {
    Scope call("ZTX_DeleteContainer", {connection}, name == nullptr ? "" : name);
    if (int32_t rc = call.Injected()) {
        return call.Finish(rc);
    }
    FakeToken* token = call.TokenOf(connection);
    // Container handles already opened on the name stay registered, but UserContainer then finds
    // nothing behind them.
    if (token == nullptr || name == nullptr || !token->userLoggedIn ||
        token->containers.erase(name) == 0) {
        return call.Finish(kFail);
    }
    return call.Finish(0);
}

int32_t ZTX_PinState(ZT_HANDLE connection, uint32_t* flags, uint32_t* wrong, uint32_t* limit) {
    Scope call("ZTX_PinState", {connection});
    if (int32_t rc = call.Injected()) {
        return call.Finish(rc);
    }
    FakeToken* token = call.TokenOf(connection);
    if (token == nullptr) {
        return call.Finish(kFail);
    }
    // The fake counts wrong user PINs itself, as the bridge does on a token
    // without a counter.
    const auto counted = static_cast<uint32_t>(token->wrongUserPins);
    // LIBRARY_COUNTS is always set, and LOCKED is added once the count reaches kMaxWrongUserPins.
    // Each out-pointer may be null.
    if (flags != nullptr) {
        *flags = ZTX_PIN_LIBRARY_COUNTS |
                 (counted >= static_cast<uint32_t>(kMaxWrongUserPins) ? ZTX_PIN_USER_LOCKED : 0u);
    }
    if (wrong != nullptr) {
        *wrong = counted;
    }
    if (limit != nullptr) {
        *limit = static_cast<uint32_t>(kMaxWrongUserPins);
    }
    return call.Finish(0);
}

// This always succeeds with an empty list and leaves names untouched.
int32_t ZTX_ListForeignPairs(ZT_HANDLE connection, char* names, uint32_t* length) {
    Scope call("ZTX_ListForeignPairs", {connection});
    if (int32_t rc = call.Injected()) {
        return call.Finish(rc);
    }
    // The fake's tokens hold only what the ZT_ calls made.
    if (call.TokenOf(connection) == nullptr || length == nullptr) {
        return call.Finish(kFail);
    }
    (void)names;
    *length = 0;
    return call.Finish(0);
}

}  // extern "C"
