// A backup gets its drive and media on the real programs of a one-machine server, as the
// media and device managers show it: the assignment batch of a backup on blank media labels,
// verifies and prepares in its order before the drive is handed over (the job's log lines and
// the requests the real device manager takes, in order), each segment the device manager
// reports is confirmed to the job manager once, the allocation answers the backup's request
// type 1 and the restore's type 0, and the restore writes no header. The bay is kept for the
// session when a stream ends: for as long as "Session Release Timeout" (2 s here) when the
// session's requester lives on, then the lock is gone and nothing more happens to it.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "core/datachannel.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/procbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "core/unique.h"
#include "e2emachine.h"
#include "endstream.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "mediamanager/medmedia.h"
#include "messages/msgdevmgr.h"
#include "messages/msgmed.h"
#include "messages/msgtypes.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct RoleHook {
    RoleHook() { e2etest::SeedDriveRole(); }
};
RoleHook gRoleHook;

std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words)
        out += (out.empty() ? "" : ", ") + w;
    return out;
}

/* The first capture of every match of the pattern in the text, in order. */
std::vector<std::string> matches(const std::string& text, const std::string& pattern) {
    std::vector<std::string> out;
    std::regex re(pattern);
    for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it)
        out.push_back((*it)[1]);
    return out;
}

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

/* What the job's log lines say of the assignment batch's steps, in order: the log ids of
 * the driver's "log ID TEXT" lines after 100680, as step names. */
std::vector<std::string> assignmentSteps(const std::string& driverOut) {
    struct Known {
        const char* id;
        const char* step;
    };
    static const Known known[] = {
        {"100592", "position"},
        {"100249", "verify"},
        {"100254", "write header"},
        {"100641", "prepare write"},
        {"100643", "prepare read"},
        {"100596", "assign plug-in to device"},
        {"100168", "assign device to plug-in"},
    };
    std::vector<std::string> out;
    bool assigned = false;
    for (const std::string& l : e2etest::Lines(driverOut)) {
        assigned = assigned || l.rfind("log 100680 ", 0) == 0;
        for (const Known& k : known)
            if (assigned && l.rfind(std::string("log ") + k.id + " ", 0) == 0)
                out.push_back(k.step);
    }
    return out;
}

/* The device requests the real device manager took, in order, from its trace. */
std::vector<std::string> deviceRequests(const std::string& trace) {
    std::vector<std::string> out;
    for (std::string& m : matches(trace, "Process message 'DEVMGR_([A-Z_]+)_MSG' in state"))
        out.push_back(m);
    return out;
}

class MediaEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = std::make_unique<e2etest::Server>();
        ASSERT_TRUE(server_->Seeded());
        source_ = server_->home().file("source");
        fs::create_directories(source_ + "/a/b");
        hvtest::WriteFile(source_ + "/top", "top of the tree\n");
        std::string big;
        for (int i = 0; i < 20000; ++i)
            big += "line " + std::to_string(i) + " of a file spread over several blocks\n";
        hvtest::WriteFile(source_ + "/a/b/big", big);
        ASSERT_TRUE(server_->Start()) << server_->machine().TraceText();
    }
    std::string trace(const char* program) const {
        return hvtest::TraceTextIn(server_->home().path(), program);
    }

    std::unique_ptr<e2etest::Server> server_;
    std::string source_;
};

TEST_F(MediaEndToEnd, ABackupLabelsVerifiesAndPreparesInOrderAndItsRestoreWritesNoHeader) {
    hvtest::RunResult backup = server_->Drive({"backup", "Media", source_});
    ASSERT_EQ(backup.status, 0) << backup.out << backup.err << server_->Traces();
    /* the blank medium: position, verify, position, write, position, verify, then the
     * transfer is prepared and the drive handed over */
    EXPECT_EQ(joined(assignmentSteps(backup.out)),
              "position, verify, position, write header, position, verify, prepare write, "
              "assign plug-in to device, assign device to plug-in")
        << backup.out;
    std::string devmgr = trace("hvdevmgr");
    std::vector<std::string> taken = deviceRequests(devmgr);
    /* the routine scan's check and the first open come before the job's request */
    auto first = std::find(taken.begin(), taken.end(), "DATA_TRANSFER");
    ASSERT_NE(first, taken.end()) << joined(taken);
    std::vector<std::string> before(taken.begin(), first + 1);
    ASSERT_GE(before.size(), 7u) << joined(taken);
    EXPECT_EQ(joined(std::vector<std::string>(before.end() - 7, before.end())),
              "POSITION_MEDIA, READ_HEADER, POSITION_MEDIA, WRITE_HEADER, POSITION_MEDIA, READ_HEADER, "
              "DATA_TRANSFER")
        << joined(taken);
    std::string medmgr = trace("hvmedmgr");
    EXPECT_EQ(matches(medmgr, "The allocation answers a request of type (-?[0-9]+)"),
              std::vector<std::string>{"1"});

    std::string restored = server_->home().file("restored");
    hvtest::RunResult restore = server_->Drive({"restore", "Media restore", "Media", restored});
    ASSERT_EQ(restore.status, 0) << restore.out << restore.err << server_->Traces();
    EXPECT_EQ(hvtest::RunProgram("/usr/bin/diff", {"-r", source_, restored}).status, 0);
    EXPECT_EQ(joined(assignmentSteps(restore.out)),
              "prepare read, assign plug-in to device, assign device to plug-in")
        << restore.out;
    medmgr = trace("hvmedmgr");
    EXPECT_EQ(matches(medmgr, "The allocation answers a request of type (-?[0-9]+)"),
              (std::vector<std::string>{"1", "0"}));
    /* the restore's device requests: one transfer and no header written (the routine scan
     * may check the idle drive meanwhile) */
    std::vector<std::string> all = deviceRequests(trace("hvdevmgr"));
    ASSERT_GT(all.size(), taken.size());
    std::vector<std::string> later(all.begin() + std::ptrdiff_t(taken.size()), all.end());
    EXPECT_EQ(std::count(later.begin(), later.end(), "DATA_TRANSFER"), 1) << joined(all);
    EXPECT_EQ(std::count(later.begin(), later.end(), "WRITE_HEADER"), 0) << joined(all);

    /* every segment the device manager reported was confirmed to the job manager, once */
    size_t reported = count(trace("hvdevmgr"), "Send message DEVMGR_SEGMENT_DATA_MSG ");
    EXPECT_GE(reported, 1u);
    EXPECT_EQ(count(medmgr, "Process message type DEVMGR_SEGMENT_DATA_MSG"), reported);
    EXPECT_EQ(count(medmgr, "Send message MMGR_SEGMENT_INFO_MSG "), reported);
    EXPECT_EQ(count(trace("hvjobmgr"), "Got message type MMGR_SEGMENT_INFO_MSG "), reported);

    /* the bay was kept for the backup's session when its stream ended, and given back when
     * the session's job manager went */
    EXPECT_EQ(count(medmgr, "Bay batch lock now -3 "), 1u) << "the backup's bay, not the restore's";
    EXPECT_GE(count(medmgr, "Remove session lock as Job Manager channel has closed"), 1u);
}

