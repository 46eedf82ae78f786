// Remote configuration end to end: this process works for the virtual client vm1 (its task
// context names the server) and the front end reaches vm1's files through the configuration
// manager, hvcfgserver (process 13), which the process manager of a running machine starts
// as its "Config Manager", by way of the communications manager.
#include <gtest/gtest.h>
#include <signal.h>

#include <string.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/cfg.h"
#include "core/cfglocal.h"
#include "core/cfgsvr.h"
#include "core/cfgutil.h"
#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/stnz.h"
#include "core/stnzfile.h"
#include "core/strbase.h"
#include "core/task.h"
#include "core/timeout.h"
#include "core/unique.h"
#include "coretest.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"

namespace {

const char kVMachines[] = "[vm1]\nPlugin=oracle\nNetwork=10.0.0.9\nType=3\nClients=a\nPlugin Id=1\n\n";
const char kStart[] = "[Jobs]\nTimeout=5\nVerbose=FALSE\n\n[Drives]\na=1\nb=x,y\n\n[Empty]\n\n";
const char kLocal[] = "[Jobs]\nTimeout=8\nVerbose=FALSE\n";

char* dup(const char* text) {
    return StrDuplicateIntoPool(text, MemGetDefaultPoolId());
}

std::vector<std::string> values(const StnzKeyT* key) {
    std::vector<std::string> out;
    for (int32_t i = 0; key != nullptr && i < key->valueCount; i++)
        out.push_back(key->values[i] != nullptr ? key->values[i] : "<absent>");
    return out;
}

class RemoteConfig : public ::testing::Test {
protected:
    /* The machine, with the configuration manager among its start-of-day programs when
     * configured; then this process registers as 120 and works for vm1. */
    void startMachine(bool configured) {
        hvtest::MachineOptions options;
        if (configured) {
            options.programs = hvtest::ProgramStanza("Config Manager", hvtest::BuiltProgram("hvcfgserver"));
            options.procmgr = hvtest::StartOfDayStanza("Config Manager", 1, false);
        }
        machine = std::make_unique<hvtest::Machine>(options);
        hvtest::TempHome& home = machine->home;
        home.write("config/vmachines.cfg", kVMachines);
        home.write("config/map/x.cfg.map", "");
        home.write("config/map/security.cfg.map", "");
        home.write("config/vmachines/vm1/x.cfg", kStart);
        home.write("config/vmachines/vm1/security.cfg", "[Jobs]\nTimeout=1\n");
        home.write("config/x.cfg", kLocal);
        ASSERT_TRUE(machine->IpcReady()) << "no IPC namespace of the test's own";
        ASSERT_TRUE(machine->Start()) << machine->TraceText();
        ASSERT_EQ(ContextInitialize(), 1);
        ASSERT_EQ(ProcSetId(120), 1);
        ASSERT_EQ(MsgIpcConnect(MSG_IPC_CONNECT_PROCESS), 1);
        workForVirtualClient("testhost", "vm1");
        hvtest::StartRecordingTrace();
    }

    void TearDown() override {
        hvtest::StopRecordingTrace();
        ObjRelease(&gtHvContext.process.taskContext);
        if (server > 0) {
            kill(server, SIGTERM);
            EXPECT_EQ(hvtest::WaitExit(server, std::chrono::seconds(10)), 0);
        }
        machine.reset();
    }

    /* The machine with the configuration manager started by the process manager; waits
     * until the communications manager routes to process 13. */
    void startServer() {
        startMachine(true);
        waitForServer();
    }

    void waitForServer() {
        MsgAddressO* address = nullptr;
        ASSERT_EQ(MsgCreateAddress(&address, "testhost", CFG_SVR_PROCESS_ID), 1);
        bool answered = hvtest::PingUntilAnswered(address);
        ObjRelease(&address);
        ASSERT_TRUE(answered) << "process 13 is not reachable\n" << machine->TraceText();
    }

    /* A current task context holding remote configuration details, as the process that
       starts a task for a virtual client gives it. */
    static void workForVirtualClient(const char* server, const char* client) {
        TaskContextO* context = nullptr;
        ASSERT_EQ(TaskCreateContext(&context), 1);
        CfgUtilRemoteConfigDetailsO* details = nullptr;
        ASSERT_EQ(ObjCreate(&details, CfgUtilRemoteConfigDetailsO, CFG_UTIL_REMOTE_CONFIG_DETAILS_MAGIC,
                            CFG_UTIL_REMOTE_CONFIG_DETAILS_FORMAT, MemGetDefaultPoolId()),
                  1);
        details->server = dup(server);
        details->client = dup(client);
        ASSERT_EQ(TaskSetContextObject(context, details), 1);
        ObjRelease(&details);
        ASSERT_EQ(TaskSetTaskContext(context), 1);
        ObjRelease(&context);
    }

