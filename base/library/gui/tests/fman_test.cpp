// The foreman functions in-process, without a machine: the error texts, what FmanProcessMessage
// takes and leaves, and the paths that need no peer (no process manager to send to, unknown
// tasks, unreadable bodies, senders not entitled). The foreman itself runs against a machine in
// base/peers/guiforeman/tests.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "core/context.h"
#include "core/memory.h"
#include "core/msgsend.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "coretest.h"
#include "gui/fman.h"
#include "messages/msgtypes.h"

namespace {

// Collects what the foreman reports back, one text line per callback, so that a test can compare
// whole sequences. The fixture hands the recording handlers below to FmanSetupMessaging and
// empties the lines before each test. A test then builds a message, passes it to
// FmanProcessMessage and checks the return value, these lines and the trace. The record is global
// because the handlers are plain functions that receive no context argument.
struct Heard {
    std::vector<std::string> lines;
} gHeard;

void onListening(FmanPluginListeningO* listening, MsgMessageO*) {
    gHeard.lines.push_back("listening " + std::to_string(listening->request->request));
}
// Request 3 failing with code 7 is recorded as "failed 3 7", the form the tests compare against.
void onFailed(FmanFailedToStartPluginO* failed) {
    gHeard.lines.push_back("failed " + std::to_string(failed->request->request) + " " +
                           std::to_string(failed->code));
}
void onProxyFailed(FmanProxyFailedO* failed) {
    gHeard.lines.push_back("proxy-failed " + std::string(failed->server) + " " +
                           std::to_string(failed->code));
}
// Answers 0 for every address, so no sender in these tests is ever confirmed as a GUI channel.
int32_t notGui(MsgAddressO*) {
    return 0;
}

/* The foreman's handler types are the ABI an outside program builds against. */
static_assert(std::is_same_v<decltype(&onListening), FmanListeningHandlerT>);
// The comparison is exact: a changed return type or parameter stops the build here.
static_assert(std::is_same_v<decltype(&onFailed), FmanFailedHandlerT>);
static_assert(std::is_same_v<decltype(&onProxyFailed), FmanProxyFailedHandlerT>);
static_assert(std::is_same_v<decltype(&notGui), FmanGuiChannelTestT>);

class Fman : public hvtest::CoreTest {
protected:
    Fman() {
        checkBlocks_ = false; /* kind templates are made on first use and stay */
        traceLevel_ = TRACE_LIBVERBOSE;
    }
    // Runs before every test, so both setup calls must also return 1 when repeated in one process.
    // A failed ASSERT leaves at once, and the base SetUp is then not reached.
    void SetUp() override {
        ASSERT_EQ(ContextInitialize(), 1);
        /* The maps are the foreman's for its life: made before the fixture counts objects. */
        ASSERT_EQ(FmanSetupMessaging(onListening, onFailed, onProxyFailed, notGui), 1);
        // The record outlives each fixture object, so lines from an earlier test would otherwise
        // be counted in this one.
        gHeard.lines.clear();
        hvtest::CoreTest::SetUp();
    }

