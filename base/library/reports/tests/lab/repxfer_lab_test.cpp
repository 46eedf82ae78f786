// An output directory copied between two machines of the network lab: a producer on testhost
// (machine 0) writes an output with a header image and a subdirectory, then copies it to the
// reports plug-in's agent on beta (hvplgreport) (machine 1). diff -r judges the copy; the agent's
// traces show it ended; a copy to the local machine does nothing, and a path that would leave
// the agent's output area is refused.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/msgwait.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "messages/msgtypes.h"
#include "core/procbase.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "netmachines.h"
#include "reports/repoutput.h"
#include "reports/reputil.h"

namespace {

std::string gHome;

/* Asks a fresh agent on beta to make the directory of the components; its answer, or -1. */
int askToMakeDir(const std::vector<std::string>& names) {
    MsgAddressO* agent = nullptr;
    if (RepStartPluginOnMachine(&agent, "beta", 17, nullptr) != 1)
        return -1;
    ReppMakeDirRequestO* request = nullptr;
    ObjCreate(&request, ReppMakeDirRequestO, REPP_MAKE_DIR_REQUEST_MAGIC, REPP_MAKE_DIR_REQUEST_FORMAT,
              MemGetDefaultPoolId());
    request->path = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    for (const std::string& name : names) {
        ObjStringO* component = ObjStringNew(name.c_str());
        ListPushLastItem(request->path, &component);
    }
    ReppAgentReplyO* reply = nullptr;
    int answer = MsgWaitInterchangeTimeoutInternal(
                     reinterpret_cast<void**>(&reply), agent, REPP_MAKE_DIR_REQUEST_MSG, request,
                     REPP_MAKE_DIR_REPLY_MSG, REPP_MAKE_DIR_REPLY_MAGIC, 30) == 1
                     ? reply->success
                     : -1;
    RepHaltAgent(agent);
    ObjRelease(&reply);
    ObjRelease(&request);
    ObjRelease(&agent);
    return answer;
}

/* Makes the output directory "lab" with its files and copies it twice: to beta, then to the
 * local machine. The results go to result.txt. */
int copier() {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Output copier", PROC_TAG_TRACE_FILE,
                            "copier.log", PROC_TAG_END))
        return 20;
    char *directory = nullptr, *file = nullptr;
    if (RepInitOutputDir(&directory, &file, 1, "lab", 0) != 1)
        return 21;
    const std::string dir = directory;
    std::string big;
    for (int i = 0; i < 5000; i++)
        big += "<tr><td>row " + std::to_string(i) + "</td></tr>\n"; /* several file-transfer blocks */
    hvtest::WriteFile(dir + "/output.html", big);
    hvtest::WriteFile(dir + "/logo.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    hvtest::WriteFile(dir + "/empty.gif", "");
    std::filesystem::create_directories(dir + "/parts/deeper");
    hvtest::WriteFile(dir + "/parts/deeper/note.txt", "below two directories\n");
    hvtest::WriteFile(dir + "/parts/block.bin", std::string(32768, 'b'));
    if (nettest::WaitMachineId("beta", std::chrono::seconds(60)) == 0)
        return 22;
    std::string notes = "remote " + std::to_string(RepXferOutputToMachine(directory, "beta", nullptr));
    notes += "\nlocal " + std::to_string(RepXferOutputToMachine(directory, "TESTHOST", nullptr));
    notes += "\nescape " + std::to_string(askToMakeDir({"..", "escaped"}));
    hvtest::WriteFile(gHome + "/result.txt", notes + "\n");
    MemFree(&directory);
    MemFree(&file);
    ProcCleanup(0);
    return 99;
}

TEST(RepXferLab, AnOutputDirectoryArrivesWholeOnTheOtherMachineAndTheAgentEnds) {
    nettest::NetLab lab(2);
    ASSERT_TRUE(lab.Ok()) << lab.Error();
    nettest::NetMachineOptions near("testhost"), far("beta");
    far.programs = hvtest::ProgramStanza("Reports Producer", hvtest::BuiltProgram("hvplgreport"));
    nettest::NetMachine source(lab, 0, near), target(lab, 1, far);
    ASSERT_TRUE(source.Ok() && target.Ok());
    for (nettest::NetMachine* m : {&source, &target})
        hvtest::WriteFile(m->File("config/security.cfg"), "[Security]\nDisabled=true\n");
    ASSERT_TRUE(source.Start());
    ASSERT_TRUE(target.Start());
    const std::string home = source.Home();
    int pid = source.Spawn([home] {
        gHome = home;
        return copier();
    });
    EXPECT_EQ(hvtest::WaitExit(pid, std::chrono::seconds(200)), 0); /* ProcCleanup ends it with 0 */
    EXPECT_EQ(hvtest::ReadFile(home + "/result.txt"), "remote 1\nlocal 0\nescape 0\n")
        << hvtest::TraceTextIn(home, "copier");
    hvtest::RunResult diff = hvtest::RunProgram(
        "/usr/bin/diff", {"-r", source.File("reports/output/lab"), target.File("reports/output/lab")}, {});
    EXPECT_EQ(diff.status, 0) << diff.out << diff.err;
    /* both agents ended: the one of the copy and the one that refused to leave the output area */
    auto traced = [&](const std::string& text) {
        const std::string all = hvtest::TraceTextIn(target.Home(), "rptplg");
        size_t count = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            count++;
        return count;
    };
    EXPECT_TRUE(hvtest::WaitFor([&] { return traced("Received 'SHOOT_AGENT' message. Going to exit.") == 2; },
                                std::chrono::seconds(60)));
    EXPECT_EQ(traced("Created directory '") + traced("Made directory OK"), 3u); /* lab, parts, deeper */
    EXPECT_EQ(traced("File transfer suceeded"), 5u);
    EXPECT_EQ(traced("Refuse to create directory with relative path"), 1u);
    EXPECT_EQ(traced("Refuse to get file"), 0u);
    EXPECT_FALSE(std::filesystem::exists(target.File("reports/escaped")));
    EXPECT_NE(hvtest::TraceTextIn(home, "copier").find("Transferred whole output directory structure OK"),
              std::string::npos);
}

} // namespace
