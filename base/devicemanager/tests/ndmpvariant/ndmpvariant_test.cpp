// The NDMP drive variant and its data-service proxy, in-process: the open retries with their
// pauses, the mover listen choice on ndmjob's test daemon (in a network namespace of the
// test's own), and the proxy's made-up I/O error reply and its log lines without a plug-in
// (read back from the process's direct log).
#include <gtest/gtest.h>

#include <sched.h>
#include <time.h>

#include <chrono>
#include <string>
#include <vector>

#include "../../../library/ndmp/tests/ndmptest.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgconnect.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/security.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "core/trace.h"
#include "coretest.h"
#include "devmgr.h"
#include "devmgrclient.h"
#include "devmover.h"
#include "hvndmpdevmgr/devmgrndmp.h"
#include "hvtest.h"
#include "logread.h"
#include "messages/msgtypes.h"
#include "ndmpcam/ndmpcamint.h"

namespace {

using namespace std::chrono_literals;

constexpr char kNdmjob[] = "/usr/lib/amanda/ndmjob";
constexpr char kKey[] = "varkeyabcd";

class NdmpVariant : public hvtest::CoreTest {
protected:
    NdmpVariant() {
        traceLevel_ = TRACE_VERBOSE;
        checkBlocks_ = false;
    }
    void SetUp() override {
        hvtest::CoreTest::SetUp();
        hvtest::StartRecordingTrace();
        NdmpSetPasswordKey(kKey);
        ObjRelease(&gtDevMgr.manager);
        gtDevMgr.manager = MsgLocalAddress();
        ObjIncRefCount(gtDevMgr.manager);
        UniqueInvalidate(&gtDevMgr.jobUnique);
    }
    void TearDown() override {
        if (HasFailure())
            for (const auto& line : hvtest::TracedLines())
                fprintf(stderr, "trace: %s\n", line.c_str());
        DevMgrNdmpProxyClose();
        if (gtDevMgr.driver.CloseDevice != nullptr && gtDevMgr.device != nullptr && gtDevMgr.state == 2)
            gtDevMgr.driver.CloseDevice(gtDevMgr.device);
        ndmpcam::ReleaseSession();
        ObjRelease(&gtDevMgrMover.connection);
        ObjRelease(&gtDevMgr.ndmpDevice);
        ObjRelease(&gtDevMgr.device);
        ObjRelease(&gtDevMgr.manager);
        ObjRelease(&gtDevMgr.plugin);
        daemon_.stopByClosingInput();
        MsgPacketO* packet = nullptr;
        while (MsgReceivePopPacket(&packet))
            ObjRelease(&packet);
        hvtest::CoreTest::TearDown();
    }

    /* next - the next message of a type in this process's queue, within 10 seconds */
    MsgMessageO* next(int32_t type) {
        TimeTimeoutO* timeout = nullptr;
        TimeCreateAndSetTimeout(&timeout, 10, 0);
        MsgMessageO* message = nullptr;
        MsgWaitMessageWithTimeout(&message, nullptr, type, timeout);
        ObjRelease(&timeout);
        return message;
    }
    /* post - an NDMP message as the NDMP layer delivers it, sent to this process */
    void post(int32_t type, void* body, int32_t error = 0) {
        auto* m = ObjNew(NdmpMessageO, NDMP_MESSAGE_MAGIC, NDMP_MESSAGE_FORMAT, MemGetDefaultPoolId());
        m->header = ObjNew(NdmpHeaderO, NDMP_HEADER_MAGIC, NDMP_HEADER_FORMAT, MemGetDefaultPoolId());
        m->header->error = error;
        m->body = body;
        ASSERT_EQ(MsgSendObject(MsgLocalAddress(), type, m), 1);
        ObjRelease(&m);
    }
    void dispatchAll() {
        while (MsgWaitPoll() == 1) {
        }
    }
    /* connectPlugin - this process plays the plug-in whose channel is its own address */
    void connectPlugin() {
        gtDevMgr.plugin = MsgLocalAddress();
        ObjIncRefCount(gtDevMgr.plugin);
        auto* connected = ObjNew(MsgConnectedO, MSG_CONNECTED_MAGIC, MSG_CONNECTED_FORMAT, MemGetDefaultPoolId());
        connected->success = 1;
        connected->channelAddress = MsgLocalAddress();
        ObjIncRefCount(connected->channelAddress);
        ASSERT_EQ(MsgSendObject(MsgLocalAddress(), MSG_CONNECTED_MSG, connected), 1);
        ObjRelease(&connected);
        dispatchAll();
    }

