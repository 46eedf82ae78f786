// Task context: creation on a client or a server, the objects it carries, the current context.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/task.h"
#include "core/trace.h"
#include "coretest.h"
#include "hvtest.h"

namespace {

// Exercises the library's task context: an object that carries server details and one attached
// object per kind, and that can be made the process's current one. The fixture runs one full
// create, attach and release round before a test, then takes the block count as baseline. The
// tests create contexts, attach and fetch objects, install a context and read it back through the
// getters, checking reference counts and trace lines on the way. What they share is the
// current-context slot and the list of traced lines, so the order of installing, clearing and
// releasing matters.
class Task : public hvtest::CoreTest {
protected:
    Task() { traceLevel_ = TRACE_LIBNORMAL; }
    void SetUp() override {
        CoreTest::SetUp();
        // Called from SetUp, not the constructor, since a virtual call made during construction
        // would reach the empty version here and skip the derived fixture's files. It has to
        // precede the first make(), which already depends on the configuration.
        prepareHome();
        // Kinds get their templates on first use and keep them: make those first, so that
        // the block count at the end shows only what a test leaves behind.
        TaskContextO* context = make();
        // Two kinds go in, which also brings the extension list into being: a fresh context has
        // none until its first object arrives.
        ObjIntegerO* number = ObjIntegerNew(0);
        ObjStringO* title = ObjStringNew("");
        TaskSetContextObject(context, number);
        TaskSetContextObject(context, title);
        ObjRelease(&number);
        ObjRelease(&title);
        ObjRelease(&context);
        // Read after the three releases; read any earlier, it would include blocks that are about
        // to go, and the later comparison would be off.
        blocks_ = MemUsedCount();
        // Drops the lines traced during the warm-up, so a test that looks for a line finds one it
        // caused itself.
        hvtest::TracedLines().clear();
    }
    // Tests release their own references but may leave a context installed, as the client and
    // server tests do. Clearing the slot gives back the reference that TaskSetTaskContext took.
    void TearDown() override {
        // The current context lives as long as the process context; drop it before the count.
        TaskSetTaskContext(nullptr);
        CoreTest::TearDown();
    }
    /* Configuration the test needs, written before anything reads the files. */
    virtual void prepareHome() {}
    // Hands the caller one reference, to be given back with ObjRelease. The check is EXPECT
    // because gtest's ASSERT macros need a function returning void.
    static TaskContextO* make() {
        TaskContextO* context = nullptr;
        EXPECT_EQ(TaskCreateContext(&context), 1);
        return context;
    }
    static int32_t refs(const void* object) { return ObjHeaderOf(object)->refCount; }
    // Builds an expected trace line with the same %p formatting as the C library, so no pointer
    // spelling is fixed here. With a single %p in the format, b is surplus, which printf functions
    // ignore.
    static std::string text(const char* format, const void* a, const void* b = nullptr) {
        char line[160];
        snprintf(line, sizeof line, format, a, b);
        return line;
    }

    hvtest::TempHome home; // before the context starts: HVHOME is read once
};

class TaskOnServer : public Task {
protected:
    void prepareHome() override {
        // Marks the machine as a server, so TaskCreateContext fills in name, version and patch
        // level; without it they stay null and 0.
        home.write("config/configure.cfg", "[Details]\nServer=TRUE\n");
        home.write("config/version.cfg", "[Details]\nHVVersion=7040\nHVBuildLevel=12\n");
    }
};

} // namespace

TEST_F(Task, ClientMachineContextHasNoServer) {
    TaskContextO* context = make();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->serverName, nullptr);
    EXPECT_EQ(context->version, 0);
    EXPECT_EQ(context->patchLevel, 0);
    EXPECT_EQ(context->extensions, nullptr);

    EXPECT_EQ(TaskSetTaskContext(context), 1);
    // The same answers come back when no context is installed, so the getters alone can't tell a
    // client's context from none.
    EXPECT_EQ(TaskGetServerName(), nullptr);
    EXPECT_EQ(TaskGetServerVersion(), 0);
    EXPECT_EQ(TaskGetServerPatchLevel(), 0);
    EXPECT_TRUE(hvtest::TracedStartingWith("New task context for server '(null)', version "));
    ObjRelease(&context);
}