    /* message - a message of the type with the body (taken over) from the address */
    MsgMessageO* message(int32_t type, void* body, const char* machine = nullptr, int32_t id = 0) {
        MsgMessageO* m = nullptr;
        MsgAddressO* foreman = nullptr;
        MsgCreateAddress(&foreman, "here", 200);
        EXPECT_TRUE(MsgCreate(&m, foreman, type, body));
        ObjRelease(&foreman);
        // The caller's reference ends here, so a body must not be used or released after it was
        // passed in. A null body comes through here as well.
        ObjRelease(&body);
        if (m != nullptr && machine != nullptr) {
            // The source already in the message is given up before the pointer is overwritten, or
            // its reference would be lost. Without a machine name the message keeps the source it
            // was created with.
            ObjRelease(&m->source);
            MsgCreateAddress(&m->source, machine, id);
        }
        return m;
    }
    // Consumes the message: the result is saved first, then the reference is released, so callers
    // can nest message() inside the call and keep nothing.
    int32_t process(MsgMessageO* m) {
        int32_t result = FmanProcessMessage(m);
        ObjRelease(&m);
        return result;
    }
    // Builds a plugin request whose server name is also the machine of the plugin's address. The
    // caller owns the one reference and passes it on, either to message() or into a connect body.
    FmanRequestPluginO* request(int32_t id, const char* server) {
        FmanRequestPluginO* r = nullptr;
        ObjCreate(&r, FmanRequestPluginO, FMAN_REQUEST_PLUGIN_MAGIC, FMAN_REQUEST_PLUGIN_FORMAT,
                  MemGetDefaultPoolId());
        r->server = StrDuplicateIntoPool(server, MemGetDefaultPoolId());
        ProcAddressO* plugin = nullptr;
        ProcCreateAddress(&plugin, server, "Core Plugin", 1);
        // The reference moves from the local into the request, which is why the local is not
        // released.
        r->plugin = plugin;
        r->request = id;
        return r;
    }
};

// Codes 0, 1 and 2 have texts; other numbers are appended to the unknown text with their sign, so
// -3 ends in "- -3".
TEST_F(Fman, ConnectErrorStringNamesTheCodesOfAConnectedBodyAndNothingElse) {
    struct Case {
        int32_t error;
        const char* text;
    };
    for (const Case& c : {Case{0, "No Error"}, Case{1, "Accept failed"}, Case{2, "Connection timed out"},
                          Case{5, "Unknown Error - 5"}, Case{-3, "Unknown Error - -3"}}) {
        MsgConnectedO* connected = nullptr;
        ASSERT_TRUE(ObjCreate(&connected, MsgConnectedO, MSG_CONNECTED_MAGIC, MSG_CONNECTED_FORMAT,
                              MemGetDefaultPoolId()));
        connected->error = c.error;
        EXPECT_STREQ(ConnectErrorString(connected), c.text) << c.error;
        ObjRelease(&connected);
    }
    // Null and an object of another kind give the same text, so the kind has to be checked before
    // the error field is read.
    EXPECT_STREQ(ConnectErrorString(nullptr), "Unexpected message type");
    ObjIntegerO* other = ObjIntegerNew(0);
    EXPECT_STREQ(ConnectErrorString(other), "Unexpected message type");
    ObjRelease(&other);

    // This function takes the bare code instead of an object. Code 21 still has a text, while 22
    // falls through to the numbered one.
    EXPECT_STREQ(FmanFailedErrorString(6), "Cancelled");
    EXPECT_STREQ(FmanFailedErrorString(8), "GUI Proxy Died");
    EXPECT_STREQ(FmanFailedErrorString(21), "A plugin died unexpectedly");
    EXPECT_STREQ(FmanFailedErrorString(22), "Unknown Error - 22");
}

TEST_F(Fman, EveryServedTypeIsTakenEvenWithAnUnreadableBodyAndOthersAreLeft) {
    /* An unreadable body: the wrong kind, so nothing is done and nobody is told. */
    for (int32_t type :
         {PMGR_KILL_YOURSELF_MSG, PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, PMGR_PROCESS_DIED_MSG,
          CMGR_MACHINE_DOWN_MSG, NMGR_MACHINE_UNREACHABLE_MSG, FMAN_REQUEST_PLUGIN_MSG,
          FMAN_PROXY_PASSWORD_MSG, FMAN_CANCEL_PROXY_MSG, FMAN_KILL_ALL_PROXIES_MSG, FMAN_KILL_PROXY_MSG,
          FMAN_PLUGIN_DONE_MSG, MSG_CONNECT_MSG, MSG_CHANNEL_DOWN_MSG, MSG_PROXY_STARTED_MSG})
        EXPECT_EQ(process(message(type, ObjIntegerNew(4), "elsewhere", 77)), 1) << type;
    EXPECT_TRUE(gHeard.lines.empty());
    EXPECT_TRUE(hvtest::Traced("Connect message has no/invalid object"));
    EXPECT_TRUE(hvtest::Traced("Invalid PMGR_PROCESS_DIED object"));
    EXPECT_TRUE(hvtest::Traced("Failed to find proxy for proxy-started msg"));
    // The addresses are those message() set: 200 on "here" as destination, 77 on "elsewhere" as
    // source.
    EXPECT_TRUE(
        hvtest::TracedContaining("Got a FMAN_PLUGIN_DONE_MSG message dest here 200, source elsewhere 77"));
    // A result of 0 leaves the message to the caller; even a plugin-listening message is not taken
    // here.
    for (int32_t type : {MSG_PING_MSG, FMAN_PLUGIN_LISTENING_MSG, FMAN_FORCE_PIT_UPDATE_REQ_MSG})
        EXPECT_EQ(process(message(type, nullptr)), 0) << type;
}

TEST_F(Fman, ARequestWhoseProxyCannotBeAskedForFailsWithCode7AndLeavesNoServer) {
    /* No communications manager to send through: the task request for the proxy fails. */
    EXPECT_EQ(process(message(FMAN_REQUEST_PLUGIN_MSG, request(3, "serverone"))), 1);
    // The second request names the same server on purpose: a server record left behind by the
    // first failure would show up as "Use existing connection".
    EXPECT_EQ(process(message(FMAN_REQUEST_PLUGIN_MSG, request(4, "serverone"))), 1);
    EXPECT_EQ(gHeard.lines, (std::vector<std::string>{"failed 3 7", "failed 4 7"}));
    EXPECT_TRUE(hvtest::Traced("Start new connection"));
    EXPECT_FALSE(hvtest::Traced("Use existing connection"));
    EXPECT_FALSE(hvtest::TracedContaining("add server"));

    /* The core answers each unsent task request itself; those answers find no server either. */
    int answers = 0;
    MsgMessageO* queued = nullptr;
    // The immediate timeout makes this a poll that ends once the queue is empty.
    while (MsgReceive(&queued, gtMsgImmediateTimeout) && queued != nullptr) {
        if (MsgType(queued) == PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG) {
            // Called directly and not through process(), which would release the message a second
            // time besides the release at the end of the loop.
            EXPECT_EQ(FmanProcessMessage(queued), 1);
            ++answers;
        }
        ObjRelease(&queued);
    }
    EXPECT_EQ(answers, 2);
    EXPECT_TRUE(hvtest::Traced("Proxy started on unknown server serverone"));
    // Still the two failures from above: the late answers must not report a request again.
    EXPECT_EQ(gHeard.lines.size(), 2u);
}

TEST_F(Fman, ResultsAndNoticesAboutUnknownOrUnentitledPeersChangeNothing) {
    // Builds a result that reports success, so what stops it is the unknown peer and not a failed
    // start.
    auto taskReturn = [](int32_t taskId, const char* machine) {
        PmgrGiveServiceATaskReturnO* r = nullptr;
        ObjCreate(&r, PmgrGiveServiceATaskReturnO, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC,
                  PMGR_GIVE_SERVICE_A_TASK_RETURN_FORMAT, MemGetDefaultPoolId());
        r->success = 1;
        MsgCreateAddress(&r->started, machine, 140);
        ProcCreateAddress(&r->serviceAddress, machine, "GUI Proxy", 1);
        r->taskId = taskId;
        return r;
    };
    // Task id -1 leads to the lookup of a proxy by server, whereas 12 below is looked up as a
    // plugin's task.
    EXPECT_EQ(process(message(PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, taskReturn(-1, "nowhere"), "nowhere", 1)),
              1);
    EXPECT_TRUE(hvtest::Traced("Proxy started on unknown server nowhere"));
    EXPECT_EQ(process(message(PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, taskReturn(12, "nowhere"), "nowhere", 1)),
              1);
    EXPECT_TRUE(hvtest::Traced("PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG from unknown plugin"));

    /* A death reported by a process that is no process manager is not believed. */
    PmgrProcessDiedO* died = nullptr;
    ObjCreate(&died, PmgrProcessDiedO, PMGR_PROCESS_DIED_MAGIC, PMGR_PROCESS_DIED_FORMAT,
              MemGetDefaultPoolId());
    MsgCreateAddress(&died->address, "nowhere", 140);
    EXPECT_EQ(process(message(PMGR_PROCESS_DIED_MSG, died, "nowhere", 140)), 1);
    EXPECT_TRUE(hvtest::TracedContaining("Ignoring PMGR_PROCESS_DIED_MSG from nowhere 140"));
    // The missing trace shows that the notice is dropped before the dead process is looked up.
    EXPECT_FALSE(hvtest::Traced("No record of dead process"));

    /* A connect naming a request nobody made. */
    MsgConnectO* connect = nullptr;
    ObjCreate(&connect, MsgConnectO, MSG_CONNECT_MAGIC, MSG_CONNECT_FORMAT, MemGetDefaultPoolId());
    connect->ready = 1;
    // The connect body carries the plugin request inside it; id 99 matches none that was made.
    connect->object = request(99, "nowhere");
    EXPECT_EQ(process(message(MSG_CONNECT_MSG, connect, "nowhere", 140)), 1);
    EXPECT_TRUE(hvtest::Traced("Cannot find the plugin that requested the connection"));

    ObjStringO* name = ObjStringNew("nowhere");
    EXPECT_EQ(process(message(FMAN_CANCEL_PROXY_MSG, name)), 1);
    EXPECT_TRUE(hvtest::Traced("Can not find proxy for server nowhere - can't cancel"));
    // Covers every message above: none of them may reach a handler.
    EXPECT_TRUE(gHeard.lines.empty());
}

} // namespace
