/*
 * Builds PKCS#11 attribute templates that own their values, and runs one session's object calls
 * with them. Attributes copies each value into its own buffer kept in a deque, so the pointers in
 * its CK_ATTRIBUTE list stay valid as more values are appended, and it wipes every buffer when it
 * is destroyed. Objects holds a function list and a session handle, and passes each module result
 * to Check. Its getters first offer a 4096-byte buffer and ask for the exact length only when that
 * is too small.
 */
#include "attributes.h"

#include <cstring>

#include "bridge_error.h"
#include "module.h"
#include "shared/secure_wipe.h"

namespace ztp11 {

Attributes::~Attributes() {
    for (Bytes& value : values_) {
        vesk::SecureWipe(value.data(), value.size());
    }
}

Attributes& Attributes::Raw(CK_ATTRIBUTE_TYPE type, const void* bytes, size_t count) {
    // The bytes are copied now, so the caller's buffer may go away afterwards. A zero count leaves
    // an empty value and skips memcpy, since bytes may then be null.
    Bytes& value = values_.emplace_back(count);
    if (count != 0) {
        std::memcpy(value.data(), bytes, count);
    }
    list_.push_back({type, value.data(), static_cast<CK_ULONG>(count)});
    return *this;
}

Attributes& Attributes::Ulong(CK_ATTRIBUTE_TYPE type, CK_ULONG value) {
    // Stored in native CK_ULONG layout, as PKCS#11 expects.
    return Raw(type, &value, sizeof value);
}

Attributes& Attributes::Bool(CK_ATTRIBUTE_TYPE type, bool value) {
    // Stored as a one-byte CK_BBOOL, not as a C++ bool.
    const CK_BBOOL b = value ? CK_TRUE : CK_FALSE;
    return Raw(type, &b, sizeof b);
}

std::vector<CK_OBJECT_HANDLE> Objects::Find(Attributes& match) {
    Check(fn_->C_FindObjectsInit(session_, match.data(), match.size()));
    std::vector<CK_OBJECT_HANDLE> found;
    // Results come in batches of 32 until a batch is empty or a call fails: 70 objects take calls
    // returning 32, 32, 6 and 0.
    CK_OBJECT_HANDLE batch[32];
    CK_RV rv = CKR_OK;
    for (;;) {
        CK_ULONG count = 0;
        rv = fn_->C_FindObjects(session_, batch, 32, &count);
        if (rv != CKR_OK || count == 0) {
            break;
        }
        found.insert(found.end(), batch, batch + count);
    }
    // Final always runs, even after a failed C_FindObjects, so the session is not left in a
    // search; the find error is reported ahead of Final's.
    const CK_RV end = fn_->C_FindObjectsFinal(session_);
    Check(rv);
    Check(end);
    return found;
}

CK_RV Objects::TryCreate(Attributes& object, CK_OBJECT_HANDLE* handle) {
    *handle = CK_INVALID_HANDLE;
    return fn_->C_CreateObject(session_, object.data(), object.size(), handle);
}

CK_OBJECT_HANDLE Objects::Create(Attributes& object) {
    CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
    Check(TryCreate(object, &handle));
    return handle;
}

void Objects::Destroy(CK_OBJECT_HANDLE object) { Check(fn_->C_DestroyObject(session_, object)); }

void Objects::DestroyAll(const std::vector<CK_OBJECT_HANDLE>& objects) {
    CK_RV first = CKR_OK;
    for (CK_OBJECT_HANDLE object : objects) {
        const CK_RV rv = fn_->C_DestroyObject(session_, object);
        if (first == CKR_OK) {
            first = rv;
        }
    }
    Check(first);
}

CK_ULONG Objects::LengthOf(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) {
    // A null value pointer asks the module for the length only.
    CK_ATTRIBUTE query{type, nullptr, 0};
    Check(fn_->C_GetAttributeValue(session_, object, &query, 1));
    if (query.ulValueLen == CK_UNAVAILABLE_INFORMATION) {
        throw Failure{kNotFound};
    }
    return query.ulValueLen;
}

namespace {

// Most values are short: one call with room for them, and a length query
// first only for a longer one. Each call may cost the module a read of the
// object's file.
constexpr size_t kRoomAtFirst = 4096;

}  // namespace

std::vector<Bytes> Objects::GetAll(CK_OBJECT_HANDLE object,
                                   std::initializer_list<CK_ATTRIBUTE_TYPE> types) {
    // Every value gets 4096 bytes of room and the query points at those buffers, so none may be
    // resized before the call returns.
    std::vector<Bytes> values(types.size(), Bytes(kRoomAtFirst));
    std::vector<CK_ATTRIBUTE> query;
    for (CK_ATTRIBUTE_TYPE type : types) {
        Bytes& value = values[query.size()];
        query.push_back({type, value.data(), static_cast<CK_ULONG>(value.size())});
    }
    const CK_RV rv = fn_->C_GetAttributeValue(session_, object, query.data(), query.size());
    if (rv == CKR_BUFFER_TOO_SMALL) {
        // A module need not fill the others then: each on its own.
        size_t i = 0;
        for (CK_ATTRIBUTE_TYPE type : types) {
            values[i++] = Get(object, type);
        }
        return values;
    }
    Check(rv);
    for (size_t i = 0; i < values.size(); ++i) {
        if (query[i].ulValueLen > values[i].size()) {
            throw Failure{kNotFound};  // CK_UNAVAILABLE_INFORMATION with CKR_OK
        }
        values[i].resize(query[i].ulValueLen);
    }
    return values;
}

Bytes Objects::Get(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) {
    Bytes value(kRoomAtFirst);
    CK_ATTRIBUTE query{type, value.data(), static_cast<CK_ULONG>(value.size())};
    CK_RV rv = fn_->C_GetAttributeValue(session_, object, &query, 1);
    if (rv == CKR_BUFFER_TOO_SMALL) {
        // A 5000-byte certificate fails the first call; LengthOf then gives 5000, and the second
        // call fills an exactly sized buffer.
        value.resize(LengthOf(object, type));
        query = {type, value.data(), static_cast<CK_ULONG>(value.size())};
        rv = fn_->C_GetAttributeValue(session_, object, &query, 1);
    }
    Check(rv);
    if (query.ulValueLen > value.size()) {
        throw Failure{kNotFound};  // CK_UNAVAILABLE_INFORMATION with CKR_OK
    }
    // Trims the 4096 bytes of room down to what the module wrote.
    value.resize(query.ulValueLen);
    return value;
}

void Objects::Set(CK_OBJECT_HANDLE object, Attributes& values) {
    Check(fn_->C_SetAttributeValue(session_, object, values.data(), values.size()));
}

}  // namespace ztp11
