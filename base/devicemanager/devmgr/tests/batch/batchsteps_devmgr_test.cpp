// The media manager's batch engine against the real device manager: a probe adopted by the
// test machine runs the engine and its dispatcher and gives two hvdevmgr processes the null
// drive. A batch of drive steps (open, load, label, position, close) moves on the real
// replies; two batches waiting on a device manager that went silent (SIGSTOP) wait on and
// both abort, in list order, when it dies (SIGKILL of its pid).
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/timeout.h"
#include "database.h"
#include "devmgrclient.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "medbatch.h"
#include "medmgr.h"
#include "messages/msgdevmgr.h"
#include "messages/msgtypes.h"
#include "probenotes.h"

namespace {

using namespace std::chrono_literals;

using probenotes::addNote;
using probenotes::gHome;
using probenotes::note;
using probenotes::noted;

/* Step data: slot 0 the step's name, 1 the device manager, 2 the request type, 3 the body. */
int32_t sendDo(MedBatchO* batch, void* argument) {
    auto* data = static_cast<MedBatchDataO*>(argument);
    int32_t type = ObjGetInteger(data->Slot[2]);
    // WAIT holds the batch until a reply is handed to sendReturn; a request that could not be sent
    // takes the ABORT path instead.
    return MedBatchSendDeviceRequest(static_cast<MsgAddressO*>(data->Slot[1]), type, batch->Id,
                                     &batch->SessionId, data->Slot[3]) == 1
               ? MEDMGR_BATCH_WAIT
               : MEDMGR_BATCH_ABORT;
}

int32_t sendReturn(MedBatchO*, void* argument, MsgMessageO* reply) {
    auto* data = static_cast<MedBatchDataO*>(argument);
    // The reply is expected under the request's type plus one, so this step suits only requests
    // whose return message is numbered that way.
    int32_t status = MedBatchReturnValue(reply, ObjGetInteger(data->Slot[2]) + 1);
    note(std::string(ObjGetString(data->Slot[0])) + " status " + std::to_string(status));
    return status == 0 ? MEDMGR_BATCH_NEXT : MEDMGR_BATCH_ABORT;
}

// One request of a batch. The body is a maker rather than an object, so each batch gets an object
// of its own; nullptr sends the request without a body.
struct Step {
    const char* name;
    int32_t type;
    std::function<void*()> body;
};

/* A batch of the steps, each a request to the device manager, ending with a note. */
int32_t startBatch(const std::string& name, MsgAddressO* devmgr, const std::vector<Step>& steps) {
    MedBatchO* batch = MedMgrBatchNew(nullptr);
    for (const Step& s : steps) {
        MedBatchDataO* data = MedBatchDataNew();
        data->Slot[0] = ObjStringNew(s.name);
        // The step's data keeps the address in a slot, so each step takes its own reference and
        // the client's stays untouched when the data goes.
        ObjIncRefCount(devmgr);
        data->Slot[1] = devmgr;
        data->Slot[2] = ObjIntegerNew(s.type);
        data->Slot[3] = s.body ? s.body() : nullptr;
        MedBatchAddStep(batch, reinterpret_cast<void**>(&data), sendDo, sendReturn, "Sending");
    }
    // A batch that runs through stops at the first end and never reaches the label; an aborted one
    // resumes at ABORT. Either way just one of the two notes is written.
    addNote(batch, name + " done");
    MedBatchAddEnd(batch);
    MedBatchAddLabel(batch, "ABORT");
    addNote(batch, name + " abort");
    MedBatchAddEnd(batch);
    return MedBatchStart(&batch, 1);
}

// Null once the engine no longer lists the batch, whether it finished or aborted; only the notes
// tell which.
MedBatchO* live(int32_t id) {
    ListNodeO* node = nullptr;
    return MedBatchFind(&node, id) ? static_cast<MedBatchO*>(node->item) : nullptr;
}

bool waiting(int32_t id) {
    MedBatchO* batch = live(id);
    return batch != nullptr && batch->RunState == MEDMGR_BATCH_WAITING;
}

/* pump - dispatches what arrives until the condition holds or the time is up */
bool pump(const std::function<bool()>& condition, std::chrono::seconds deadline = 60s) {
    auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        // The short limit brings MsgReceive back even when nothing arrives, so the condition and
        // the deadline are looked at again.
        TimeTimeoutO* limit = nullptr;
        TimeCreateAndSetTimeout(&limit, 0, 200);
        MsgMessageO* message = nullptr;
        if (MsgReceive(&message, limit) == 1 && message != nullptr)
            MedMgrDispatchMessage(message);
        ObjRelease(&message);
        ObjRelease(&limit);
    }
    return true;
}

