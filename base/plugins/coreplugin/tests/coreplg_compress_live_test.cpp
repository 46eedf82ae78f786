// hvcoreplg as the media manager's index compressor, started by the real process manager: a
// role of this program runs as the machine's "Media Manager" (process 4) and plays the media
// manager's side, giving "Core Plugin" the compression task and sending its requests; the
// files are judged by the backup-index library and by cmp. A task from any other process is
// refused without the readiness message.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "../../../library/plugin/tests/backindxtest.h"
#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/sys.h"
#include "hv/scoped.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/coreplg.h"
#include "messages/msgtypes.h"
#include "plugin/backindxpack.h"

namespace {

using namespace std::chrono_literals;

constexpr int32_t kCompressInterface = 39;

/* giveCompressTask - the compression task given to "Core Plugin" with the id; the compressor's
 * CORE_PLG_COMPRESSOR_STARTED_MSG within the deadline, or null */
MsgMessageO* giveCompressTask(int32_t taskId, std::chrono::milliseconds deadline) {
    ProcAddressO* service = nullptr;
    ProcCreateAddress(&service, SysLocalMachineName(), "Core Plugin", kCompressInterface);
    int32_t given = ProcGiveServiceATask(service, nullptr, nullptr, 0, nullptr, taskId);
    ObjRelease(&service);
    return given == 1 ? hvtest::AwaitMessage(CORE_PLG_COMPRESSOR_STARTED_MSG, deadline) : nullptr;
}

/* ask - a request of the type for the paths to the compressor; "RESULT" of its answer, or "none" */
std::string ask(MsgAddressO* compressor, int32_t type, int32_t answerType, int32_t number,
                const std::vector<std::string>& paths) {
    CoreCompressIndexesO* request = nullptr;
    ObjCreate(&request, CoreCompressIndexesO, CORE_COMPRESS_INDEXES_MAGIC, CORE_COMPRESS_INDEXES_FORMAT,
              MemGetDefaultPoolId());
    request->lNumber = number;
    request->oPaths = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    for (const std::string& p : paths) {
        ObjStringO* s = ObjStringNew(p.c_str());
        ListAddLastItem(request->oPaths, s);
        ObjRelease(&s);
    }
    MsgSendObject(compressor, type, request);
    ObjRelease(&request);
    hv::ScopedObject<MsgMessageO> answer(hvtest::AwaitMessage(answerType, 60s));
    auto* reply = answer.p != nullptr ? static_cast<CoreCompressedIndexesO*>(answer.p->body) : nullptr;
    if (!ObjCheckType(reply, CORE_COMPRESSED_INDEXES_MAGIC))
        return "none";
    return std::to_string(reply->lNumber) + " " + std::to_string(reply->lResult);
}

/* playMediaManager - the role: the task, then the requests the test wrote one a line into
 * <home>/requests ("compress|uncompress PATH..."), each answer noted as "answer NUMBER RESULT" */
int playMediaManager(const hvtest::Role& role) {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_ID_TEXT, role.id.c_str(), PROC_TAG_WAITS_FOR_TASK, 1,
                            PROC_TAG_TITLE, "Media Manager", PROC_TAG_END))
        return 10;
    const std::string notes = role.home + "/medmgr.notes";
    hv::ScopedObject<MsgMessageO> started(giveCompressTask(77, 60s));
    auto* body = started.p != nullptr ? static_cast<CoreCompressorStartedO*>(started.p->body) : nullptr;
    if (!ObjCheckType(body, CORE_COMPRESSOR_STARTED_MAGIC)) {
        hvtest::AppendLine(notes, "no start");
        return 11;
    }
    hvtest::AppendLine(notes,
                       "started " + std::to_string(body->started) + " " + std::to_string(body->taskId));
    hv::ScopedObject<MsgAddressO> compressor;
    MsgGetSource(compressor.out(), started.p);
    int32_t number = 1;
    for (const std::string& line : hvtest::LinesStartingWith(role.home + "/requests", "")) {
        std::vector<std::string> words;
        for (size_t at = 0, sp; at <= line.size(); at = sp + 1) {
            sp = line.find(' ', at);
            if (sp == std::string::npos)
                sp = line.size();
            if (sp > at)
                words.push_back(line.substr(at, sp - at));
        }
        bool compress = !words.empty() && words[0] == "compress";
        words.erase(words.begin());
        hvtest::AppendLine(
            notes,
            "answer " + ask(compressor.p,
                            compress ? CORE_PLG_COMPRESS_INDEXES_MSG : CORE_PLG_UNCOMPRESS_INDEXES_MSG,
                            compress ? CORE_PLG_COMPRESSED_INDEXES_MSG : CORE_PLG_UNCOMPRESSED_INDEXES_MSG,
                            number++, words));
        for (const std::string& w : words)
            hvtest::AppendLine(notes, "state " + std::to_string(number - 1) + " " + w + " " +
                                          std::to_string(BackupIndexIsCompressed(w.c_str(), 1)));
    }
    hvtest::AppendLine(notes, "done");
    /* stay, as the media manager does, until the machine ends */
    hvtest::AwaitMessage(PMGR_KILL_YOURSELF_MSG, 120s);
    ProcCleanup(0);
    return 0;
}

