// A PKCS#11 session of the test's own on the scratch token, beside the
// bridge's, through the module the bridge loaded.
#pragma once

#include <gtest/gtest.h>

#include "module.h"

class OwnSession {
public:
    OwnSession() {
        fn_ = ztp11::Module();
        CK_SLOT_ID slots[8];
        CK_ULONG count = 8;
        EXPECT_EQ(fn_->C_GetSlotList(CK_TRUE, slots, &count), CKR_OK);
        for (CK_ULONG i = 0; i < count; ++i) {
            CK_TOKEN_INFO info{};
            if (fn_->C_GetTokenInfo(slots[i], &info) == CKR_OK &&
                (info.flags & CKF_TOKEN_INITIALIZED) &&
                fn_->C_OpenSession(slots[i], CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr,
                                   &session_) == CKR_OK) {
                return;
            }
        }
        ADD_FAILURE() << "no token";
    }
    ~OwnSession() { fn_->C_CloseSession(session_); }
    CK_FUNCTION_LIST* fn() const { return fn_; }
    CK_SESSION_HANDLE get() const { return session_; }

private:
    CK_FUNCTION_LIST* fn_ = nullptr;
    CK_SESSION_HANDLE session_ = CK_INVALID_HANDLE;
};
