// The schedule manager's own pieces in-process: an old three-field job submission read
// back arrives as the five-field form, another shape of the old kind is refused, and the
// handler table binds each of its 56 message types once.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/trace.h"
#include "coretest.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "scheduler/schedstart.h"

namespace {

// Old-format files are written by child processes and read back in the test process, where the
// translators are registered. The files in home_ are all that passes between the two.
class SchedStart : public hvtest::CoreTest {
protected:
    SchedStart() {
        checkBlocks_ = false;
        traceLevel_ = TRACE_LIBNORMAL;
    }
    /* writes an object of the old kind, made by body in a child that has no translator */
    std::string written(const std::string& name, const std::function<void*()>& body) {
        std::string file = home_.file(name);
        int child = hvtest::StartChild([&] {
            void* object = body();
            int ok = object != nullptr && ObjSerializeToFile(object, file.c_str()) == 1;
            ObjRelease(&object);
            return ok ? 0 : 2;
        });
        // A null object or a failed write makes the child exit with 2. The check is an EXPECT
        // because gtest's ASSERT macros cannot be used in a function that returns a value, so the
        // path is returned even after a failure.
        EXPECT_EQ(hvtest::WaitExit(child, std::chrono::seconds(30)), 0);
        return file;
    }
    hvtest::TempHome home_;
};

TEST_F(SchedStart, AnOldJobSubmissionIsReadAsTheFiveFieldFormAndAnotherShapeIsRefused) {
    std::string old = written("old.bin", [] {
        SchedJobSubmissionO* s = nullptr;
        ObjCreate(&s, SchedJobSubmissionO, SCHED_JOB_SUBMISSION_MAGIC, SCHED_JOB_SUBMISSION_FORMAT,
                  MemGetDefaultPoolId());
        // The three old fields fill the format 'b;o;o;' in order: the flag, then two objects of
        // different types, so that a swap in translation would show.
        s->storeOnly = 1;
        s->jobRecord = ObjStringNew("the job");
        s->context = ObjIntegerNew(7);
        return static_cast<void*>(s);
    });
    // Same magic as the old kind but one object short, so only the format string tells the two
    // apart.
    std::string munged = written("munged.bin", [] {
        return ObjNewInternal(OBJ_SIZE_UNSPECIFIED, SCHED_JOB_SUBMISSION_MAGIC, "b;o;", nullptr,
                              MemGetDefaultPoolId());
    });
    // Registered only after both files are written, since the children must write without a
    // translator.
    ASSERT_EQ(SchedRegisterTranslators(), 1);
    void* object = nullptr;
    ASSERT_EQ(ObjReconstructFromFile(&object, old.c_str()), 1);
    // Asserted before the cast, which checks nothing itself.
    ASSERT_TRUE(ObjCheckType(object, SCHED_JOB_SUBMISSION_EXT_MAGIC));
    auto* ext = static_cast<SchedJobSubmissionExtO*>(object);
    EXPECT_EQ(ext->storeOnly, 1);
    ASSERT_TRUE(ObjCheckType(ext->jobRecord, OBJ_STRING_MAGIC));
    EXPECT_STREQ(static_cast<ObjStringO*>(ext->jobRecord)->text, "the job");
    ASSERT_TRUE(ObjCheckType(ext->context, OBJ_INTEGER_MAGIC));
    EXPECT_EQ(static_cast<ObjIntegerO*>(ext->context)->value, 7);
    // The old form has no value for these last two fields, so they must arrive as zero and null.
    EXPECT_EQ(ext->flag, 0);
    EXPECT_EQ(ext->extension, nullptr);
    ObjRelease(&object);
    EXPECT_TRUE(hvtest::Traced("SchedJobSubmissionTranslator called (format 'b;o;o;')"));
    EXPECT_NE(ObjReconstructFromFile(&object, munged.c_str()), 1);
    EXPECT_EQ(object, nullptr);
    // The trace shows that the translator itself refused the shape, not that the read failed
    // earlier, for instance on a missing file.
    EXPECT_TRUE(hvtest::Traced("SchedJobSubmissionTranslator - munged format"));
}

TEST(SchedHandlerTable, BindsEachOfItsFiftySixTypesOnceInTableOrder) {
    std::set<int32_t> types;
    for (int32_t n = 1; n <= SCHED_HANDLER_COUNT; n++)
        types.insert(SchedHandlerTableType(n));
    // A set drops repeats: among 56 entries, one type bound twice would leave 55.
    EXPECT_EQ(types.size(), 56u);
    // Positions count from 1, and an entry added or moved ahead of a checked one shifts it.
    EXPECT_EQ(SchedHandlerTableType(1), PMGR_TASK_MSG);
    EXPECT_EQ(SchedHandlerTableType(4), PMGR_KILL_YOURSELF_MSG);
    EXPECT_EQ(SchedHandlerTableType(14), SCHED_GET_SET_REQUEST_MSG);
    EXPECT_EQ(SchedHandlerTableType(36), SCHED_ADD_SET_REQUEST_MSG);
    EXPECT_EQ(SchedHandlerTableType(56), MSG_CONNECTED_MSG);
    // One past the last entry gives -1.
    EXPECT_EQ(SchedHandlerTableType(57), -1);
}

} // namespace
