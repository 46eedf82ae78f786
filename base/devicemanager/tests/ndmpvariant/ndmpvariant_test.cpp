// The NDMP drive variant and its data-service proxy, run inside a client process of a test
// machine (so that it can send to itself): the open's retries with their pauses, the proxy's
// made-up I/O error reply while the NDMP connection is down, log posts passed to a connected
// plug-in, and without one the log lines that the machine's log daemon stores. And backups
// through ndmjob's mover, the data coming from socat: the drive's own pause and halt handlers
// take its notifications, segments read back equal through the drive, and the end of the
// server's tape ends the transfer with 282.
#include <gtest/gtest.h>

#include <sched.h>
#include <time.h>

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/log.h"
#include "ndmp/ndmp.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgconnect.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/security.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "core/trace.h"
#include "coretest.h"
#include "hvmachine.h"
#include "devmgr.h"
#include "devmgrclient.h"
#include "devmover.h"
#include "hv/scoped.h"
#include "hvndmpdevmgr/devmgrndmp.h"
#include "hvtest.h"
#include "../ndmpfilerrun.h"
#include "logread.h"
#include "messages/msgtypes.h"
#include "ndmpcam/ndmpcamint.h"
#include "plugin/backstream.h"

namespace {

using namespace std::chrono_literals;

/* A time-out of some seconds for the wait loop's polls. */
struct ScopedTimeout {
    explicit ScopedTimeout(int32_t seconds) { TimeCreateAndSetTimeout(&p, seconds, 0); }
    ~ScopedTimeout() { ObjRelease(&p); }
    TimeTimeoutO* p = nullptr;
};

std::string gHome;

void note(const std::string& line) {
    hvtest::AppendLine(gHome + "/notes", line);
}

/* next - the next message of a type in this process's queue, within 10 seconds */
MsgMessageO* next(int32_t type) {
    return hvtest::AwaitMessage(type, 10s);
}

/* post - an NDMP message as the NDMP layer delivers it, sent to this process */
void post(int32_t type, void* body, int32_t error = 0) {
    auto* m = ObjNew(NdmpMessageO, NDMP_MESSAGE_MAGIC, NDMP_MESSAGE_FORMAT, MemGetDefaultPoolId());
    m->header = ObjNew(NdmpHeaderO, NDMP_HEADER_MAGIC, NDMP_HEADER_FORMAT, MemGetDefaultPoolId());
    m->header->error = error;
    m->body = body;
    if (MsgSendObject(MsgLocalAddress(), type, m) != 1)
        note("post failed");
    ObjRelease(&m);
}

/* What the filter of dispatch keeps: messages of one type after the first few deliveries. */
struct Capture {
    int32_t type = 0;
    int32_t pass = 0;            /* deliveries of the type that go on to the handlers */
    MsgMessageO* kept = nullptr; /* the first one kept */
};
Capture gCapture;

int32_t captureFilter(MsgMessageO* message, void*) {
    if (message->type != gCapture.type || gCapture.kept != nullptr)
        return eMsgWaitResultNotHandled;
    if (gCapture.pass > 0) {
        --gCapture.pass;
        return eMsgWaitResultNotHandled;
    }
    ObjIncRefCount(message);
    gCapture.kept = message;
    return eMsgWaitResultHandled;
}

/* dispatch - messages through the wait loop's handlers for a second at a time, until one
 * of type (after pass deliveries of it) is kept or five seconds have gone; the kept one */
MsgMessageO* dispatch(int32_t type = 0, int32_t pass = 0) {
    gCapture = Capture{type, pass, nullptr};
    for (int i = 0; i < 5 && gCapture.kept == nullptr; ++i) {
        ScopedTimeout limit(1);
        MsgWaitPollWithTimeoutAndFilter(limit.p, captureFilter, nullptr);
    }
    return gCapture.kept;
}

/* connectPlugin - this process plays the plug-in whose channel is its own address */
void connectPlugin() {
    gtDevMgr.plugin = MsgLocalAddress();
    ObjIncRefCount(gtDevMgr.plugin);
    auto* connected = ObjNew(MsgConnectedO, MSG_CONNECTED_MAGIC, MSG_CONNECTED_FORMAT, MemGetDefaultPoolId());
    connected->success = 1;
    connected->channelAddress = MsgLocalAddress();
    ObjIncRefCount(connected->channelAddress);
    if (MsgSendObject(MsgLocalAddress(), MSG_CONNECTED_MSG, connected) != 1)
        note("connected failed");
    ObjRelease(&connected);
    dispatch();
}

/* The variant's state as the device manager's start leaves it, in the client's process. */
void startVariant() {
    DevMgrRegisterKinds();
    LogSetClass("Media");
    LogSetAddress(MsgLocalAddress());
    gtDevMgr.manager = MsgLocalAddress();
    ObjIncRefCount(gtDevMgr.manager);
    UniqueInvalidate(&gtDevMgr.jobUnique);
    DevMgrNdmpProxyRegister();
}

class NdmpVariant : public ::testing::Test {
protected:
    /* The machine, with its log daemon when a test reads log records. */
    void start(bool logDaemon) {
        hvtest::MachineOptions options;
        if (logDaemon) {
            options.programs = hvtest::LogDaemonPrograms();
            options.procmgr = hvtest::LogDaemonStartOfDay(1);
        }
        machine_ = std::make_unique<hvtest::Machine>(options);
        ASSERT_TRUE(machine_->IpcReady());
        gHome = machine_->home.path();
        if (logDaemon)
            hvtest::PrepareLogDaemonHome(gHome);
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
        if (logDaemon) {
            ASSERT_TRUE(hvtest::WaitFor([] { return hvtest::LogDaemonReady(gHome); }));
        }
    }
    /* The texts of the log records of the proxy's log ids, once count of them are stored. */
    std::vector<std::string> proxyLog(size_t count) {
        std::vector<std::string> texts;
        hvtest::WaitFor([&] {
            texts.clear();
            for (const auto& r : hvtest::ReadSentRecords(gHome))
                if (r.logId >= 100005 && r.logId <= 100007)
                    texts.push_back(std::to_string(r.logId) + " " + std::to_string(r.level) + " " + r.text);
            return texts.size() >= count;
        });
        return texts;
    }
    void TearDown() override { machine_.reset(); }
    std::vector<std::string> run(const std::function<void()>& steps, bool logDaemon = false) {
        start(logDaemon);
        int status = hvtest::RunDevMgrClient([&](hvtest::DevMgrClient&) { steps(); }, 60s);
        EXPECT_EQ(status, 0);
        return hvtest::LinesStartingWith(gHome + "/notes", "");
    }
    std::unique_ptr<hvtest::Machine> machine_;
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
    auto notes = run([] {
        startVariant();
        connectPlugin();
        post(NDMP_DATA_GET_STATE_REQUEST_MSG, nullptr);
        MsgMessageO* reply = dispatch(NDMP_DATA_GET_STATE_REPLY_MSG);
        auto* m = reply != nullptr ? static_cast<NdmpMessageO*>(reply->body) : nullptr;
        if (ObjCheckType(m, NDMP_MESSAGE_MAGIC))
            note("reply error " + std::to_string(m->header->error) +
                 (m->body == nullptr ? " no body" : " body"));
        else
            note("no reply");
        ObjRelease(&reply);
    });
    EXPECT_EQ(notes, (std::vector<std::string>{"reply error 7 no body"}));
}

/* The same request from another process than the plug-in's channel is dropped: neither that
 * process nor the plug-in gets a reply, though the plug-in's own request then gets its one. */
TEST_F(NdmpVariant, ProxyRequestFromAnotherSenderIsDropped) {
    start(false);
    /* the stranger, a process of its own, sends once the plug-in has noted its address */
    int stranger = hvtest::StartChild([] {
        hvtest::DevMgrClient c;
        if (!c.Join("Stranger"))
            return 20;
        if (!hvtest::WaitFor([] { return !hvtest::LinesStartingWith(gHome + "/plugin", "").empty(); }, 30s))
            return 21;
        std::string at = hvtest::LinesStartingWith(gHome + "/plugin", "")[0];
        c.Target(at.substr(0, at.find(' ')), std::stoi(at.substr(at.find(' ') + 1)));
        auto* m = ObjNew(NdmpMessageO, NDMP_MESSAGE_MAGIC, NDMP_MESSAGE_FORMAT, MemGetDefaultPoolId());
        m->header = ObjNew(NdmpHeaderO, NDMP_HEADER_MAGIC, NDMP_HEADER_FORMAT, MemGetDefaultPoolId());
        c.Send(NDMP_DATA_GET_STATE_REQUEST_MSG, m);
        hvtest::AppendLine(gHome + "/stranger", "sent");
        MsgMessageO* reply = c.Await(NDMP_DATA_GET_STATE_REPLY_MSG, 3s);
        hvtest::AppendLine(gHome + "/stranger", reply != nullptr ? "reply" : "no reply");
        ObjRelease(&reply);
        ProcCleanup(0);
        return 0;
    });
    int status = hvtest::RunDevMgrClient(
        [](hvtest::DevMgrClient&) {
            startVariant();
            connectPlugin();
            hvtest::AppendLine(gHome + "/plugin", std::string(MsgGetMachineName(MsgLocalAddress())) + " " +
                                                      std::to_string(MsgLocalAddress()->processId));
            hvtest::WaitFor([] { return !hvtest::LinesStartingWith(gHome + "/stranger", "sent").empty(); },
                            30s);
            MsgMessageO* reply = dispatch(NDMP_DATA_GET_STATE_REPLY_MSG);
            note(reply != nullptr ? "plug-in got a reply" : "plug-in got none");
            ObjRelease(&reply);
            post(NDMP_DATA_GET_STATE_REQUEST_MSG, nullptr);
            reply = dispatch(NDMP_DATA_GET_STATE_REPLY_MSG);
            note(reply != nullptr ? "own request answered" : "own request not answered");
            ObjRelease(&reply);
        },
        60s);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(hvtest::WaitExit(stranger, 30s), 0);
    EXPECT_EQ(hvtest::LinesStartingWith(gHome + "/notes", ""),
              (std::vector<std::string>{"plug-in got none", "own request answered"}));
    EXPECT_EQ(hvtest::LinesStartingWith(gHome + "/stranger", ""),
              (std::vector<std::string>{"sent", "no reply"}));
}

TEST_F(NdmpVariant, ProxyPassesLogPostsToAConnectedPluginUnchanged) {
    auto notes = run(
        [] {
            startVariant();
            connectPlugin();
            auto* log = ObjNew(NdmpLogLogPostO, NDMP_LOG_LOG_POST_MAGIC, NDMP_LOG_LOG_POST_FORMAT,
                               MemGetDefaultPoolId());
            log->entry = StrDuplicateIntoPool("to the plug-in", MemGetDefaultPoolId());
            post(NDMP_LOG_LOG_POST_MSG, log);
            /* The relay takes the first delivery and sends the copy on the proxy channel. */
            MsgMessageO* relayed = dispatch(NDMP_LOG_LOG_POST_MSG, 1);
            auto* m = relayed != nullptr ? static_cast<NdmpMessageO*>(relayed->body) : nullptr;
            note(ObjCheckType(m, NDMP_MESSAGE_MAGIC)
                     ? std::string("relayed ") + static_cast<NdmpLogLogPostO*>(m->body)->entry
                     : "not relayed");
            ObjRelease(&relayed);
        },
        true);
    EXPECT_EQ(notes, (std::vector<std::string>{"relayed to the plug-in"}));
    EXPECT_EQ(proxyLog(0), std::vector<std::string>{})
        << "a connected plug-in gets the log, not the log file";
}

TEST_F(NdmpVariant, LogFragmentsWithoutAPluginMakeOneLogLine) {
    run(
        [] {
            hvtest::StartRecordingTrace();
            startVariant();
            post(NDMP_LOG_MESSAGE_POST_MSG, logPost(0, 5, "first"));
            post(NDMP_LOG_MESSAGE_POST_MSG, logPost(0, 5, "second"));
            post(NDMP_LOG_MESSAGE_POST_MSG, logPost(0, 5, "third\nnot logged"));
            auto* debug = ObjNew(NdmpLogDebugPostO, NDMP_LOG_DEBUG_POST_MAGIC, NDMP_LOG_DEBUG_POST_FORMAT,
                                 MemGetDefaultPoolId());
            debug->level = 4;
            debug->message = StrDuplicateIntoPool("two\nlines", MemGetDefaultPoolId());
            post(NDMP_LOG_DEBUG_POST_MSG, debug);
            dispatch();
            if (!hvtest::TracedContaining("Got Log message fragment >>first"))
                note("fragment not seen");
        },
        true);
    EXPECT_EQ(proxyLog(2), (std::vector<std::string>{"100007 32 NDMP: NORMAL 5: first second third",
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
    auto notes = run([] {
        startVariant();
        gtDevMgr.device = static_cast<DevMgrDevFdO*>(hvtest::ScsiTapeDrive("Tape filer1:nrst0a", {}, {}));
        note("setup " + std::to_string(DevMgrVariantSetupDevice()));
        gtDevMgr.driver.OpenDevice = scriptedOpen;
        gtDevMgr.driver.CloseDevice = scriptedClose;
        gOpenFailures = 2;
        auto started = std::chrono::steady_clock::now();
        ObjIncRefCount(gtDevMgr.device);
        void* same = gtDevMgr.device;
        DevMgrVariantOpenDeviceNdmp(same);
        ObjRelease(&same);
        auto took = std::chrono::steady_clock::now() - started;
        note("calls " + std::to_string(gOpenCalls) + (took >= 4s ? " paused 4s" : " too quick"));
        MsgMessageO* reply = next(DEVMGR_OPEN_DEVICE_NDMP_RETURN_MSG);
        auto* r = reply != nullptr ? static_cast<DevMgrReturnO*>(reply->body) : nullptr;
        note(ObjCheckType(r, DEVMGR_RETURN_MAGIC) ? "reply " + std::to_string(r->status) : "no reply");
        ObjRelease(&reply);
        note("state " + std::to_string(gtDevMgr.state));
    });
    EXPECT_EQ(notes, (std::vector<std::string>{"setup 1", "calls 3 paused 4s", "reply 0", "state 2"}));
}

TEST_F(NdmpVariant, ARequestForAnotherDriveSetsThatDriveUpInsteadOfTheCurrentOne) {
    auto notes = run([] {
        hvtest::StartRecordingTrace();
        startVariant();
        gtDevMgr.device = static_cast<DevMgrDevFdO*>(hvtest::ScsiTapeDrive("Tape filer1:nrst0a", {}, {}));
        DevMgrVariantSetupDevice();
        struct Case {
            const char* address;
            int32_t type;
        };
        for (const Case& c :
             {Case{"Tape filer1:nrst0a", 1}, Case{"Tape filer1:nrst0b", 1}, Case{"Tape filer1:nrst0c", 6}}) {
            auto* other = static_cast<DevMgrDevFdO*>(hvtest::ScsiTapeDrive(c.address, {}, {}));
            other->lType = c.type;
            int32_t result = DevMgrVariantCheckDeviceChanged(other);
            note(std::string(c.address) + " " + std::to_string(result) + " " +
                 (gtDevMgr.device == other ? "swapped" : "kept") + " state " +
                 std::to_string(gtDevMgr.state));
            ObjRelease(&other);
        }
        note(hvtest::Traced("Different device swap") ? "swap traced" : "no swap traced");
    });
    /* The same address keeps the drive; another tape replaces it; another kind of drive
     * replaces it too but cannot be set up (state 0). */
    EXPECT_EQ(notes, (std::vector<std::string>{"Tape filer1:nrst0a 1 kept state 1",
                                               "Tape filer1:nrst0b 1 swapped state 1",
                                               "Tape filer1:nrst0c 0 swapped state 0", "swap traced"}));
}

/* The drive on ndmjob opened through the SCSI tape driver over NDMP, then a backup's listen
 * for data that comes from a server of the given name, with local and TCP allowed. */
void openBackupDrive(const std::vector<std::array<const char*, 3>>& options) {
    std::vector<std::array<const char*, 3>> rows = {{"NDMP", "Name", "ndmjob"}};
    rows.insert(rows.end(), options.begin(), options.end());
    gtDevMgr.device =
        static_cast<DevMgrDevFdO*>(hvtest::ScsiTapeDrive("Tape ndmjob:" + gHome + "/tape1", rows, {}));
    DevMgrVariantSetupDevice();
    note("open " + std::to_string(gtDevMgr.driver.OpenDevice(gtDevMgr.device, nullptr)));
    gtDevMgr.state = DEVMGR_STATE_OPEN_IDLE;
    gtDevMgr.blockSize = gtTransferContext.lBlockSize = 65536;
    gtDevMgrMover.mode = DEVMGR_MOVER_MODE_BACKUP;
}

void listenFor(const std::string& dataServer, const std::vector<std::array<const char*, 3>>& options) {
    openBackupDrive(options);
    ListO* out = nullptr;
    int32_t result = DevMgrVariantMoverListen(&out, 3, dataServer.c_str(), 0, nullptr);
    std::string line = "listen " + std::to_string(result);
    for (ListNodeO* n = out != nullptr ? out->first : nullptr; n != nullptr; n = n->next) {
        auto* a = static_cast<NdmpAddressV2O*>(n->item);
        line += " " + std::to_string(a->addrType);
        if (a->addrType == NDMP_ADDR_TCP) {
            auto* tcp = static_cast<NdmpTcpAddressV2O*>(a->addr);
            char ip[16];
            snprintf(ip, sizeof ip, ":%08x", unsigned(tcp->ipAddr));
            line += ip;
        }
    }
    note(line);
    note(std::string("mover ") + (gtDevMgrMover.connection != nullptr ? "server" : "local"));
    for (const char* why : {"Unable to find suitable connection type", "No Interfaces available",
                            "Failed to get list of interfaces", "Failed to bind address to TCP socket"})
        if (hvtest::Traced(why))
            note(why);
    ObjRelease(&out);
    NdmpMoverAbort(gtDevMgrMover.connection);
    gtDevMgr.driver.CloseDevice(gtDevMgr.device);
}

class NdmpListen : public NdmpVariant {
protected:
    /* ndmjob with one tape file and its further options; the "Mover Server" settings of its type */
    void startNdmjob(const std::vector<std::string>& extra = {}, const std::string& moverSettings = "") {
        ASSERT_EQ(access("/usr/lib/amanda/ndmjob", X_OK), 0) << "ndmjob (amanda-common) is not installed";
        key_ = ndmpfilerrun::SafeKey("listenkey");
        hvtest::WriteFile(gHome + "/tape1", "");
        hvtest::WriteFile(gHome + "/ndmjob.conf",
                          "[password]\npassword ndmp ndmp\n[tape tape1]\ndevice " + gHome + "/tape1\n");
        std::vector<std::string> argv = {"/usr/lib/amanda/ndmjob", "-o", "test-daemon", "-o",
                                         "config-file=" + gHome + "/ndmjob.conf"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.insert(argv.end(), {"-p", std::to_string(NDMP_DEFAULT_PORT)});
        daemon_.start(argv, gHome + "/ndmjob.log");
        ASSERT_TRUE(hvtest::WaitFor([&] { return hvtest::Listening(NDMP_DEFAULT_PORT); }, 20s));
        ASSERT_TRUE(ndmpfilerrun::WriteNdmpConfig(gHome, {"ndmjob"}, NDMP_DEFAULT_PORT, "NDMJOB",
                                                  key_.c_str(), moverSettings));
    }
    void TearDown() override {
        daemon_.stopByClosingInput();
        NdmpVariant::TearDown();
    }
    std::vector<std::string> runListen(const std::string& dataServer,
                                       const std::vector<std::array<const char*, 3>>& options) {
        start(false);
        startNdmjob();
        std::string key = key_;
        int status = hvtest::RunDevMgrClient(
            [&](hvtest::DevMgrClient&) {
                NdmpSetPasswordKey(key.c_str());
                hvtest::StartRecordingTrace();
                startVariant();
                listenFor(dataServer, options);
            },
            60s);
        EXPECT_EQ(status, 0);
        return hvtest::LinesStartingWith(gHome + "/notes", "");
    }
    hvtest::Started daemon_;
    std::string key_;
};

TEST_F(NdmpListen, DataOnTheDrivesOwnServerListensLocallyWithOneAddress) {
    EXPECT_EQ(runListen("ndmjob", {{"NDMP", "Does Local", "TRUE"}, {"NDMP", "Does TCP", "TRUE"}}),
              (std::vector<std::string>{"open 0", "listen 1 0", "mover server"}));
}

TEST_F(NdmpListen, DataFromAnotherServerListensOnTcpWithTheConfiguredAddressFirst) {
    /* ndmp.cfg's "Addresses" of the drive's server (127.0.0.1) come first, then the reply's. */
    auto notes = runListen("otherfiler", {{"NDMP", "Does Local", "TRUE"}, {"NDMP", "Does TCP", "TRUE"}});
    ASSERT_EQ(notes.size(), 3u) << ::testing::PrintToString(notes);
    EXPECT_EQ(notes[0], "open 0");
    EXPECT_EQ(notes[1].rfind("listen 1 1:7f000001", 0), 0u) << notes[1];
    EXPECT_EQ(notes[2], "mover server");
}

TEST_F(NdmpListen, NeitherLocalNorTcpFallsToTheLocalMoverAndSaysSoWhenItCannotListen) {
    /* The local mover offers no loopback address, and the namespace has nothing else. */
    EXPECT_EQ(runListen("ndmjob", {}), (std::vector<std::string>{"open 0", "listen 0", "mover local",
                                                                 "Unable to find suitable connection type",
                                                                 "No Interfaces available"}));
}

/* ---- Backups through ndmjob's mover, the drive's own handlers taking its notifications ---- */

constexpr int32_t kRecord = 65536;

struct MoverSeen {
    bool continueAtEom = false; /* the plug-in answers an end of media with continue type 1 */
    std::vector<int32_t> pauses, halts, results;
};
MoverSeen gMover;

int32_t reasonOf(MsgMessageO* message) {
    auto* ndmp = static_cast<NdmpMessageO*>(message->body);
    return ndmp != nullptr && ndmp->body != nullptr ? *static_cast<int32_t*>(ndmp->body) : -1;
}

int32_t moverPaused(MsgMessageO* message, void*) {
    gMover.pauses.push_back(reasonOf(message));
    if (gMover.continueAtEom && gMover.pauses.back() == DEVMGR_PAUSE_EOM) {
        auto* cont = ObjNew(DevMgrNdmpTransferContinueRequestO, DEVMGR_NDMP_TRANSFER_CONTINUE_REQUEST_MAGIC,
                            DEVMGR_NDMP_TRANSFER_CONTINUE_REQUEST_FORMAT, MemGetDefaultPoolId());
        cont->type = 1;
        MsgSendObjectToSelf(DEVMGR_NDMP_TRANSFER_CONTINUE_REQUEST_MSG, cont);
        ObjRelease(&cont);
    }
    gMover.results.push_back(DevMgrNdmpMoverPausedPost(message, nullptr));
    return gMover.results.back();
}

int32_t moverHalted(MsgMessageO* message, void*) {
    gMover.halts.push_back(reasonOf(message));
    gMover.results.push_back(DevMgrNdmpMoverHaltedPost(message, nullptr));
    return gMover.results.back();
}

/* serve - the wait loop's handlers a second at a time until the condition holds (30 s at most) */
bool serve(const std::function<bool()>& condition) {
    for (int i = 0; i < 30 && !condition(); ++i) {
        ScopedTimeout limit(1);
        MsgWaitPollWithTimeout(limit.p);
    }
    return condition();
}

/* records - n records of a pattern of the seed, written to a file of the home */
std::string records(const std::string& name, int n, unsigned seed) {
    std::string bytes(size_t(n) * kRecord, '\0');
    for (char& c : bytes) {
        seed = seed * 1103515245u + 12345u;
        c = char(seed >> 16);
    }
    hvtest::WriteFile(gHome + "/" + name, bytes);
    return gHome + "/" + name;
}

/* The drive in a backup transfer whose plug-in is this process, the notifications going to
 * the drive's handlers. */
void beginBackup() {
    openBackupDrive({{"NDMP", "Does TCP", "TRUE"}});
    gtDevMgr.state = DEVMGR_STATE_DATA_TRANSFER;
    ObjIncRefCount(MsgLocalAddress());
    gtDevMgr.plugin = MsgLocalAddress();
    gtDevMgr.ndmpTransferActive = 1;
    MsgWaitAddHandler(NDMP_NOTIFY_MOVER_PAUSED_POST_MSG, moverPaused, nullptr);
    MsgWaitAddHandler(NDMP_NOTIFY_MOVER_HALTED_POST_MSG, moverHalted, nullptr);
}

/* sendThroughMover - the server's mover listens for data of another server and socat sends it
 * the file; the socat's pid, or -1 when the mover did not listen on TCP */
int sendThroughMover(const std::string& file) {
    ListO* out = nullptr;
    int32_t listening = DevMgrVariantMoverListen(&out, DEVMGR_MOVER_TCP_MASK, "otherfiler", 0, nullptr);
    auto* a = listening && out != nullptr && out->first != nullptr
                  ? static_cast<NdmpAddressV2O*>(out->first->item)
                  : nullptr;
    int32_t port = a != nullptr && a->addrType == NDMP_ADDR_TCP
                       ? int32_t(static_cast<NdmpTcpAddressV2O*>(a->addr)->port)
                       : -1;
    ObjRelease(&out);
    if (port < 0)
        return -1;
    return hvtest::StartProgram("socat", {"-u", "OPEN:" + file, "TCP:127.0.0.1:" + std::to_string(port)});
}

/* readSegment - the records of a segment, read through the drive after positioning to it;
 * end is what the read after the last record gave */
std::string readSegment(int32_t segment, int32_t* end) {
    std::string back;
    *end = gtDevMgr.driver.PositionSegment(gtDevMgr.device, segment);
    std::vector<uint8_t> buffer(size_t(DEVMGR_BLOCK_HEADROOM) + kRecord);
    for (int n = 0; n < 64 && *end == DEV_SUCCESS; ++n) {
        *end = gtDevMgr.driver.ReadData(gtDevMgr.device, buffer.data(), kRecord);
        if (*end == DEV_SUCCESS)
            back.append(reinterpret_cast<const char*>(buffer.data()) + DEVMGR_BLOCK_HEADROOM,
                        size_t(kRecord));
    }
    return back;
}

std::string joined(const std::vector<int32_t>& values) {
    std::string s;
    for (int32_t v : values)
        s += (s.empty() ? "" : " ") + std::to_string(v);
    return s;
}

TEST_F(NdmpListen, ThreeSegmentsThroughTheServersMoverReadBackEqual) {
    start(false);
    startNdmjob({}, "Backup Window=FALSE");
    std::string key = key_;
    int status = hvtest::RunDevMgrClient(
        [&](hvtest::DevMgrClient&) {
            NdmpSetPasswordKey(key.c_str());
            hvtest::StartRecordingTrace();
            startVariant();
            beginBackup();
            for (int s = 0; s < 3; ++s) {
                std::string file = records("segment" + std::to_string(s), s + 2, unsigned(s + 1));
                int pid = sendThroughMover(file);
                bool halted = pid > 0 && serve([s] { return gMover.halts.size() == size_t(s) + 1; });
                note("segment " + std::to_string(s) + (halted ? " halted" : " not halted") + " exit " +
                     std::to_string(pid > 0 ? hvtest::WaitExit(pid, 10s) : -1));
                note("written " + std::to_string(gtTransferContext.llSegmentDataWritten));
                DevMgrCloseWriteDataOut();
                DevMgrSendSegmentData();
            }
            note("halts " + joined(gMover.halts) + " results " + joined(gMover.results));
            for (int s = 0; s < 3; ++s) {
                int32_t end = 0;
                std::string name = gHome + "/back" + std::to_string(s);
                hvtest::WriteFile(name, readSegment(s, &end));
                int cmp =
                    hvtest::RunProgram("/usr/bin/cmp", {gHome + "/segment" + std::to_string(s), name}).status;
                note("read " + std::to_string(s) + " end " + std::to_string(end) + " cmp " +
                     std::to_string(cmp));
            }
            gtDevMgr.driver.CloseDevice(gtDevMgr.device);
        },
        90s);
    EXPECT_EQ(status, 0);
    /* each segment's data went to the tape and was counted from the tape's state, the mover
     * halted for the closed connection (1), and each segment reads back equal through the
     * drive up to its file mark (end of data) */
    EXPECT_EQ(hvtest::LinesStartingWith(gHome + "/notes", ""),
              (std::vector<std::string>{
                  "open 0", "segment 0 halted exit 0", "written 131072", "segment 1 halted exit 0",
                  "written 196608", "segment 2 halted exit 0", "written 262144", "halts 1 1 1 results 0 0 0",
                  "read 0 end 258 cmp 0", "read 1 end 258 cmp 0", "read 2 end 258 cmp 0"}));
}

TEST_F(NdmpListen, TheEndOfTheServersTapeEndsTheTransferWith282AndTheMoverWaitsForMedia) {
    start(false);
    /* the daemon's tapes end after two records */
    startNdmjob({"-o", "tape-limit=" + std::to_string(2 * kRecord)}, "Backup Window=FALSE");
    std::string key = key_;
    int status = hvtest::RunDevMgrClient(
        [&](hvtest::DevMgrClient&) {
            NdmpSetPasswordKey(key.c_str());
            hvtest::StartRecordingTrace();
            startVariant();
            beginBackup();
            gMover.continueAtEom = true;
            int pid = sendThroughMover(records("source", 5, 9));
            bool paused = pid > 0 && serve([] { return !gMover.results.empty(); });
            note(std::string(paused ? "paused " : "not paused ") + joined(gMover.pauses) + " results " +
                 joined(gMover.results));
            hvtest::TracedLines().clear();
            note("end " + std::to_string(DevMgrEndTransfer(DEVMGR_XFER_WRITE)));
            for (const std::string& line : hvtest::TracedLines())
                if (line.find("Manager Msg 2556") != std::string::npos)
                    note(line.substr(line.find("Manager Msg 2556")));
            hv::ScopedObject<NdmpMoverGetStateReplyO> state;
            note("mover " +
                 std::to_string(DevMgrMoverState(state.out()) && state.p != nullptr ? state.p->state : -1));
            DevMgrMoverAbort();
            hvtest::WaitExit(pid, 10s);
            gtDevMgr.driver.CloseDevice(gtDevMgr.device);
        },
        90s);
    EXPECT_EQ(status, 0);
    auto notes = hvtest::LinesStartingWith(gHome + "/notes", "");
    ASSERT_EQ(notes.size(), 5u) << ::testing::PrintToString(notes);
    EXPECT_EQ(notes[1], "paused 1 results 0") << "end of media (1), answered by continue type 1";
    EXPECT_EQ(notes[2], "end 0");
    EXPECT_EQ(notes[3].rfind("Manager Msg 2556 status=282", 0), 0u) << notes[3];
    EXPECT_EQ(notes[4], "mover 3") << "paused, waiting for new media";
}

/* ---- Going on after the end of the server's tape ----
 * ndmjob's tape gives its early warning once per open: a rewind does not give it back, so on
 * the rewound tape (the new media) the mover runs into the tape's hard end, which it reports
 * as a media error (halt reason 5). When what is left fits before that end, the mover goes on
 * with the record it was holding and halts for the closed connection (reason 1). */
struct NewMedia {
    int tapeRecords; /* the tape's length ("tape-limit") in records */
    int firstTape;   /* records written before the early warning */
    int32_t halt;    /* the halt reason on the rewound tape */
};

class NdmpNewMedia : public NdmpListen, public ::testing::WithParamInterface<NewMedia> {};

TEST_P(NdmpNewMedia, TheMoverGoesOnOnTheRewoundTape) {
    const NewMedia c = GetParam();
    const int sent = 4;
    start(false);
    startNdmjob({"-o", "tape-limit=" + std::to_string(c.tapeRecords * kRecord)}, "Backup Window=FALSE");
    std::string key = key_;
    int status = hvtest::RunDevMgrClient(
        [&](hvtest::DevMgrClient&) {
            NdmpSetPasswordKey(key.c_str());
            hvtest::StartRecordingTrace();
            startVariant();
            beginBackup();
            gMover.continueAtEom = true;
            std::string source = records("source", sent, 5);
            int pid = sendThroughMover(source);
            bool paused = pid > 0 && serve([] { return !gMover.results.empty(); });
            note(std::string(paused ? "paused " : "not paused ") + joined(gMover.pauses));
            note("end " + std::to_string(DevMgrEndTransfer(DEVMGR_XFER_WRITE)));
            /* new media: the tape rewound while the mover waits, then the mover goes on */
            note("rewind " + std::to_string(NdmpTapeRewind(NdmpCamChannel())));
            gtDevMgr.state = DEVMGR_STATE_DATA_TRANSFER;
            gtTransferContext.llSegmentDataWritten = 0;
            bool going =
                DevMgrNdmpMoverSetWriteWindow(gtDevMgrMover.connection) == 1 && DevMgrMoverContinue();
            bool halted = going && serve([] { return !gMover.halts.empty(); });
            note(std::string(halted ? "halted " : "not halted ") + joined(gMover.halts));
            hvtest::WaitExit(pid, 10s);
            int32_t end = 0;
            std::string back = readSegment(0, &end);
            const std::string all = hvtest::ReadFile(source);
            const size_t rest = size_t(sent - c.firstTape) * kRecord;
            note(std::string("rewound tape holds the rest: ") +
                 (back == all.substr(size_t(c.firstTape) * kRecord, rest)
                      ? "yes"
                      : "no, " + std::to_string(back.size())));
            gtDevMgr.driver.CloseDevice(gtDevMgr.device);
        },
        90s);
    EXPECT_EQ(status, 0);
    const bool whole = c.halt == DEVMGR_HALT_CONNECT_CLOSED;
    EXPECT_EQ(hvtest::LinesStartingWith(gHome + "/notes", ""),
              (std::vector<std::string>{
                  "open 0", "paused 1", "end 0", "rewind 1", "halted " + std::to_string(c.halt),
                  std::string("rewound tape holds the rest: ") + (whole ? "yes" : "no, 65536")}));
}

INSTANTIATE_TEST_SUITE_P(TapeLengths, NdmpNewMedia, ::testing::Values(NewMedia{2, 1, 5}, NewMedia{3, 2, 1}));

} // namespace
