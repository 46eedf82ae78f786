// Push plug-ins through the real process manager: a master plug-in lays out its progress
// buffer in slots, two hook processes (the pushhook peer) ask it what hooks ask and take
// slots, and a walker in a third process, which is also the job's job manager, follows
// every slot with one attachment, sees a hook's slots freed when it disconnects, and aborts
// the job.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "core/msgsend.h"
#include "core/procbase.h"
#include "servicetask.h"
#include "hv/bytes.h"
#include "jobs/jobrecord.h"
#include "plgtest.h"
#include "plugin/plgloop.h"
#include "plugin/plgpush.h"

namespace {

// Path of the log that carries the conversation between the master, the walker, the hooks and the
// test. The walker notes its process id, which the master uses as its job manager; the master's id
// is noted in turn for the hooks to be started with; later lines release the layout, the
// disconnect and the finish.
std::string gNotes;
// Set by the abort handler while the master polls and cleared by the master's loop, which writes
// the note outside the handler.
bool gMasterAbort = false;

void note(const std::string& line) {
    hvtest::AppendLine(gNotes, line);
}

// Waits for at least count lines with the prefix: "ready" with 2 needs both hooks, and "master
// ready" does not count because it begins differently.
bool awaitNote(const std::string& prefix, size_t count = 1) {
    return hvtest::WaitFor([&] { return hvtest::LinesStartingWith(gNotes, prefix).size() >= count; },
                           std::chrono::seconds(60));
}

/* The index entries are the data plug-in's own business: its master acknowledges them. */
int32_t masterGotEntries(MsgMessageO* message, void*) {
    note(std::string("master entries ") +
         (ObjCheckType(message->body, OBJ_STRING_MAGIC) ? ObjGetString(message->body) : "?"));
    MsgSendReply(message, PUSH_GOT_INDEX_ENTRIES_MSG, nullptr);
    return eMsgWaitResultHandled;
}

int32_t masterSawAbort(MsgMessageO*, void*) {
    gMasterAbort = true;
    // This handler only watches: "not handled" leaves the message to the other handlers.
    return eMsgWaitResultNotHandled;
}

std::string layout(uint8_t* buffer) {
    std::string text = "slots";
    int32_t count = int32_t(hv::GetLe32(buffer + PLG_PUSH_COUNT_AT));
    int32_t size = int32_t(hv::GetLe32(buffer + PLG_PUSH_SLOT_SIZE_AT));
    // Slots follow one another at the size the header gives, so with 24 and 60 they stand at 24,
    // 84 and 144. Each is written as offset:owner.
    for (int32_t i = 0; i < count; i++) {
        int32_t at = PLG_PUSH_SLOTS_AT + i * size;
        text += " " + std::to_string(at) + ":" + std::to_string(hv::GetLe32(buffer + at + PLG_PUSH_OWNER_AT));
    }
    return text;
}

int master() {
    plgtest::Argv args;
    if (!PlgInitialize(args.argc(), args.argv(), 1))
        return 3;
    auto* buffer = static_cast<uint8_t*>(ProcGetProgressBuffer());
    // The size word is lowered to 200 further down, so the real block must hold at least that
    // much.
    if (buffer == nullptr || hv::GetLe32(buffer) < 200)
        return 4;
    hv::PutLe32(buffer, 60); /* one slot of 60 would need 76 bytes */
    int32_t small = PlgPushMonitorInitialize(10);
    // Read before the second attempt, so that the 0 expected here shows that a failed layout does
    // not mark the buffer ready.
    uint32_t smallFlag = hv::GetLe32(buffer + PLG_PUSH_READY_AT);
    hv::PutLe32(buffer, 200);
    // Three slots of 60 and the same 16 bytes beside them need 196, a fourth would need 256, so a
    // size of 200 gives a count of 3.
    int32_t laid = PlgPushMonitorInitialize(10);
    note("init " + std::to_string(small) + " " + std::to_string(smallFlag) + " " + std::to_string(laid) +
         " " + std::to_string(hv::GetLe32(buffer + PLG_PUSH_READY_AT)) + " " +
         std::to_string(hv::GetLe32(buffer + PLG_PUSH_COUNT_AT)) + " " +
         std::to_string(hv::GetLe32(buffer + PLG_PUSH_SLOT_SIZE_AT)));
    int id = -1;
    // The walker notes its id before it asks for this service, so the line is normally there at
    // once; a number that is not positive counts as not yet noted.
    if (!hvtest::WaitFor([&] { return (id = hvtest::NotedNumber(gNotes, "jobmgr ")) > 0; }))
        return 5;
    MsgAddressO* jobMgr = nullptr;
    MsgCreateAddress(&jobMgr, "testhost", id);
    MsgWaitAddHandler(JMGR_ABORT_JOB_MSG, masterSawAbort,
                      nullptr); /* older: sees what the push layer passes */
    MsgWaitAddHandler(PUSH_INDEX_ENTRIES_MSG, masterGotEntries, nullptr);
    UniqueT backup{}, session{};
    UniqueCreate(&backup);
    UniqueCreateSessionId(&session, 7, 1, 1);
    BrowseBackupInfoO* info = nullptr;
    ObjCreate(&info, BrowseBackupInfoO, BROWSE_BACKUP_INFO_MAGIC, BROWSE_BACKUP_INFO_FORMAT,
              MemGetDefaultPoolId());
    note("master init " + std::to_string(PlgPushMasterInitialize(jobMgr, &backup, &session, info)));
    // Both objects are released here although the hooks ask for them later, so the push layer has
    // to keep its own hold on them.
    ObjRelease(&info);
    ObjRelease(&jobMgr);
    note("master ready");
    bool laidOut = false;
    // The hooks' questions and the abort are served inside the short polls of this loop; between
    // polls it looks in the log for the walker's requests.
    while (hvtest::LinesStartingWith(gNotes, "finish").empty()) {
        TimeTimeoutO* step = nullptr;
        TimeCreateAndSetTimeout(&step, 0, 100);
        MsgWaitPollWithTimeout(step);
        ObjRelease(&step);
        // The request stays in the log for good, so the flag keeps the layout from being noted
        // again at every turn; the test expects one line.
        if (!laidOut && !hvtest::LinesStartingWith(gNotes, "layout please").empty()) {
            note(layout(buffer));
            laidOut = true;
        }
        if (gMasterAbort) {
            note("master abort seen");
            gMasterAbort = false;
        }
    }
    // Asked before the cleanup, while the hook that did not disconnect should still be known.
    note("hook address " + std::to_string(PlgPushHookAddress() != nullptr));
    PlgPushMasterCleanup();
    ProcCleanup(0);
    return 6;
}

// Writes one slot as bytes:complete during the call, since a single attachment serves all slots in
// turn and shows the next one afterwards.
void walked(PlgMonitorO* monitor, void* cookie) {
    auto* lines = static_cast<std::vector<std::string>*>(cookie);
    lines->push_back(std::to_string(PlgMonitorBytesTransferred(monitor)) + ":" +
                     std::to_string(PlgMonitorTransferComplete(monitor)));
}

std::string walk(PlgMonitorO* m) {
    std::vector<std::string> lines;
    PlgPushMonitorWalk(m, walked, &lines);
    std::string text;
    for (const std::string& l : lines)
        text += " " + l;
    return text;
}

int walker() {
    // Has to come before the service is started: the master cannot name its job manager, and so
    // never gets ready, without this id.
    note("jobmgr " + std::to_string(ProcGetId()));
    MsgAddressO* masterAddress = hvtest::StartService("testhost", "Push Master", 0, nullptr);
    if (masterAddress == nullptr)
        return 31;
    note("master process " + std::to_string(masterAddress->processId));
    if (!awaitNote("master ready") || !awaitNote("ready", 2))
        return 32;
    PlgMonitorO* m = PlgMonitorAttach(masterAddress);
    note("push monitor " + std::to_string(PlgPushIsPushMonitor(m)));
    ObjIntegerO* stranger = nullptr;
    // This process never connected as a hook. The expected answer is an integer object holding 0;
    // -1 would mean that no answer object came back at all.
    MsgWaitInterchangeInternal(reinterpret_cast<void**>(&stranger), masterAddress,
                               PUSH_GET_MONITOR_BUFFER_MSG, nullptr, PUSH_GET_MONITOR_BUFFER_RETURN_MSG,
                               OBJ_INTEGER_MAGIC);
    note("stranger " + std::to_string(stranger != nullptr ? ObjGetInteger(stranger) : -1));
    ObjRelease(&stranger);
    note("walk1" + walk(m));
    // Asked for while both hooks still hold their slots, because the test expects all three
    // owners.
    note("layout please");
    if (!awaitNote("slots "))
        return 33;
    note("disconnect");
    if (!awaitNote("hook disconnect "))
        return 34;
    // The same attachment is used again after the disconnect: the byte counts stay and only the
    // complete flags of the first two slots change.
    note("walk2" + walk(m));
    // Sent without waiting for a reply; its effect is seen in the notes of the remaining hook and
    // of the master.
    MsgSendObject(masterAddress, JMGR_ABORT_JOB_MSG, nullptr);
    if (!awaitNote("hook abort ") || !awaitNote("master abort seen"))
        return 35;
    PlgMonitorDetach(&m);
    note("finish");
    ObjRelease(&masterAddress);
    return 0;
}

// Only the master is a role of this binary, taken before main. The walker is a child of the test,
// and the hooks are a program of their own.
struct RoleHook {
    RoleHook() {
        hvtest::Role role = hvtest::PlayedRole();
        if (role.name.empty())
            return;
        gNotes = role.home + "/notes.log";
        _exit(master());
    }
};
RoleHook gRoleHook;

// Needs the "master process " line in the log already, because the id read from it is the hook's
// first argument. The strings are captured by value for the child, and 99 means that the program
// could not be executed.
int startHook(const std::string& slots, const std::string& mode) {
    std::string program = hvtest::BuiltProgram("hvpushhook");
    std::string id = std::to_string(hvtest::NotedNumber(gNotes, "master process "));
    std::string notes = gNotes;
    return hvtest::StartChild([=] {
        execl(program.c_str(), program.c_str(), id.c_str(), slots.c_str(), mode.c_str(), notes.c_str(),
              static_cast<char*>(nullptr));
        return 99;
    });
}

TEST(PlgPush, HooksTakeSlotsTheWalkerFollowsThemAndAnAbortReachesEveryone) {
    hvtest::MachineOptions options;
    options.programs = hvtest::ProgramStanza("Push Master", "bin/master.sh");
    auto machine = std::make_unique<hvtest::Machine>(options);
    hvtest::RoleScript(machine->home, "master", "master");
    gNotes = machine->home.file("notes.log");
    ASSERT_TRUE(machine->Start()) << machine->TraceText();
    int child = plgtest::Requester("Push walker", walker);
    /* The master may note its readiness before the walker has noted the master's id. */
    ASSERT_TRUE(awaitNote("master ready") && awaitNote("master process ")) << hvtest::ReadFile(gNotes);
    // The first hook has its two slots before the second is started, which fixes the order the
    // walks and the layout are compared with: slots 1 and 2 belong to the first hook, slot 3 to
    // the second.
    int first = startHook("2", "disconnect");
    ASSERT_TRUE(awaitNote("ready")) << hvtest::ReadFile(gNotes);
    int second = startHook("1", "abort");
    EXPECT_EQ(hvtest::WaitExit(child, std::chrono::seconds(120)), 0) << hvtest::ReadFile(gNotes);
    EXPECT_EQ(hvtest::WaitExit(first, std::chrono::seconds(60)), 0);
    EXPECT_EQ(hvtest::WaitExit(second, std::chrono::seconds(60)), 0);
    auto noted = [&](const std::string& prefix) { return hvtest::LinesStartingWith(gNotes, prefix); };
    /* The master notes its last line once it sees the walker's "finish", a poll later. */
    EXPECT_TRUE(awaitNote("hook address ")) << hvtest::ReadFile(gNotes);
    EXPECT_EQ(noted("init "), std::vector<std::string>{"init 0 0 1 1 3 60"});
    EXPECT_EQ(noted("master init "), std::vector<std::string>{"master init 1"});
    EXPECT_EQ(noted("hook connect "), std::vector<std::string>(2, "hook connect 1"));
    EXPECT_EQ(noted("hook jmgr "), std::vector<std::string>(2, "hook jmgr 1 MSG_ADDRESS"));
    EXPECT_EQ(noted("hook backup id "), std::vector<std::string>(2, "hook backup id 1 OBJ_UNIQUE"));
    EXPECT_EQ(noted("hook session id "), std::vector<std::string>(2, "hook session id 1 OBJ_UNIQUE"));
    EXPECT_EQ(noted("hook info "), std::vector<std::string>(2, "hook info 1 BROWSE_BACKUP_INFO"));
    EXPECT_EQ(noted("hook entries "), std::vector<std::string>(2, "hook entries 1"));
    EXPECT_EQ(noted("master entries "), std::vector<std::string>(2, "master entries index entries"));
    // Three lines, two from the first hook and one from the second; the notes above come once from
    // each hook.
    EXPECT_EQ(noted("hook slot "), std::vector<std::string>(3, "hook slot 1"));
    EXPECT_EQ(noted("push monitor "), std::vector<std::string>{"push monitor 1"});
    EXPECT_EQ(noted("stranger "), std::vector<std::string>{"stranger 0"}) << "not a hook: no slot";
    EXPECT_EQ(noted("walk1"), std::vector<std::string>{"walk1 1000:0 2000:0 1000:0"});
    EXPECT_EQ(noted("slots "), std::vector<std::string>{"slots 24:1 84:2 144:3"});
    EXPECT_EQ(noted("hook disconnect "), std::vector<std::string>{"hook disconnect 1"});
    EXPECT_EQ(noted("walk2"), std::vector<std::string>{"walk2 1000:1 2000:1 1000:0"})
        << "both slots of the hook that went are complete";
    EXPECT_EQ(noted("hook abort "), std::vector<std::string>{"hook abort 1"});
    EXPECT_EQ(noted("master abort seen"), std::vector<std::string>{"master abort seen"});
    EXPECT_EQ(noted("hook address "), std::vector<std::string>{"hook address 1"})
        << "the second hook remains";
}

} // namespace
