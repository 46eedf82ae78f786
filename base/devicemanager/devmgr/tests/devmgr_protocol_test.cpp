// The device manager as a process: the real hvdevmgr started by the process manager for a
// protocol client (a child of the test adopted by the machine) that gives it the null drive
// in a type-25 task and speaks the media manager's side of the request protocol. The client
// notes what it got; the test reads the notes and the device manager's traces.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/msgbase.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "devmgrclient.h"
#include "hvmachine.h"
#include "devmgrprocess.h"
#include "hvtest.h"
#include "mediamanager/mediamgr.h"
#include "messages/msgdevmgr.h"
#include "messages/msgtypes.h"

namespace {

using namespace std::chrono_literals;

using devmgrprocess::gHome;
using devmgrprocess::note;

/* describe - "ID STATUS 'TEXT' dump|nodump" of a reply, or "none" */
std::string describe(const hvtest::DevMgrReply& r) {
    if (!r.got)
        return "none";
    return std::to_string(r.requestId) + " " + std::to_string(r.status) + " '" + r.text + "' " +
           (r.hasDump ? "dump" : "nodump");
}

void* position(int32_t segment, int32_t block, int32_t size) {
    DevMgrPositionO* p = nullptr;
    ObjCreate(&p, DevMgrPositionO, DEVMGR_POSITION_MAGIC, DEVMGR_POSITION_FORMAT, MemGetDefaultPoolId());
    p->valid = 1;
    p->segment = segment;
    p->block = block;
    p->blockSize = size;
    return p;
}

using DevMgrProcess = devmgrprocess::MachineTest;

TEST_F(DevMgrProcess, NullDriveOpenLoadLabelPositionAndCloseAnswerEachRequestById) {
    ASSERT_EQ(
        client([](hvtest::DevMgrClient& c) {
            note("task " + std::to_string(c.GiveDrive(hvtest::NullDrive(), 5)));
            note("open " + describe(c.Request(DEVMGR_OPEN_DEVICE_MSG, 11, nullptr)));
            hvtest::DevMgrReply load = c.Request(DEVMGR_LOAD_MEDIA_MSG, 12, ObjBooleanNew(1));
            auto* loaded = static_cast<DevMgrLoadMediaResultO*>(load.result);
            note("load " + describe(load) +
                 (ObjCheckType(loaded, DEVMGR_LOAD_MEDIA_RESULT_MAGIC)
                      ? " blank " + std::to_string(loaded->blank) + " kind " +
                            std::to_string(loaded->mediaKind)
                      : " no result"));
            hvtest::DevMgrReply label = c.Request(DEVMGR_WRITE_HEADER_MSG, 13, hvtest::HeaderWith("HVLABEL"));
            auto* info = static_cast<DevMgrDataTransferCompleteO*>(label.result);
            note("label " + describe(label) +
                 (ObjCheckType(info, DEVMGR_DATA_TRANSFER_COMPLETE_MAGIC)
                      ? " space " + std::to_string(info->first) + " media " +
                            (info->mediaType != nullptr ? info->mediaType : "")
                      : " no result"));
            hvtest::DevMgrReply read = c.Request(DEVMGR_READ_HEADER_MSG, 14, nullptr);
            auto* got = static_cast<DevMgrHeaderO*>(read.result);
            note("read " + describe(read) +
                 (ObjCheckType(got, DEVMGR_HEADER_MAGIC)
                      ? " '" + std::string(static_cast<char*>(got->data.data), got->data.size >= 7 ? 7 : 0) +
                            "' size " + std::to_string(got->data.size)
                      : " no result"));
            hvtest::DevMgrReply pos = c.Request(DEVMGR_POSITION_MEDIA_MSG, 15, ObjIntegerNew(0));
            note("position " + describe(pos) +
                 (ObjCheckType(pos.result, OBJ_INT64_MAGIC)
                      ? " space " + std::to_string(ObjGetInt64(pos.result))
                      : " no result"));
            hvtest::DevMgrReply close = c.Request(DEVMGR_CLOSE_DEVICE_MSG, 16, nullptr);
            note("close " + describe(close) +
                 (ObjCheckType(close.result, DEVMGR_POSITION_MAGIC) ? " position" : " no result"));
        }),
        0);
    EXPECT_EQ(notes(), (std::vector<std::string>{
                           "task 0",
                           "open 11 0 '' nodump",
                           "load 12 0 '' nodump blank 0 kind 1005200",
                           "label 13 0 '' nodump space 268435456000 media Null Device",
                           "read 14 0 '' nodump 'HVLABEL' size 32768",
                           "position 15 0 '' nodump space 268435456000",
                           "close 16 0 '' nodump position",
                       }));
    EXPECT_NE(devmgrTrace().find("Write header SUCCESS"), std::string::npos);
}

TEST_F(DevMgrProcess, StatesAndTheRequestEnvelope) {
    /* the third process: the same request to the same drive gets nothing. It is forked here,
     * before the client, from this one thread: a fork while another thread of the test runs
     * could leave the child waiting for a lock that thread held */
    int third = hvtest::StartChild([] {
        if (!hvtest::WaitFor([] { return !hvtest::ReadFile(gHome + "/devmgr.address").empty(); }, 60s))
            return 10;
        hvtest::DevMgrClient other;
        bool joined = other.Join("Third process");
        if (joined) {
            std::string address = hvtest::ReadFile(gHome + "/devmgr.address");
            size_t blank = address.find(' ');
            other.Target(address.substr(0, blank), std::stoi(address.substr(blank + 1)));
            note("third check " + describe(other.Request(DEVMGR_CHECK_MEDIA_MSG, 31, nullptr, 0, 3s)));
        }
        hvtest::WriteFile(gHome + "/third.done", "done\n");
        if (!joined)
            return 20;
        ProcCleanup(0);
        return 0;
    });
    EXPECT_EQ(
        client([](hvtest::DevMgrClient& c) {
            note("task " + std::to_string(c.GiveDrive(hvtest::NullDrive(), 6)));
            hvtest::DevMgrReply load = c.Request(DEVMGR_LOAD_MEDIA_MSG, 21, ObjBooleanNew(1));
            note("idle load " + describe(load));
            note(std::string("idle load dump holds request ") +
                 (load.dump.find("Process message 'DEVMGR_LOAD_MEDIA_MSG' in state 'Idle'") !=
                          std::string::npos
                      ? "yes"
                      : "no"));
            /* no header: no answer; the next request is answered as usual */
            c.Send(DEVMGR_CHECK_MEDIA_MSG, ObjIntegerNew(3));
            MsgMessageO* stray = c.Await(DEVMGR_CHECK_MEDIA_RETURN_MSG, 2s);
            note(std::string("headerless ") + (stray != nullptr ? "answered" : "none"));
            ObjRelease(&stray);
            hvtest::DevMgrReply check = c.Request(DEVMGR_CHECK_MEDIA_MSG, 22, nullptr);
            note("check " + describe(check) +
                 (ObjCheckType(check.result, DEVMGR_CHECK_MEDIA_RESULT_MAGIC) ? " result" : " none"));
            note("close idle " + describe(c.Request(DEVMGR_CLOSE_DEVICE_MSG, 23, nullptr)));
            note("position idle " + describe(c.Request(DEVMGR_POSITION_MEDIA_MSG, 24, ObjIntegerNew(0))));
            note("open at " + describe(c.Request(DEVMGR_OPEN_WITH_POSITION_MSG, 25, position(1, 4, 8192),
                                                 DEVMGR_OPEN_DEVICE_RETURN_MSG)));
            note("second open " + describe(c.Request(DEVMGR_OPEN_DEVICE_MSG, 26, nullptr)));
            note("read block none " + describe(c.Request(DEVMGR_READ_BLOCK_MSG, 27, nullptr)));
            note("position string " +
                 describe(c.Request(DEVMGR_POSITION_MEDIA_MSG, 28, ObjStringNew("0"), 0, 2s)));
            note("end segment " + describe(c.Request(DEVMGR_WRITE_END_SEGMENT_MSG, 29, nullptr)));
            c.Send(DEVMGR_RESET_STREAM_OFFSET_MSG, ObjStringNew("12"));
            MsgMessageO* reset = c.Await(DEVMGR_STREAM_OFFSET_RESET_MSG, 10s);
            note(std::string("reset string ") + (reset == nullptr             ? "none"
                                                 : ObjGetBoolean(reset->body) ? "TRUE"
                                                                              : "FALSE"));
            ObjRelease(&reset);
            c.Send(DEVMGR_RESET_STREAM_OFFSET_MSG, ObjInt64New(4096));
            reset = c.Await(DEVMGR_STREAM_OFFSET_RESET_MSG, 10s);
            note(std::string("reset int64 ") + (reset == nullptr             ? "none"
                                                : ObjGetBoolean(reset->body) ? "TRUE"
                                                                             : "FALSE"));
            ObjRelease(&reset);
            /* the drive's address for a third process, which the test starts */
            hvtest::WriteFile(gHome + "/devmgr.address", std::string(c.Address()->machineName) + " " +
                                                             std::to_string(c.Address()->processId) + "\n");
            hvtest::WaitFor([] { return !hvtest::ReadFile(gHome + "/third.done").empty(); }, 60s);
            note("after third " + describe(c.Request(DEVMGR_CHECK_MEDIA_MSG, 32, nullptr)));
            note("close " + describe(c.Request(DEVMGR_CLOSE_DEVICE_MSG, 33, nullptr)));
        }),
        0);
    EXPECT_EQ(hvtest::WaitExit(third, 30s), 0);
    EXPECT_EQ(notes(), (std::vector<std::string>{
                           "task 0",
                           "idle load 21 257 'Failed to load' dump",
                           "idle load dump holds request yes",
                           "headerless none",
                           "check 22 265 '' nodump result",
                           "close idle 23 0 '' nodump",
                           "position idle 24 257 'Device is busy' dump",
                           "open at 25 0 '' nodump",
                           "second open 26 257 'Failed to open' dump",
                           "read block none 27 257 'No block size supplied' dump",
                           "position string none",
                           "end segment 29 0 '' nodump",
                           "reset string FALSE",
                           "reset int64 TRUE",
                           "third check none",
                           "after third 32 265 '' nodump",
                           "close 33 0 '' nodump",
                       }));
    std::string trace = devmgrTrace();
    EXPECT_NE(trace.find("No request id information supplied"), std::string::npos);
    EXPECT_NE(trace.find("Drop 'DEVMGR_CHECK_MEDIA_MSG' from a process that is not the media manager"),
              std::string::npos);
    EXPECT_NE(trace.find("oPosition bValid TRUE Segment 1 block 4 size 8192"), std::string::npos);
    EXPECT_NE(trace.find("Resetting stream position from 0 to 4096"), std::string::npos);
}

TEST_F(DevMgrProcess, TaskWithoutDriveAnswersZeroAndStaysUninitialized) {
    ASSERT_EQ(
        client([](hvtest::DevMgrClient& c) {
            note("task " + std::to_string(c.GiveDrive(nullptr, 7)));
            hvtest::DevMgrReply load = c.Request(DEVMGR_LOAD_MEDIA_MSG, 41, ObjBooleanNew(1));
            note("load " + describe(load) +
                 (load.dump.find("in state 'Uninitialized'") != std::string::npos ? " uninitialized" : ""));
            note("check " + describe(c.Request(DEVMGR_CHECK_MEDIA_MSG, 42, nullptr)));
        }),
        0);
    EXPECT_EQ(notes(), (std::vector<std::string>{"task 0", "load 41 257 'Failed to load' dump uninitialized",
                                                 "check 42 257 '' dump"}));
}

TEST_F(DevMgrProcess, UnknownInterfaceTypeFailsTheTaskAndEndsTheProcess) {
    ASSERT_EQ(client([](hvtest::DevMgrClient& c) {
                  note("task " + std::to_string(c.GiveDrive(hvtest::NullDrive({}, 5), 8)));
              }),
              0);
    EXPECT_EQ(notes(), (std::vector<std::string>{"task 257"}));
    EXPECT_NE(devmgrTrace().find("Got unexpected device interface type (5)"), std::string::npos);
    EXPECT_TRUE(hvtest::WaitFor(
        [] { return hvtest::DescendantPids(hvtest::BuiltProgram("hvdevmgr")).empty(); }, 20s));
}

TEST_F(DevMgrProcess, TheDeathOfTheTaskSenderEndsTheDeviceManager) {
    int pid = hvtest::StartChild([] {
        hvtest::DevMgrClient c;
        if (!c.Join("Drive client"))
            return 20;
        note("task " + std::to_string(c.GiveDrive(hvtest::NullDrive(), 9)));
        note("open " + describe(c.Request(DEVMGR_OPEN_DEVICE_MSG, 51, nullptr)));
        c.Await(PMGR_KILL_YOURSELF_MSG, 120s);
        return 0;
    });
    ASSERT_TRUE(hvtest::WaitFor([&] { return notes("open").size() == 1; }, 30s));
    EXPECT_EQ(notes(), (std::vector<std::string>{"task 0", "open 51 0 '' nodump"}));
    std::string program = hvtest::BuiltProgram("hvdevmgr");
    ASSERT_EQ(hvtest::DescendantPids(program).size(), 1u);
    kill(pid, SIGKILL);
    hvtest::WaitExit(pid);
    EXPECT_TRUE(hvtest::WaitFor([&] { return hvtest::DescendantPids(program).empty(); }, 30s));
    EXPECT_NE(devmgrTrace().find("Media Manager has gone down"), std::string::npos);
}

TEST_F(DevMgrProcess, WithoutAnArgumentTheLogNameHoldsNull) {
    int pid = hvtest::StartProgram(hvtest::BuiltProgram("hvdevmgr"), {});
    EXPECT_TRUE(hvtest::WaitFor(
        [] {
            return hvtest::TraceTextIn(gHome, "hvdevmgr(null)").find("Device Manager Started") !=
                   std::string::npos;
        },
        20s));
    kill(pid, SIGTERM);
    EXPECT_NE(hvtest::WaitExit(pid, 20s), -1);
}

} // namespace