    static double secondsSince(std::chrono::steady_clock::time_point start) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    std::unique_ptr<hvtest::Machine> machine; // before the context starts: HVHOME is read once
    int server = -1;                          /* a configuration manager this test started itself */
    std::string served(const std::string& file = "x.cfg") const {
        return machine->home.file("config/vmachines/vm1/" + file);
    }
};

} // namespace

TEST_F(RemoteConfig, SetsAndGetsWorkOnTheServersCopyWithTheBytesOfALocalSet) {
    startServer();
    hvtest::TempHome& home = machine->home;
    home.write("ref/x.cfg", kStart); // the same file, changed by a local set for comparison

    // The same changes made remotely and by the local layer give the same bytes.
    ListO* drives = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    for (const char* name : {"tape0", "tape 1"}) {
        ObjStringO* item = ObjStringNew(name);
        ASSERT_EQ(ListPushLastItem(drives, &item), 1);
    }
    EXPECT_EQ(CfgSetInteger("x.cfg", "Jobs", "Timeout", 7), 1);
    EXPECT_EQ(CfgSetValueList("x.cfg", "Drives", "Names", drives), 1);
    EXPECT_EQ(CfgSetString("x.cfg", "New", "Text", "a b"), 1);
    ASSERT_EQ(CfgLocalSetInteger("x.cfg", "Jobs", "Timeout", 7, "ref"), 1);
    ASSERT_EQ(CfgLocalSetValueList("x.cfg", "Drives", "Names", drives, "ref"), 1);
    ASSERT_EQ(CfgLocalSetString("x.cfg", "New", "Text", "a b", "ref"), 1);
    ObjRelease(&drives);
    EXPECT_EQ(hvtest::RunProgram("/usr/bin/cmp", {home.file("ref/x.cfg"), served()}).status, 0)
        << hvtest::ReadFile(home.file("ref/x.cfg")) << "----\n"
        << hvtest::ReadFile(served());
    EXPECT_EQ(hvtest::ReadFile(home.file("config/x.cfg")), kLocal); // this machine's file is not touched

    // A remote boolean travels as text and stands in the file as TRUE or FALSE.
    EXPECT_EQ(CfgSetBoolean("x.cfg", "Jobs", "Verbose", 1), 1);
    EXPECT_EQ(hvtest::RunProgram("/bin/grep", {"-Exq", "Verbose=TRUE", served()}).status, 0);
    int32_t flag = 0;
    EXPECT_EQ(CfgGetBoolean(&flag, "x.cfg", "Jobs", "Verbose", 0), 1);
    EXPECT_EQ(flag, 1);

    EXPECT_EQ(CfgSetBoolean("x.cfg", "Jobs", "Verbose", 0), 1);
    EXPECT_EQ(hvtest::RunProgram("/bin/grep", {"-Exq", "Verbose=FALSE", served()}).status, 0);
    flag = 1;
    EXPECT_EQ(CfgGetBoolean(&flag, "x.cfg", "Jobs", "Verbose", 1), 1);
    EXPECT_EQ(flag, 0);

    int32_t timeout = 0;
    EXPECT_EQ(CfgGetInteger(&timeout, "x.cfg", "Jobs", "Timeout", 30), 1);
    EXPECT_EQ(timeout, 7); // the server's copy, not this machine's 8
    EXPECT_EQ(CfgGetInteger(&timeout, "x.cfg", "Jobs", "Missing", 30), 0);
    EXPECT_EQ(timeout, 30);

    // A remote get of [Drives] equals the stanza of the server's file.
    StnzT* remote = nullptr;
    ASSERT_EQ(CfgGetStanza(&remote, "x.cfg", "Drives"), 1);
    StnzT* file = nullptr;
    ASSERT_EQ(StnzLoadStanzaFromFile(&file, served().c_str(), nullptr, "Drives"), 1);
    ASSERT_EQ(remote->keyCount, file->keyCount);
    ASSERT_EQ(remote->keyCount, 3); // a, b and the Names set above
    for (int32_t i = 0; i < file->keyCount; i++) {
        EXPECT_STREQ(remote->keys[i]->keyword, file->keys[i]->keyword);
        EXPECT_EQ(values(remote->keys[i]), values(file->keys[i]));
    }
    EXPECT_EQ(values(remote->keys[1]), (std::vector<std::string>{"x", "y"}));
    StnzRelease(&remote);
    StnzRelease(&file);

    // A stanza without keys does not come back.
    EXPECT_EQ(CfgGetStanza(&remote, "x.cfg", "Empty"), 0);
    EXPECT_EQ(remote, nullptr);
    EXPECT_TRUE(hvtest::Traced("CfgGetStanza returned FALSE"));

    // A file without a map file stays local in the same task.
    home.write("config/y.cfg", "[Jobs]\nTimeout=6\n");
    EXPECT_EQ(CfgGetInteger(&timeout, "y.cfg", "Jobs", "Timeout", 30), 1);
    EXPECT_EQ(timeout, 6);
}

