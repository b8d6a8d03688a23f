// One call of the fake token library: it holds the state's lock for the
// call and the call's log entry, and finds what handles name.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "fake_state.h"

namespace ztfake {

// Each extern call builds one Scope first. It keeps the lock for the whole call and finishes
// through Finish so the logged result matches what is returned.
class Scope {
public:
    // s_ is declared before lock_, so the state is bound before the mutex is taken. The entry is
    // kept by index because later push_backs may move the vector.
    explicit Scope(const char* function, std::vector<int64_t> num = {}, std::string text = {})
        : s_(GetState()), lock_(s_.mutex) {
        s_.calls.push_back(Call{function, std::move(num), {}, std::move(text), 0});
        index_ = s_.calls.size() - 1;
    }
    Call& call() { return s_.calls[index_]; }
    State& state() { return s_; }
    int32_t Injected() { return ztfake::Injected(s_, call().function); }
    int32_t Finish(int32_t rc) {
        call().result = rc;
        return rc;
    }

    // Open connections map a handle to an index into the fixed token array.
    FakeToken* TokenOf(uint32_t connection) {
        const auto* token = Named(s_.openConnections, connection);
        return token == nullptr ? nullptr : &s_.tokens[*token];
    }
    // The optional token out-pointer is written only on success.
    Container* ContainerOf(uint32_t handle, FakeToken** token = nullptr) {
        const auto* entry = Named(s_.containers, handle);
        FakeToken* t = entry == nullptr ? nullptr : TokenOf(entry->connection);
        if (t == nullptr) {
            return nullptr;
        }
        auto c = t->containers.find(entry->name);
        if (c == t->containers.end()) {
            return nullptr;
        }
        if (token != nullptr) {
            *token = t;
        }
        return &c->second;
    }
    Bytes* FileOf(uint32_t handle) {
        const auto* entry = Named(s_.files, handle);
        FakeToken* t = entry == nullptr ? nullptr : TokenOf(entry->connection);
        if (t == nullptr) {
            return nullptr;
        }
        auto f = t->files.find(entry->fileId);
        return f == t->files.end() ? nullptr : &f->second;
    }
    // Handles only increase. Reset does not rewind nextHandle, so a handle never names two things.
    uint32_t NewHandle() { return s_.nextHandle++; }

private:
    // What a handle names in `handles`, or null, counted as a bad handle.
    template <class Handles>
    const typename Handles::mapped_type* Named(const Handles& handles, uint32_t handle) {
        auto it = handles.find(handle);
        if (it == handles.end()) {
            ++s_.badHandles;
            return nullptr;
        }
        return &it->second;
    }

    State& s_;
    std::lock_guard<std::mutex> lock_;
    size_t index_ = 0;
};

}  // namespace ztfake