TEST_F(TaskOnServer, ContextNamesTheLocalServer) {
    TaskContextO* context = make();
    ASSERT_NE(context, nullptr);
    ASSERT_NE(context->serverName, nullptr);
    EXPECT_STREQ(context->serverName, SysLocalMachineName());
    EXPECT_NE(context->serverName, SysLocalMachineName()); // a copy, not the cached name
    EXPECT_EQ(context->version, 7040);
    EXPECT_EQ(context->patchLevel, 12);

    EXPECT_EQ(TaskSetTaskContext(context), 1);
    EXPECT_STREQ(TaskGetServerName(), SysLocalMachineName());
    EXPECT_EQ(TaskGetServerVersion(), 7040);
    EXPECT_EQ(TaskGetServerPatchLevel(), 12);
    // The version 7040 is traced as 7.40: the thousands before the point, the remaining 40 after
    // it.
    EXPECT_TRUE(hvtest::Traced("New task context for server '" + std::string(SysLocalMachineName()) +
                               "', version 7.40, patch level 12"));
    ObjRelease(&context);
}

TEST_F(Task, OneObjectPerKindTheNewerWins) {
    TaskContextO* context = make();
    ObjIntegerO* first = ObjIntegerNew(1);
    ObjIntegerO* second = ObjIntegerNew(2);
    ObjStringO* title = ObjStringNew("title");
    // The string goes in between the two integers, so the replacement has to find the older
    // integer by kind; taking the latest entry would hit the string.
    EXPECT_EQ(TaskSetContextObject(context, first), 1);
    EXPECT_EQ(TaskSetContextObject(context, title), 1);
    EXPECT_EQ(TaskSetContextObject(context, second), 1);
    EXPECT_EQ(refs(first), 1); // replaced: the context let go of it
    int32_t count = 0;
    ListGetItemCount(context->extensions, &count);
    EXPECT_EQ(count, 2);

    void* out = nullptr;
    EXPECT_EQ(TaskGetContextObject(&out, context, OBJ_INTEGER_MAGIC), 1);
    EXPECT_EQ(out, second);
    EXPECT_EQ(refs(second), 3); // caller, context, and the new reference handed out
    ObjRelease(&out);
    EXPECT_EQ(TaskGetContextObject(&out, context, OBJ_STRING_MAGIC), 1);
    EXPECT_EQ(out, title);
    ObjRelease(&out);
    // The list exists here but holds no boolean. The result is the same as with no list at all: 0,
    // and a null out.
    EXPECT_EQ(TaskGetContextObject(&out, context, OBJ_BOOLEAN_MAGIC), 0);
    EXPECT_EQ(out, nullptr);

    ObjRelease(&context); // releases the extension list and what it holds
    EXPECT_EQ(refs(second), 1);
    ObjRelease(&first);
    ObjRelease(&second);
    ObjRelease(&title);
}

TEST_F(Task, NoObjectsYetGivesNothing) {
    TaskContextO* context = make();
    // Starts non-null so that the null written by the failing lookup can be seen.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(TaskGetContextObject(&out, context, OBJ_INTEGER_MAGIC), 0);
    EXPECT_EQ(out, nullptr);
    ObjRelease(&context);
}

TEST_F(Task, BadArgumentsAreRefusedAndTraced) {
    TaskContextO* context = make();
    // A genuine object of another kind: it is not null, so just the kind check can turn it down as
    // a context.
    ObjIntegerO* notContext = ObjIntegerNew(5);
    void* out = nullptr;
    const std::string setFormat = "TaskSetContextObject(%p, %p) - bad args";
    const std::string getFormat = "TaskGetContextObjectld(%p, %p, ) - bad args";

    EXPECT_EQ(TaskSetContextObject(context, nullptr), 0);
    EXPECT_TRUE(hvtest::Traced(text(setFormat.c_str(), context, nullptr)));
    EXPECT_EQ(TaskSetContextObject(reinterpret_cast<TaskContextO*>(notContext), notContext), 0);
    EXPECT_TRUE(hvtest::Traced(text(setFormat.c_str(), notContext, notContext)));
    EXPECT_EQ(TaskSetContextObject(nullptr, notContext), 0);
    EXPECT_TRUE(hvtest::Traced(text(setFormat.c_str(), nullptr, notContext)));

    EXPECT_EQ(TaskGetContextObject(nullptr, context, OBJ_INTEGER_MAGIC), 0);
    EXPECT_TRUE(hvtest::Traced(text(getFormat.c_str(), nullptr, context)));
    EXPECT_EQ(TaskGetContextObject(&out, reinterpret_cast<TaskContextO*>(notContext), OBJ_INTEGER_MAGIC), 0);
    EXPECT_TRUE(hvtest::Traced(text(getFormat.c_str(), &out, notContext)));
    EXPECT_EQ(out, nullptr);

    EXPECT_EQ(context->extensions, nullptr); // nothing was put in
    // A refused call must not keep a reference, or the object would outlive the release below.
    EXPECT_EQ(refs(notContext), 1);
    ObjRelease(&notContext);
    ObjRelease(&context);
}