TEST_F(RemoteConfig, ARefusedRequestIsAnsweredAtOnceAndGivesTheDefault) {
    startServer();
    auto start = std::chrono::steady_clock::now();
    int32_t value = 0;
    EXPECT_EQ(CfgGetInteger(&value, "security.cfg", "Jobs", "Timeout", 30), 0);
    EXPECT_EQ(value, 30);
    EXPECT_LT(secondsSince(start), 10.0); // an answer, not the end of the wait
    EXPECT_TRUE(hvtest::Traced("Failed to get config reply object"));
    EXPECT_EQ(CfgSetInteger("security.cfg", "Jobs", "Timeout", 2), 0);
    EXPECT_EQ(hvtest::ReadFile(served("security.cfg")), "[Jobs]\nTimeout=1\n");
}

TEST_F(RemoteConfig, AReplyWithAnotherTagIsDroppedAndTheRightOneTaken) {
    // This configuration manager is started by the test, not by the process manager: the
    // first registration of the free id 13 from a process of the daemons' user is taken.
    startMachine(false);
    server = hvtest::StartProgram(hvtest::BuiltProgram("hvcfgserver"), {}, machine->home.file("server.out"));
    ASSERT_GT(server, 0);
    waitForServer();
    // Two stale answers already wait in the queue: one tagged for another request, one untagged.
    for (bool tagged : {true, false}) {
        CfgSvrConfigReplyO* stale = nullptr;
        ASSERT_EQ(ObjCreate(&stale, CfgSvrConfigReplyO, CFG_SVR_CONFIG_REPLY_MAGIC,
                            CFG_SVR_CONFIG_REPLY_FORMAT, MemGetDefaultPoolId()),
                  1);
        stale->requestCode = CFG_SVR_GET_KEY;
        stale->success = 1;
        StnzKeyT* key = nullptr;
        ASSERT_EQ(StnzCreateKeyFromString(&key, "Timeout", "99"), 1);
        ASSERT_EQ(CfgSvrStnzKeyObjectFromStnzKeyType(&stale->key, key), 1);
        StnzReleaseKey(&key);
        if (tagged) {
            UniqueT id;
            ASSERT_EQ(UniqueCreate(&id), 1);
            stale->tag = ObjUniqueNewInternal(&id);
        }
        ASSERT_EQ(MsgSendObjectToSelf(CFG_SVR_CONFIG_REPLY_MSG, stale), 1);
        ObjRelease(&stale);
    }
    int32_t value = 0;
    EXPECT_EQ(CfgGetInteger(&value, "x.cfg", "Jobs", "Timeout", 30), 1);
    EXPECT_EQ(value, 5);
    int dropped = 0;
    for (const std::string& line : hvtest::TracedLines())
        dropped += line == "Dropped a remote config reply that answers another request";
    EXPECT_EQ(dropped, 2);

    // Without its communications manager (the machine shuts down) the server ends by itself.
    EXPECT_TRUE(machine->Shutdown()) << machine->TraceText();
    EXPECT_EQ(hvtest::WaitExit(server, std::chrono::seconds(10)), 0);
    server = -1;
}

TEST_F(RemoteConfig, WithoutProcess13TheCallEndsAfterThirtySecondsWithTheDefault) {
    startMachine(false);
    auto start = std::chrono::steady_clock::now();
    int32_t value = 0;
    EXPECT_EQ(CfgGetInteger(&value, "x.cfg", "Jobs", "Timeout", 30), 0);
    EXPECT_EQ(value, 30);
    double elapsed = secondsSince(start);
    EXPECT_GE(elapsed, 29.5);
    EXPECT_LT(elapsed, 45.0);
    EXPECT_TRUE(hvtest::Traced("Remote config operation failed"));
}