/* session - in a child adopted by the machine, a requester that is its own plug-in: one
 * backup request of a session, its empty stream, then it lives on until the file "done"
 * appears in dir ("released" written once the stream is closed). */
int session(const std::string& dir) {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Session probe", PROC_TAG_END))
        return 90;
    MsgAddressO* medmgr = hvtest::LocalProcess(4);
    MsgAddressO* self = nullptr;
    MsgCreateAddress(&self, SysLocalMachineName(), MsgLocalAddress()->processId);
    MedMgrMediaRequestO* r = nullptr;
    ObjCreate(&r, MedMgrMediaRequestO, MEDMGR_MEDIA_REQUEST_MAGIC, MEDMGR_MEDIA_REQUEST_FORMAT,
              MemGetDefaultPoolId());
    UniqueCreateSessionId(&r->sessionId, 4712, 1, 1);
    r->requestType = 1;
    r->requiredSize = 1048576;
    r->requestNumber = 1;
    ObjIncRefCount(self);
    r->plugin = self; /* the device manager connects to the plug-in */
    ObjIncRefCount(self);
    r->sender = self;
    int status = MsgSendObject(medmgr, MMGR_MEDIA_REQUEST_MSG, r) == 1 ? 0 : 91;
    ObjRelease(&r);
    MsgMessageO* answer = status == 0 ? hvtest::AwaitMessage(MMGR_MEDIA_ALLOCATION_MSG, 180s) : nullptr;
    auto* a = answer != nullptr && ObjCheckType(answer->body, MEDMGR_MEDIA_ALLOCATION_MAGIC)
                  ? static_cast<MedMgrMediaAllocationO*>(answer->body)
                  : nullptr;
    if (status == 0 && (a == nullptr || a->success != 1 || a->device == nullptr))
        status = 92;
    if (status == 0 && !hvtest::EmptyStream(static_cast<MsgAddressO*>(a->device)))
        status = 93;
    ObjRelease(&answer);
    if (status == 0) {
        hvtest::WriteFile(dir + "/released", "");
        hvtest::WaitFor([&] { return fs::exists(dir + "/done"); }, 60s);
    }
    ObjRelease(&self);
    ObjRelease(&medmgr);
    ProcCleanup(status);
    return status;
}

TEST_F(MediaEndToEnd, TheBayIsKeptForTheSessionReleaseTimeoutThenNothingMore) {
    const std::string dir = server_->home().file("probe");
    fs::create_directories(dir);
    int pid = hvtest::StartChild([dir] { return session(dir); });
    ASSERT_TRUE(hvtest::WaitFor([&] { return fs::exists(dir + "/released"); }, 240s))
        << trace("hvmedmgr").substr(0, 2000);
    auto released = std::chrono::steady_clock::now();
    auto expired = [&] { return trace("hvmedmgr").find("Set batch lock to ") != std::string::npos; };
    ASSERT_TRUE(hvtest::WaitFor(expired, 30s)) << "the session lock never expired";
    auto held = std::chrono::steady_clock::now() - released;
    EXPECT_GE(held, 1000ms) << "the bay was given back long before the session release timeout";
    std::string medmgr = trace("hvmedmgr");
    EXPECT_EQ(count(medmgr, "Bay batch lock now -3 "), 1u);
    EXPECT_EQ(matches(medmgr, "Set batch lock to (-?[0-9]+)"), std::vector<std::string>{"0"});
    /* the requester ends: its bay is no longer the session's, so nothing is released again */
    size_t died = count(medmgr, "Process message type PMGR_PROCESS_DIED_MSG");
    hvtest::WriteFile(dir + "/done", "");
    EXPECT_EQ(hvtest::WaitExit(pid, 60s), 0) << trace("hvmedmgr").substr(0, 2000);
    ASSERT_TRUE(hvtest::WaitFor(
        [&] { return count(trace("hvmedmgr"), "Process message type PMGR_PROCESS_DIED_MSG") > died; }, 30s));
    /* for longer than the timeout, no second expiry and no release come */
    EXPECT_FALSE(hvtest::WaitFor(
        [&] {
            std::string now = trace("hvmedmgr");
            return count(now, "Set batch lock to ") != 1 ||
                   count(now, "Remove session lock as Job Manager channel has closed") != 0 ||
                   count(now, "Bay batch lock now -3 ") != 1;
        },
        3s));
}

} // namespace
