// Progress memory through the real process manager: a plug-in writes its buffer, a monitor
// in another process attaches by address, samples it and computes rates. A wait in
// progress freezes the active time, so the samples do not depend on the clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "core/procbase.h"
#include "core/timeout.h"
#include "servicetask.h"
#include "hv/bytes.h"
#include "plgtest.h"
#include "plugin/plgloop.h"
#include "plugin/plgprogress.h"

namespace {

// Path of the log through which the writer, the monitor and the test meet. The two processes take
// turns by it: each notes what it has done or wants done and waits for the other's line, and the
// test compares the lines at the end.
std::string gNotes;

void note(const std::string& line) {
    hvtest::AppendLine(gNotes, line);
}

// Matches by prefix, and lines stay in the log, so a note written before the wait began still
// counts. After 60 seconds it gives false, which the callers turn into a different exit code for
// each step.
bool awaitNote(const std::string& line) {
    return hvtest::WaitFor([&] { return !hvtest::LinesStartingWith(gNotes, line).empty(); },
                           std::chrono::seconds(60));
}

/* The plug-in: 4,000,000 bytes after 1,000 ms of activity, now waiting. */
int writer() {
    plgtest::Argv args;
    if (!PlgInitialize(args.argc(), args.argv(), 1))
        return 3;
    auto* buffer = static_cast<uint8_t*>(ProcGetProgressBuffer());
    if (buffer == nullptr)
        return 4;
    // The start lies 5000 ms back, but the wait begins 1000 ms after it with no earlier waiting,
    // so the active time is 1000 ms however late a sample is taken: 4,000,000 bytes in one second
    // average 4,000,000 a second.
    int64_t start = TimeNowAsInt64() - 5000;
    hv::PutLe64(buffer + PLG_PROGRESS_START_AT, uint64_t(start));
    hv::PutLe64(buffer + PLG_PROGRESS_WAITED_AT, 0);
    hv::PutLe64(buffer + PLG_PROGRESS_WAIT_START_AT, uint64_t(start + 1000));
    hv::PutLe64(buffer + PLG_PROGRESS_BYTES_AT, 4000000);
    hv::PutLe32(buffer + PLG_PROGRESS_MARKER_AT, BACKUP_STREAM_PROGRESS_MAGIC);
    PlgMonitorO* own = PlgMonitorAttach(nullptr);
    // The progress information is expected 8 bytes into the block and the user area 40 bytes
    // later, at 48; the area's size is the block's first word less those 40 bytes.
    bool sized = PlgMonitorUserAreaSize(own) == int32_t(hv::GetLe32(buffer)) - 40;
    note("own " + std::string(sized ? "sized" : "missized") + " " +
         std::to_string(PlgMonitorUserAreaAddress(own) == buffer + 48) + " " +
         std::to_string(PlgMonitorProgressInfoAddress(own) == buffer + 8) + " " +
         std::to_string(PlgMonitorBytesTransferred(own)));
    PlgMonitorDetach(&own);
    note("own detached " + std::to_string(own == nullptr));
    note("writer ready");
    if (!awaitNote("complete please"))
        return 5;
    // The count goes up before the flag is set, so a third sample that still shows 4,000,000
    // proves that the flag froze the values and not that nothing changed.
    hv::PutLe64(buffer + PLG_PROGRESS_BYTES_AT, 9000000);
    hv::PutLe32(buffer + PLG_PROGRESS_COMPLETE_AT, 1);
    note("completed");
    if (!awaitNote("corrupt please"))
        return 6;
    hv::PutLe32(buffer + PLG_PROGRESS_SIZE_AT, 0x7ffffff0u); /* a size beyond the block */
    note("corrupted");
    if (!awaitNote("finish"))
        return 7;
    ProcCleanup(0);
    return 8;
}

// Joins the statistics in array order with single spaces. The test's tail counts fields from the
// right, so a new statistic shifts what it cuts.
std::string sample(PlgMonitorO* monitor) {
    int64_t* s = PlgMonitorProgressUpdate(monitor);
    if (s == nullptr)
        return "none";
    std::string text;
    for (int i = 0; i < PLG_STAT_COUNT; i++)
        text += (i ? " " : "") + std::to_string(s[i]);
    return text;
}

int monitor(const std::string& machine) {
    MsgAddressO* plugin = hvtest::StartService(machine.c_str(), "Progress Plugin", 0, nullptr);
    if (plugin == nullptr)
        return 31;
    if (!awaitNote("writer ready"))
        return 32;
    PlgMonitorO* nothing = PlgMonitorAttach(MsgLocalAddress()); /* a process without a buffer */
    note("no buffer " + std::to_string(nothing == nullptr));
    PlgMonitorO* m = PlgMonitorAttach(plugin);
    note("attached " + std::to_string(m != nullptr) + " " + std::to_string(PlgMonitorStartTime(m) != 0));
    note("first " + sample(m));
    note("second " + sample(m));
    note("complete please");
    if (!awaitNote("completed"))
        return 33;
    note("third " + sample(m) + " " + std::to_string(PlgMonitorTransferComplete(m)));
    PlgMonitorDetach(&m);
    note("detached " + std::to_string(m == nullptr) + " " + std::to_string(PlgMonitorBytesTransferred(m)));
    // The good attachment is gone before the size is damaged, so the bad size is met by a new
    // attach alone.
    note("corrupt please");
    if (!awaitNote("corrupted"))
        return 34;
    PlgMonitorO* bad = PlgMonitorAttach(plugin);
    note("oversized " + std::to_string(bad == nullptr));
    PlgMonitorDetach(&bad);
    note("finish");
    ObjRelease(&plugin);
    return 0;
}

// Constructed before main, so a process started in a role becomes the writer and leaves by _exit
// without running a test. It assigns gNotes, so its object must stay defined below that string.
struct RoleHook {
    RoleHook() {
        hvtest::Role role = hvtest::PlayedRole();
        if (role.name.empty())
            return;
        gNotes = role.home + "/notes.log";
        _exit(writer());
    }
};
RoleHook gRoleHook;

TEST(PlgProgress, AMonitorInAnotherProcessReadsRatesAndFreezesOnCompletion) {
    hvtest::MachineOptions options;
    options.programs = hvtest::ProgramStanza("Progress Plugin", "bin/writer.sh");
    auto machine = std::make_unique<hvtest::Machine>(options);
    hvtest::RoleScript(machine->home, "writer", "writer");
    // Must be the same file as role.home plus /notes.log, the path the writer builds for itself.
    gNotes = machine->home.file("notes.log");
    ASSERT_TRUE(machine->Start()) << machine->TraceText();
    std::string name = options.name;
    int child = plgtest::Requester("Progress monitor", [name] { return monitor(name); });
    EXPECT_EQ(hvtest::WaitExit(child, std::chrono::seconds(120)), 0) << plgtest::HomeTraces(machine->home);
    auto noted = [&](const std::string& prefix) { return hvtest::LinesStartingWith(gNotes, prefix); };
    EXPECT_EQ(noted("own "), (std::vector<std::string>{"own sized 1 1 4000000", "own detached 1"}));
    EXPECT_EQ(noted("no buffer "), std::vector<std::string>{"no buffer 1"});
    EXPECT_EQ(noted("attached "), std::vector<std::string>{"attached 1 1"});
    ASSERT_EQ(noted("first ").size(), 1u);
    // elapsed (clock-dependent) waited active bytes average current peak
    auto tail = [](const std::string& line, int fields) {
        // Steps left over one space per field: 5 drops the label, the elapsed time and the waited
        // time, and 6 does the same for the third line, which has the complete flag added.
        size_t at = line.size();
        for (int i = 0; i < fields; i++)
            at = line.rfind(' ', at - 1);
        return line.substr(at + 1);
    };
    EXPECT_EQ(tail(noted("first ")[0], 5), "1000 4000000 4000000 1000000 4000000") << noted("first ")[0];
    EXPECT_EQ(tail(noted("second ")[0], 5), "1000 4000000 4000000 0 4000000")
        << "no active time since the first sample: " << noted("second ")[0];
    EXPECT_EQ(tail(noted("third ")[0], 6), "1000 4000000 4000000 0 4000000 1")
        << "the complete flag freezes the values: " << noted("third ")[0];
    EXPECT_EQ(noted("detached "), std::vector<std::string>{"detached 1 0"});
    EXPECT_EQ(noted("oversized "), std::vector<std::string>{"oversized 1"})
        << "a size field beyond the block fails the attach";
}

} // namespace