// Runs in the child process, in step with the test through files in gHome: it writes silent.id,
// waits for stopped, then writes waiting. The exit code names the stage that failed: 90 to 92
// set-up, 20 the chain, 21 the wait for stopped, 22 the aborts.
int probe() {
    hvtest::DevMgrClient drives[2];
    if (!drives[0].Join("Batch probe"))
        return 90;
    if (MedMgrRegisterKinds() != 1 || MedDatabaseInitialize() != 1)
        return 91;
    for (auto& d : drives)
        if (d.GiveDrive(hvtest::NullDrive(), 1) != 0)
            return 92;
    // Asked for while the process still runs: B1 and B2 will get no reply from it, so their abort
    // hangs on word of its death.
    ProcInformOnDeath(drives[1].Address());
    hvtest::WriteFile(gHome + "/silent.id", std::to_string(drives[1].Address()->processId) + "\n");

    int32_t chain =
        startBatch("chain", drives[0].Address(),
                   {{"open", DEVMGR_OPEN_DEVICE_MSG, nullptr},
                    {"load", DEVMGR_LOAD_MEDIA_MSG, [] { return ObjBooleanNew(1); }},
                    {"label", DEVMGR_WRITE_HEADER_MSG, [] { return hvtest::HeaderWith("HVLABEL"); }},
                    {"position", DEVMGR_POSITION_MEDIA_MSG, [] { return ObjIntegerNew(0); }},
                    {"close", DEVMGR_CLOSE_DEVICE_MSG, nullptr}});
    if (!pump([&] { return live(chain) == nullptr; }))
        return 20;

    // The requests may go out only after the process has been stopped; sent earlier, they could be
    // answered and the batches would move on.
    if (!hvtest::WaitFor([] { return noted("stopped"); }, 60s))
        return 21;
    int32_t b1 = startBatch("B1", drives[1].Address(), {{"open", DEVMGR_OPEN_DEVICE_MSG, nullptr}});
    int32_t b2 = startBatch("B2", drives[1].Address(), {{"open", DEVMGR_OPEN_DEVICE_MSG, nullptr}});
    // The condition never holds, so this dispatches for the full two seconds, giving any stray
    // reply time to move a batch before the check.
    pump([] { return false; }, 2s);
    note(waiting(b1) && waiting(b2) ? "both wait" : "moved");
    // Written after the note, so "both wait" is in the notes before the kill can add an abort.
    hvtest::WriteFile(gHome + "/waiting", "yes\n");
    if (!pump([&] { return live(b1) == nullptr && live(b2) == nullptr; }))
        return 22;
    return 0;
}

/* pidOf - the pid of the hvdevmgr that the process manager started with this id */
int pidOf(const std::string& id) {
    // The arguments in cmdline each end in a NUL. For "hvdevmgr", NUL, "7", NUL the first NUL is
    // at 8 and the rest from 9 must equal "7" plus NUL, so id 7 does not match a process started
    // with 17 or with further arguments.
    for (int pid : hvtest::DescendantPids(hvtest::BuiltProgram("hvdevmgr"))) {
        std::string cmdline = hvtest::ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
        size_t arg = cmdline.find('\0');
        if (arg != std::string::npos &&
            cmdline.compare(arg + 1, std::string::npos, id + std::string(1, '\0')) == 0)
            return pid;
    }
    return -1;
}

TEST(BatchStepsOnDevMgr, StepsMoveOnRealRepliesAndADeadDriveAbortsItsBatches) {
    hvtest::MachineOptions options;
    options.programs = hvtest::DevMgrProgramStanza();
    hvtest::Machine machine(options);
    mkdir(machine.home.file("db").c_str(), 0700);
    ASSERT_TRUE(machine.Start()) << machine.TraceText();
    // Set before StartChild, so that the probe's process has the path too.
    gHome = machine.home.path();

    int probePid = hvtest::StartChild(probe);
    ASSERT_TRUE(hvtest::WaitFor([] { return noted("silent.id"); }, 60s));
    std::string id = hvtest::ReadFile(gHome + "/silent.id");
    // Drops the newline the probe wrote after the id; with it pidOf would match nothing.
    id.pop_back();
    int silent = pidOf(id);
    ASSERT_GT(silent, 0) << "no hvdevmgr with id " << id;
    // A stopped process still exists but answers nothing, which keeps silence apart from death.
    kill(silent, SIGSTOP);
    hvtest::WriteFile(gHome + "/stopped", "yes\n");
    ASSERT_TRUE(hvtest::WaitFor([] { return noted("waiting"); }, 60s));
    // SIGKILL ends a stopped process too, so it need not be continued first and cannot answer the
    // waiting requests.
    kill(silent, SIGKILL);
    EXPECT_EQ(hvtest::WaitExit(probePid, 120s), 0);

    std::vector<std::string> notes = hvtest::LinesStartingWith(gHome + "/probe.notes", "");
    // Six notes belong to the chain: five statuses and "chain done". The min keeps the iterators
    // in range if the probe ended early: with 4 notes, chain gets all 4 and rest is empty.
    std::vector<std::string> chain(notes.begin(), notes.begin() + std::min<size_t>(notes.size(), 6));
    EXPECT_EQ(chain, (std::vector<std::string>{"open status 0", "load status 0", "label status 0",
                                               "position status 0", "close status 0", "chain done"}));
    std::vector<std::string> rest(notes.begin() + std::min<size_t>(notes.size(), 6), notes.end());
    EXPECT_EQ(rest, (std::vector<std::string>{"both wait", "B1 abort", "B2 abort"}));
}

} // namespace