struct RoleHook {
    RoleHook() {
        hvtest::Role role = hvtest::PlayedRole();
        if (role.name == "medmgr")
            _exit(playMediaManager(role));
    }
} gRoleHook;

/* writeIndexes - in a child, real backup indexes at the paths, each with its own entries */
bool writeIndexes(const std::vector<std::string>& paths) {
    int pid = hvtest::StartChild([paths] {
        if (!ContextInitialize())
            return 20;
        for (size_t i = 0; i < paths.size(); i++) {
            std::vector<idxtest::Row> rows{{0, ""}, {1, "top", 1}};
            for (int f = 0; f < 300; f++)
                rows.push_back({2, "file-" + std::to_string(i) + "-" + std::to_string(f)});
            rows.push_back({0, ""});
            if (!idxtest::WriteIndex(paths[i], rows))
                return 21;
        }
        return 0;
    });
    return hvtest::WaitExit(pid, 60s) == 0;
}

bool compressed(const std::string& path) {
    return BackupIndexIsCompressed(path.c_str(), 1) == 1;
}

bool same(const std::string& a, const std::string& b) {
    return hvtest::RunProgram("/usr/bin/cmp", {"-s", a, b}).status == 0;
}

class Compressor : public ::testing::Test {
protected:
    void start(bool withMediaManager) {
        hvtest::MachineOptions options;
        options.programs = hvtest::ProgramStanza("Core Plugin", hvtest::BuiltProgram("hvcoreplg"));
        if (withMediaManager) {
            options.programs += hvtest::ProgramStanza("Media Manager", "bin/medmgr.sh");
            options.roles = {"medmgr"};
            options.procmgr = hvtest::StartOfDayStanza("Media Manager", 1, false);
        }
        machine_ = std::make_unique<hvtest::Machine>(options);
        home_ = machine_->home.path();
    }
    void TearDown() override {
        if (machine_ != nullptr)
            machine_->Shutdown();
    }
    std::string coreTrace() { return hvtest::TraceTextIn(home_, "hvcoreplg"); }
    std::vector<std::string> noted(const std::string& prefix) {
        return hvtest::LinesStartingWith(home_ + "/medmgr.notes", prefix);
    }

    std::unique_ptr<hvtest::Machine> machine_;
    std::string home_;
};

TEST_F(Compressor, CompressesUntilAFileFailsAndExpandsBackToTheOriginal) {
    start(true);
    std::string a = home_ + "/a.idx", b = home_ + "/b.idx", c = home_ + "/c.idx";
    ASSERT_TRUE(writeIndexes({a, c}));
    ASSERT_EQ(hvtest::RunProgram("/bin/cp", {a, a + ".orig"}).status, 0);
    ASSERT_EQ(hvtest::RunProgram("/bin/cp", {c, c + ".orig"}).status, 0);
    hvtest::WriteFile(home_ + "/requests",
                      "compress " + a + " " + b + " " + c + "\ncompress\nuncompress " + a + "\n");
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    ASSERT_TRUE(hvtest::WaitFor([&] { return !noted("done").empty() || !noted("no start").empty(); }, 90s))
        << coreTrace();
    EXPECT_EQ(noted("started"), std::vector<std::string>{"started 1 77"});
    /* the second is missing: the first stays compressed, the third is not touched */
    std::vector<std::string> answers = noted("answer");
    ASSERT_EQ(answers.size(), 3u) << coreTrace();
    EXPECT_EQ(answers[0], "answer 1 0");
    EXPECT_EQ(noted("state 1 "), (std::vector<std::string>{"state 1 " + a + " 1", "state 1 " + b + " 0",
                                                           "state 1 " + c + " 0"}));
    EXPECT_NE(coreTrace().find("Failed to compress index '" + b + "'"), std::string::npos);
    /* an empty list is done */
    EXPECT_EQ(answers[1], "answer 2 1");
    /* the compressed one comes back as it was */
    EXPECT_EQ(answers[2], "answer 3 1");
    EXPECT_FALSE(compressed(a));
    EXPECT_TRUE(same(a, a + ".orig"));
    EXPECT_TRUE(same(c, c + ".orig"));
    EXPECT_FALSE(compressed(c));
}

TEST_F(Compressor, ATaskFromAnyProcessButTheLocalMediaManagerIsRefused) {
    start(false);
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    std::string result = home_ + "/refused.notes";
    int pid = hvtest::StartChild([result] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "not the media manager", PROC_TAG_END))
            return 30;
        hv::ScopedObject<MsgMessageO> started(giveCompressTask(5, 0ms));
        /* the refusal is traced before the process ends; nothing may come after it either */
        std::string home = getenv("HVHOME");
        bool refused = hvtest::WaitFor(
            [&] {
                return hvtest::TraceTextIn(home, "hvcoreplg").find("Bad startup sequence") !=
                       std::string::npos;
            },
            30s);
        hv::ScopedObject<MsgMessageO> late(hvtest::AwaitMessage(CORE_PLG_COMPRESSOR_STARTED_MSG, 1s));
        hvtest::AppendLine(result, std::string(refused ? "refused" : "not refused") +
                                       (late.p != nullptr ? " started" : " silent"));
        ProcCleanup(0);
        return 0;
    });
    EXPECT_EQ(hvtest::WaitExit(pid, 60s), 0);
    EXPECT_EQ(hvtest::ReadFile(result), "refused silent\n") << coreTrace();
}

} // namespace
