// The "Core Plugin" stand-in as the media manager meets it, started by the real process
// manager for a task: it says it is ready with the task's id, compresses an index file
// (judged by the backup-index library), answers an uncompress with the cued result, ends
// unanswered when told to die, and ends when told to kill itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/sys.h"
#include "devmgrclient.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "plugin/backindxpack.h"
#include "standin_coreplugin.h"

namespace {

using namespace std::chrono_literals;

struct RoleHook {
    RoleHook() {
        hvtest::Role role = hvtest::PlayedRole();
        if (role.name == "coreplugin")
            _exit(hvtest::RunStandinCorePlugin(role.id));
    }
};
RoleHook gRoleHook;

// Set as soon as the machine exists, because note, the knob calls and the record are all given
// this path.
std::string gHome;

// Findings go to a file in the home rather than to gtest expectations inside the client callback;
// the test compares the lines once the client has ended.
void note(const std::string& line) {
    hvtest::AppendLine(gHome + "/notes", line);
}

// The members follow the format string one for one. Moving or retyping one alone would put the
// struct out of step with the kind it is created as.
struct CompressIndexesO { /* CORE_COMPRESS_INDEXES "i;o;o;" */
    int32_t number;
    ListO* paths;
    void* spare;
};
// The number repeats the request's, so request 3 with result 1 is noted as "answer 3 1".
struct CompressedIndexesO { /* CORE_COMPRESSED_INDEXES "i;i;o;" */
    int32_t number;
    int32_t result;
    void* spare;
};
// The batchId carries the task id given at the start: task 17 is noted as "started 1 17".
struct CompressorStartedO { /* CORE_COMPRESSOR_STARTED "b;i;o;" */
    int32_t ready;
    int32_t batchId;
    MsgAddressO* address;
};

/* start - gives "Core Plugin" a task with the id; notes what its 2166 said */
bool start(hvtest::DevMgrClient& c, int32_t taskId) {
    ProcAddressO* service = nullptr;
    ProcCreateAddress(&service, SysLocalMachineName(), "Core Plugin", 39);
    ProcGiveServiceATask(service, nullptr, nullptr, 0, nullptr, taskId);
    ObjRelease(&service);
    MsgMessageO* m = c.Await(CORE_PLG_COMPRESSOR_STARTED_MSG, 60s);
    // The message type alone does not prove the body's kind, so it is checked before the cast. No
    // message and a wrong body both leave s null.
    auto* s = m != nullptr && ObjCheckType(m->body, CORE_COMPRESSOR_STARTED_MAGIC)
                  ? static_cast<CompressorStartedO*>(m->body)
                  : nullptr;
    note(s != nullptr ? "started " + std::to_string(s->ready) + " " + std::to_string(s->batchId)
                      : "not started");
    // This must come before the release below, since the address belongs to the message. ask names
    // no receiver, so its requests rely on the target set here.
    if (s != nullptr && s->address != nullptr)
        c.Target(MsgGetMachineName(s->address), MsgGetProcessId(s->address));
    ObjRelease(&m);
    // Only the null test is made here, because the body s pointed to went with the message.
    return s != nullptr;
}

/* ask - a request of the type for the path; notes the answer's number and result */
void ask(hvtest::DevMgrClient& c, int32_t type, int32_t number, const std::string& path,
         std::chrono::seconds wait = 10s) {
    CompressIndexesO* body = nullptr;
    ObjCreate(&body, CompressIndexesO, CORE_COMPRESS_INDEXES_MAGIC, CORE_COMPRESS_INDEXES_FORMAT,
              MemGetDefaultPoolId());
    body->number = number;
    body->paths = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    ObjStringO* s = ObjStringNew(path.c_str());
    ListPushLastItemInternal(body->paths, reinterpret_cast<void**>(&s));
    c.Send(type, body);
    // The answer's type is taken to be the request's plus one, which a further request type must
    // also satisfy or it ends as "no answer".
    MsgMessageO* m = c.Await(type + 1, wait);
    auto* r = m != nullptr && ObjCheckType(m->body, CORE_COMPRESSED_INDEXES_MAGIC)
                  ? static_cast<CompressedIndexesO*>(m->body)
                  : nullptr;
    note(r != nullptr ? "answer " + std::to_string(r->number) + " " + std::to_string(r->result)
                      : "no answer");
    ObjRelease(&m);
}

TEST(CorePluginStandin, ItCompressesAnswersAsCuedAndEndsAsTold) {
    hvtest::MachineOptions options;
    options.programs = hvtest::ProgramStanza("Core Plugin", "bin/coreplugin.sh");
    options.roles = {"coreplugin"};
    hvtest::Machine machine(options);
    ASSERT_TRUE(machine.IpcReady());
    gHome = machine.home.path();
    ASSERT_TRUE(machine.Start()) << machine.TraceText();
    const std::string index = gHome + "/index.bin";
    std::string content;
    // The lines repeat with small changes, for example "dir3/file-10" for i = 10, since 10 % 7 is
    // 3.
    for (int i = 0; i < 2000; ++i)
        content += "dir" + std::to_string(i % 7) + "/file-" + std::to_string(i) + "\n";
    hvtest::WriteFile(index, content);

    int status = hvtest::RunDevMgrClient(
        [&](hvtest::DevMgrClient& c) {
            // The kinds are registered first because start checks an object of them and ask
            // creates one.
            hvtest::RegisterCorePluginKinds();
            // A failed start leaves the later notes unwritten, so the comparison of the lines
            // fails at the step that was reached.
            if (!start(c, 17))
                return;
            ask(c, CORE_PLG_COMPRESS_INDEXES_MSG, 3, index);
            note(std::string("compressed ") +
                 (BackupIndexIsCompressed(index.c_str(), 1) == 1 ? "yes" : "no"));
            // The cued 2 comes back in "answer 4 2". The file is still compressed afterwards, as
            // the cue sets the answer and nothing is unpacked.
            hvtest::SetStandinCorePluginKnobs(gHome, "uncompress-result 2\n");
            ask(c, CORE_PLG_UNCOMPRESS_INDEXES_MSG, 4, index);
            note(std::string("compressed ") +
                 (BackupIndexIsCompressed(index.c_str(), 1) == 1 ? "yes" : "no"));
            hvtest::SetStandinCorePluginKnobs(gHome, "die-on-request\n");
            // Silence is the expected outcome, so the wait is spent in full; 2 s replaces the
            // default 10 s.
            ask(c, CORE_PLG_COMPRESS_INDEXES_MSG, 5, index, 2s); /* its end is the answer */
            hvtest::SetStandinCorePluginKnobs(gHome, "");
            // Another task id tells the second process apart from the first in both the notes and
            // the record.
            if (!start(c, 18))
                return;
            c.Send(PMGR_KILL_YOURSELF_MSG, nullptr);
        },
        120s);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(hvtest::LinesStartingWith(gHome + "/notes", ""),
              (std::vector<std::string>{"started 1 17", "answer 3 1", "compressed yes", "answer 4 2",
                                        "compressed yes", "no answer", "started 1 18"}));
    // Nothing answers the kill message, so the record may still lack its last line when the client
    // ends. Polling for "killed" keeps the full comparison below from running too early.
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            std::vector<std::string> r = hvtest::StandinCorePluginRecord(gHome);
            return !r.empty() && r.back() == "killed";
        },
        20s));
    std::vector<std::string> record = hvtest::StandinCorePluginRecord(gHome);
    // The third field of a work line is the result that was answered. Request 5 has no work line:
    // "died" stands in its place.
    EXPECT_EQ(record, (std::vector<std::string>{"task 39 17", "compress 3 1 " + index,
                                                "uncompress 4 2 " + index, "died", "task 39 18", "killed"}));
}

} // namespace
