// PKCS#11 attribute templates that own their values, and the object calls
// the bridge makes with them.
#pragma once

#include <p11-kit/pkcs11.h>

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace ztp11 {

using Bytes = std::vector<unsigned char>;

// Values are wiped when the template goes: some hold private key parts.
class Attributes {
public:
    Attributes() = default;
    Attributes(Attributes&&) = default;
    Attributes& operator=(Attributes&&) = default;
    ~Attributes();
    Attributes& Ulong(CK_ATTRIBUTE_TYPE type, CK_ULONG value);
    Attributes& Bool(CK_ATTRIBUTE_TYPE type, bool value);
    Attributes& Raw(CK_ATTRIBUTE_TYPE type, const void* bytes, size_t count);
    Attributes& Text(CK_ATTRIBUTE_TYPE type, std::string_view text) {
        return Raw(type, text.data(), text.size());
    }
    Attributes& Blob(CK_ATTRIBUTE_TYPE type, const Bytes& bytes) {
        return Raw(type, bytes.data(), bytes.size());
    }

    CK_ATTRIBUTE* data() { return list_.data(); }
    CK_ULONG size() const { return static_cast<CK_ULONG>(list_.size()); }

private:
    std::deque<Bytes> values_;  // stable addresses for the pointers below
    std::vector<CK_ATTRIBUTE> list_;
};

// Object calls on one session; every failure throws Failure.
class Objects {
public:
    Objects(CK_FUNCTION_LIST* functions, CK_SESSION_HANDLE session)
        : fn_(functions), session_(session) {}

    std::vector<CK_OBJECT_HANDLE> Find(Attributes& match);
    CK_OBJECT_HANDLE Create(Attributes& object);
    // The module's answer, for callers that try another template on refusal.
    CK_RV TryCreate(Attributes& object, CK_OBJECT_HANDLE* handle);
    void Destroy(CK_OBJECT_HANDLE object);
    // Destroys every one; the first failure is thrown after trying them all.
    void DestroyAll(const std::vector<CK_OBJECT_HANDLE>& objects);
    Bytes Get(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type);
    // Several values of one object, in one module call when they are short.
    std::vector<Bytes> GetAll(CK_OBJECT_HANDLE object,
                              std::initializer_list<CK_ATTRIBUTE_TYPE> types);
    CK_ULONG LengthOf(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type);
    void Set(CK_OBJECT_HANDLE object, Attributes& values);

    CK_FUNCTION_LIST* functions() const { return fn_; }
    CK_SESSION_HANDLE session() const { return session_; }

private:
    CK_FUNCTION_LIST* fn_;
    CK_SESSION_HANDLE session_;
};

}  // namespace ztp11
