// Context objects: at most one object of each kind kept in the context record.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "core/context.h"
#include "core/list.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/trace.h"
#include "coretest.h"

namespace {

class ContextObject : public hvtest::CoreTest {
protected:
    ContextObject() { checkBlocks_ = false; }
    void TearDown() override {
        // Nothing in this module releases the context objects before the process ends.
        ObjRelease(&gtHvContext.process.contextObjects);
        CoreTest::TearDown();
    }
};

int32_t refs(const void* object) {
    return ObjHeaderOf(object)->refCount;
}

} // namespace

TEST_F(ContextObject, OneObjectPerKind) {
    ObjIntegerO* first = ObjIntegerNew(1);
    ObjIntegerO* second = ObjIntegerNew(2);
    ObjStringO* text = ObjStringNew("t");
    EXPECT_EQ(ContextSetContextObject(first), 1);
    EXPECT_EQ(ContextSetContextObject(text), 1);
    EXPECT_EQ(refs(first), 2);

    void* out = nullptr;
    EXPECT_EQ(ContextGetContextObject(&out, OBJ_INTEGER_MAGIC), 1);
    EXPECT_EQ(out, first);
    EXPECT_EQ(refs(first), 3); // a new reference for the caller
    ObjRelease(&out);

    EXPECT_EQ(ContextSetContextObject(second), 1); // replaces the integer
    EXPECT_EQ(refs(first), 1);
    EXPECT_EQ(ContextGetContextObject(&out, OBJ_INTEGER_MAGIC), 1);
    EXPECT_EQ(out, second);
    ObjRelease(&out);
    EXPECT_EQ(ContextGetContextObject(&out, OBJ_STRING_MAGIC), 1);
    EXPECT_EQ(out, text);
    ObjRelease(&out);
    EXPECT_EQ(ContextGetContextObject(&out, OBJ_BOOLEAN_MAGIC), 0);
    EXPECT_EQ(out, nullptr);

    ObjRelease(&first);
    ObjRelease(&second);
    ObjRelease(&text);
}

TEST_F(ContextObject, NoListYetGivesNothing) {
    void* out = nullptr;
    EXPECT_EQ(ContextGetContextObject(&out, OBJ_INTEGER_MAGIC), 0);
    EXPECT_EQ(gtHvContext.process.contextObjects, nullptr);
}

TEST_F(ContextObject, RefusesWhatIsNotAnObject) {
    // A zeroed block: the word where an object's magic would be fails the magic rule.
    alignas(16) unsigned char block[64] = {};
    void* fake = block + 32;
    EXPECT_EQ(ContextSetContextObject(fake), 0);
    char expected[80];
    snprintf(expected, sizeof expected, "ContextSetContextObject(%p) - not passed an object", fake);
    EXPECT_TRUE(hvtest::Traced(expected));
    EXPECT_EQ(ContextSetContextObject(nullptr), 0);
    EXPECT_EQ(gtHvContext.process.contextObjects, nullptr);

    EXPECT_EQ(ContextGetContextObject(nullptr, OBJ_INTEGER_MAGIC), 0);
    snprintf(expected, sizeof expected, "ContextGetContextObject(%p, %ld) - bad params", nullptr,
             long(OBJ_INTEGER_MAGIC));
    EXPECT_TRUE(hvtest::Traced(expected));
}