TEST_F(Task, CurrentContextIsReplacedAndCleared) {
    TaskContextO* first = make();
    TaskContextO* second = make();
    // The context takes over this pool copy: the test doesn't free it, yet the blocks are counted
    // at the end.
    second->serverName = StrDuplicateIntoPool("srv1", MemGetDefaultPoolId());
    second->version = 6003;
    second->patchLevel = 4;

    EXPECT_EQ(TaskSetTaskContext(first), 1);
    // One reference from make() and one held by the current-context slot.
    EXPECT_EQ(refs(first), 2);
    EXPECT_TRUE(hvtest::Traced(text("Task context changed to %p", first)));
    EXPECT_EQ(TaskSetTaskContext(first), 1); // making the current one current again keeps it
    EXPECT_EQ(refs(first), 2);

    EXPECT_EQ(TaskSetTaskContext(second), 1);
    EXPECT_EQ(refs(first), 1); // the previous one was released
    EXPECT_EQ(refs(second), 2);
    EXPECT_EQ(gtHvContext.process.taskContext, second);
    EXPECT_STREQ(TaskGetServerName(), "srv1");
    EXPECT_EQ(TaskGetServerVersion(), 6003);
    EXPECT_EQ(TaskGetServerPatchLevel(), 4);
    EXPECT_TRUE(hvtest::TracedStartingWith("New task context for server 'srv1', version "));
    EXPECT_TRUE(hvtest::TracedContaining(", patch level 4"));

    // Without this, the lines traced for the earlier contexts would make the "New task context"
    // check below fail. Clearing the slot traces the change, but no server line.
    hvtest::TracedLines().clear();
    EXPECT_EQ(TaskSetTaskContext(nullptr), 1);
    EXPECT_EQ(refs(second), 1);
    EXPECT_EQ(gtHvContext.process.taskContext, nullptr);
    EXPECT_EQ(TaskGetServerName(), nullptr);
    EXPECT_EQ(TaskGetServerVersion(), 0);
    EXPECT_EQ(TaskGetServerPatchLevel(), 0);
    EXPECT_TRUE(hvtest::Traced(text("Task context changed to %p", nullptr)));
    EXPECT_FALSE(hvtest::TracedStartingWith("New task context"));

    ObjRelease(&first);
    ObjRelease(&second);
}

TEST_F(Task, ANonContextNeverBecomesOrCountsAsCurrent) {
    TaskContextO* context = make();
    context->serverName = StrDuplicateIntoPool("srv1", MemGetDefaultPoolId());
    ASSERT_EQ(TaskSetTaskContext(context), 1);
    ObjStringO* notContext = ObjStringNew("not a context");

    EXPECT_EQ(TaskSetTaskContext(reinterpret_cast<TaskContextO*>(notContext)), 0);
    EXPECT_TRUE(hvtest::Traced(text("TaskSetTaskContext(%p) - bad args", notContext)));
    EXPECT_EQ(gtHvContext.process.taskContext, context); // unchanged
    EXPECT_STREQ(TaskGetServerName(), "srv1");

    // The message layer installs a received context directly; a body of the wrong kind
    // must not be read as one.
    TaskSetTaskContext(nullptr);
    // The slot was emptied through the API first, which returned its reference on the real
    // context. This direct write takes no reference, so the slot is also reset by hand below;
    // otherwise TearDown would clear a context that was never counted.
    gtHvContext.process.taskContext = notContext;
    EXPECT_EQ(TaskGetServerName(), nullptr);
    EXPECT_EQ(TaskGetServerVersion(), 0);
    EXPECT_EQ(TaskGetServerPatchLevel(), 0);
    gtHvContext.process.taskContext = nullptr;

    ObjRelease(&notContext);
    ObjRelease(&context);
}