    hvtest::TempHome home_;
    hvtest::Started daemon_;
};

NdmpLogMessagePostO* logPost(int32_t type, uint32_t id, const char* entry) {
    auto* p = ObjNew(NdmpLogMessagePostO, NDMP_LOG_MESSAGE_POST_MAGIC, NDMP_LOG_MESSAGE_POST_FORMAT,
                     MemGetDefaultPoolId());
    p->logType = type;
    p->messageId = id;
    p->entry = StrDuplicateIntoPool(entry, MemGetDefaultPoolId());
    return p;
}

TEST_F(NdmpVariant, ProxyRequestWhileConnectionIsDownGetsAnIoErrorReply) {
    DevMgrNdmpProxyRegister();
    connectPlugin();
    post(NDMP_DATA_GET_STATE_REQUEST_MSG, nullptr);
    dispatchAll();
    MsgMessageO* reply = next(NDMP_DATA_GET_STATE_REPLY_MSG);
    ASSERT_NE(reply, nullptr);
    auto* m = static_cast<NdmpMessageO*>(reply->body);
    ASSERT_TRUE(ObjCheckType(m, NDMP_MESSAGE_MAGIC));
    EXPECT_EQ(m->header->error, 7);
    EXPECT_EQ(m->body, nullptr);
    ObjRelease(&reply);
}

TEST_F(NdmpVariant, ProxyPassesLogPostsToAConnectedPluginUnchanged) {
    DevMgrNdmpProxyRegister();
    connectPlugin();
    auto* log = ObjNew(NdmpLogLogPostO, NDMP_LOG_LOG_POST_MAGIC, NDMP_LOG_LOG_POST_FORMAT, MemGetDefaultPoolId());
    log->entry = StrDuplicateIntoPool("to the plug-in", MemGetDefaultPoolId());
    post(NDMP_LOG_LOG_POST_MSG, log);
    /* The first delivery is the relay's own input; the relayed copy follows it. */
    MsgWaitPoll();
    MsgMessageO* relayed = next(NDMP_LOG_LOG_POST_MSG);
    ASSERT_NE(relayed, nullptr);
    auto* m = static_cast<NdmpMessageO*>(relayed->body);
    ASSERT_TRUE(ObjCheckType(m, NDMP_MESSAGE_MAGIC));
    EXPECT_STREQ(static_cast<NdmpLogLogPostO*>(m->body)->entry, "to the plug-in");
    ObjRelease(&relayed);
    EXPECT_TRUE(hvtest::ReadPageRecords(home_.file("logs/direct-log")).empty());
}

TEST_F(NdmpVariant, LogFragmentsWithoutAPluginMakeOneLogLine) {
    DevMgrNdmpProxyRegister();
    post(NDMP_LOG_MESSAGE_POST_MSG, logPost(0, 5, "first"));
    post(NDMP_LOG_MESSAGE_POST_MSG, logPost(0, 5, "second"));
    post(NDMP_LOG_MESSAGE_POST_MSG, logPost(0, 5, "third\nnot logged"));
    auto* debug = ObjNew(NdmpLogDebugPostO, NDMP_LOG_DEBUG_POST_MAGIC, NDMP_LOG_DEBUG_POST_FORMAT,
                         MemGetDefaultPoolId());
    debug->level = 4;
    debug->message = StrDuplicateIntoPool("two\nlines", MemGetDefaultPoolId());
    post(NDMP_LOG_DEBUG_POST_MSG, debug);
    dispatchAll();
    std::vector<std::string> texts;
    for (const auto& r : hvtest::ReadPageRecords(home_.file("logs/direct-log")))
        texts.push_back(std::to_string(r.logId) + " " + std::to_string(r.level) + " " + r.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"100007 32 NDMP: NORMAL 5: first second third",
                                               "100006 32 NDMP DEBUG: Diagnostic Summary: two lines"}));
}

/* A driver whose open fails a number of times before it succeeds. */
int gOpenFailures = 0, gOpenCalls = 0;
int32_t scriptedOpen(DevMgrDevFdO*, ListO*) {
    return ++gOpenCalls <= gOpenFailures ? DEV_FAILED : DEV_SUCCESS;
}
int32_t scriptedClose(DevMgrDevFdO*) {
    return DEV_SUCCESS;
}

TEST_F(NdmpVariant, OpenThatFailsTwicePausesTwiceThenAnswersSuccess) {
    gtDevMgr.device = static_cast<DevMgrDevFdO*>(hvtest::ScsiTapeDrive("Tape filer1:nrst0a", {}, {}));
    ASSERT_EQ(DevMgrVariantSetupDevice(), 1);
    gtDevMgr.driver.OpenDevice = scriptedOpen;
    gtDevMgr.driver.CloseDevice = scriptedClose;
    gOpenFailures = 2;
    gOpenCalls = 0;
    auto started = std::chrono::steady_clock::now();
    ObjIncRefCount(gtDevMgr.device);
    DevMgrVariantOpenDeviceNdmp(gtDevMgr.device);
    ObjRelease(&gtDevMgr.device);
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(gOpenCalls, 3);
    EXPECT_GE(took, 4s) << "two pauses of 2 seconds";
    MsgMessageO* reply = next(DEVMGR_OPEN_DEVICE_NDMP_RETURN_MSG);
    ASSERT_NE(reply, nullptr);
    auto* r = static_cast<DevMgrReturnO*>(reply->body);
    ASSERT_TRUE(ObjCheckType(r, DEVMGR_RETURN_MAGIC));
    EXPECT_EQ(r->status, 0);
    ObjRelease(&reply);
    EXPECT_EQ(gtDevMgr.state, DEVMGR_STATE_OPEN_IDLE);
}

} // namespace
