// Objects that a create cut short leaves (no label, no ID, no content) are
// cleared by a sweep; an object that says anything at all, or that is being
// made while the sweep looks, is kept.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "attributes.h"
#include "bridge_error.h"
#include "leftovers.h"
#include "own_session.h"
#include "test_token.h"
#include "ztkey_lib.h"

namespace {

using ztp11::Attributes;
using ztp11::Bytes;

// A private token data object holding `text` as its `type`: private, so
// that every token takes it (some keep all data objects private).
CK_RV TryMakeData(ztp11::Objects& objects, CK_ATTRIBUTE_TYPE type, const char* text,
                  CK_OBJECT_HANDLE* made) {
    Attributes a;
    a.Ulong(CKA_CLASS, CKO_DATA).Bool(CKA_TOKEN, true).Bool(CKA_PRIVATE, true);
    if (text != nullptr) {
        a.Text(type, text);
    }
    return objects.TryCreate(a, made);
}

CK_OBJECT_HANDLE MakeData(ztp11::Objects& objects, CK_ATTRIBUTE_TYPE type, const char* text) {
    CK_OBJECT_HANDLE made = CK_INVALID_HANDLE;
    EXPECT_EQ(TryMakeData(objects, type, text, &made), CKR_OK);
    return made;
}

// A data object made with no attributes, as a create cut short leaves it
// on SoftHSM2 (every value empty); or why this module has no such object
// (it refuses one, or fills it in), with nothing left on the token.
std::string MakeUnfinishedData(ztp11::Objects& objects, CK_OBJECT_HANDLE* made) {
    const CK_RV rv = TryMakeData(objects, CKA_LABEL, nullptr, made);
    if (rv != CKR_OK) {
        return "the module refuses a data object without attributes: " + std::to_string(rv);
    }
    std::string why;
    try {
        for (const Bytes& v :
             objects.GetAll(*made, {CKA_LABEL, CKA_APPLICATION, CKA_OBJECT_ID, CKA_VALUE})) {
            if (!v.empty()) {
                why = "the module fills in a data object made without attributes";
            }
        }
    } catch (const ztp11::Failure&) {
        why = "the module's data object lacks one of label, application, object ID, value";
    }
    if (!why.empty()) {
        objects.Destroy(*made);
    }
    return why;
}

bool Exists(ztp11::Objects& objects, CK_OBJECT_HANDLE object) {
    try {
        objects.Get(object, CKA_CLASS);
        return true;
    } catch (const ztp11::Failure&) {
        return false;
    }
}

class UnfinishedObjects : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Token().scratchTokenPerProcess) {
            FormatToken();
        }
        ASSERT_EQ(ZT_ConnectDidu(0, &connection_), 0);
        ASSERT_EQ(ZT_VerifyPin(connection_, "7395", 4, ZT_PIN_USER), 0);
    }
    void TearDown() override { EXPECT_EQ(ZT_DisconnectDidu(connection_), 0); }

    ZT_HANDLE connection_ = 0;
};

TEST_F(UnfinishedObjects, OnlyObjectsThatSayNothingGo) {
    OwnSession own;
    ztp11::Objects objects(own.fn(), own.get());
    CK_OBJECT_HANDLE unfinished = CK_INVALID_HANDLE;
    if (const std::string why = MakeUnfinishedData(objects, &unfinished); !why.empty()) {
        GTEST_SKIP() << why;
    }
    struct Kept {
        CK_ATTRIBUTE_TYPE type;
        const char* text;
    };
    std::vector<CK_OBJECT_HANDLE> kept;
    for (const Kept& k : {Kept{CKA_LABEL, "theirs"}, Kept{CKA_APPLICATION, "their app"},
                          Kept{CKA_VALUE, "their value"}}) {
        kept.push_back(MakeData(objects, k.type, k.text));
    }

    ztp11::LeftoverSweeps sweeps;
    ztp11::ClearUnfinished(objects, sweeps);
    EXPECT_FALSE(Exists(objects, unfinished));
    for (CK_OBJECT_HANDLE object : kept) {
        EXPECT_TRUE(Exists(objects, object));
    }
    objects.DestroyAll(kept);
}

// Between a module's defaults and the creator's attributes the object looks
// unfinished for a moment: one that gets its label while the sweep pauses
// stays.
TEST_F(UnfinishedObjects, AnObjectBeingMadeIsKept) {
    OwnSession own, maker;
    ztp11::Objects objects(own.fn(), own.get());
    ztp11::Objects making(maker.fn(), maker.get());
    CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
    if (const std::string why = MakeUnfinishedData(making, &object); !why.empty()) {
        GTEST_SKIP() << why;
    }
    std::thread finish([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Attributes label;
        label.Text(CKA_LABEL, "finished");
        making.Set(object, label);
    });
    ztp11::LeftoverSweeps sweeps;
    ztp11::ClearUnfinished(objects, sweeps);
    finish.join();
    EXPECT_TRUE(Exists(objects, object));
    objects.Destroy(object);
}

TEST(LeftoverSweeps, AtMostOnceAMinute) {
    ztp11::LeftoverSweeps sweeps;
    EXPECT_TRUE(sweeps.Due());
    EXPECT_FALSE(sweeps.Due());
}

}  // namespace
