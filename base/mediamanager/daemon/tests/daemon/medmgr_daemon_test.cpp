// The real hvmedmgr: refused by hand with the wrong argument count; in a server's start of
// day after the real auditor it reports ready, sleeps when idle without mediamgr.cfg, answers
// the NDMP server requests and pings, and answers a GUI refresh carrying the current tree cookie with an
// empty tree while a newer mediamgr.cfg moves the cookie on, so the old one is performed.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../../../tests/daemonlab.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/timeout.h"
#include "core/tree.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "medmgr.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"

namespace {

using namespace std::chrono_literals;

TEST(MedMgrProgram, RefusesToStartByHand) {
    for (std::vector<std::string> args :
         {std::vector<std::string>{}, std::vector<std::string>{"4", "extra"}}) {
        hvtest::RunResult r = hvtest::RunProgram(hvtest::BuiltProgram("hvmedmgr"), args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "hvmedmgr: should only be started by Halvoren\n");
    }
}

/* CPU seconds (user and system) the process has used, from /proc/<pid>/stat. */
double cpuSeconds(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int n = 3; fields >> field; ++n) {
        if (n == 14)
            utime = std::stol(field);
        if (n == 15) {
            stime = std::stol(field);
            break;
        }
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

/* The last tree refresh cookie the daemon traced, or -1. */
long lastCookie(const std::string& home) {
    std::string text = hvtest::TraceTextIn(home, "hvmedmgr");
    static const std::regex line("Tree Refresh Cookie (-?[0-9]+),");
    long cookie = -1;
    for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it)
        cookie = std::stol((*it)[1]);
    return cookie;
}

/* The next message of the type from the media manager within the time, or null. */
MsgMessageO* awaitReply(int32_t type, int seconds) {
    return hvtest::AwaitMessage(type, std::chrono::seconds(seconds));
}

/* A GUI refresh: action 1 with the cookie the GUI last saw. */
bool sendRefresh(MsgAddressO* to, int32_t cookie) {
    MedMgrDoActionO* action = nullptr;
    if (!ObjCreate(&action, MedMgrDoActionO, PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT,
                   MemGetDefaultPoolId()))
        return false;
    action->action = 1;
    action->cookie = ObjIntegerNew(cookie);
    bool sent = MsgSendObject(to, PLUGIN_DO_ACTION_MSG, action) == 1;
    ObjRelease(&action);
    return sent;
}

/* runClient - the work in a child adopted by the machine; its exit status */
int runClient(const std::function<int()>& work) {
    int pid = hvtest::StartChild([work] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Media manager probe", PROC_TAG_END))
            return 90;
        int result = work();
        ProcCleanup(result);
        return result;
    });
    return hvtest::WaitExit(pid, std::chrono::seconds(180));
}

TEST(MedMgrDaemon, StartsSleepsAndAnswers) {
    hvtest::MachineOptions options;
    options.programs = daemonlab::Programs();
    options.procmgr = daemonlab::StartOfDay();
    hvtest::Machine machine(options);
    mkdir(machine.home.file("db").c_str(), 0700);
    ASSERT_TRUE(machine.Start()) << machine.TraceText();
    std::string home = machine.home.path();
    ASSERT_TRUE(hvtest::WaitFor([&] { return machine.Traced("Got start of day reply msg from 4"); }, 60s))
        << "the media manager reports ready";
    EXPECT_FALSE(machine.Traced("Process had an error starting up"));
    ASSERT_TRUE(hvtest::WaitFor([&] { return lastCookie(home) >= 0; }, 30s));
    EXPECT_NE(hvtest::TraceTextIn(home, "hvmedmgr").find("does not exist"), std::string::npos);

    /* Idle without mediamgr.cfg the loop sleeps: well under 0.1 s of CPU in 10 s. */
    std::vector<int> pids = hvtest::DescendantPids(hvtest::BuiltProgram("hvmedmgr"));
    ASSERT_EQ(pids.size(), 1u);
    double before = cpuSeconds(pids[0]);
    EXPECT_FALSE(hvtest::WaitFor([&] { return cpuSeconds(pids[0]) - before >= 0.1; }, 10s))
        << "the media manager keeps working while idle";

    std::string config = machine.home.file("config/mediamgr.cfg");
    int status = runClient([&] {
        MsgAddressO* medmgr = hvtest::LocalProcess(4);
        /* the NDMP server list is not kept: adding a server is always refused (asked until
         * the media manager is reachable from here) */
        MsgMessageO* added = nullptr;
        for (int tries = 0; added == nullptr && tries < 30; ++tries) {
            ObjStringO* server = ObjStringNew("ndmpserver");
            MsgSendObject(medmgr, MMGR_NDMP_ADD_SERVER_REQUEST_MSG, server);
            ObjRelease(&server);
            added = awaitReply(MMGR_NDMP_ADD_SERVER_REPLY_MSG, 2);
        }
        if (added == nullptr || !ObjCheckType(added->body, OBJ_BOOLEAN_MAGIC) ||
            static_cast<ObjBooleanO*>(added->body)->value != 0)
            return 11;
        ObjRelease(&added);

        /* a ping gets its pong, as from every daemon of the machine */
        for (int i = 0; i < 3; ++i)
            if (!hvtest::PingOnce(medmgr, 10s))
                return 17;

        /* the current cookie gets an empty tree and the cookie back */
        long cookie = lastCookie(home);
        sendRefresh(medmgr, int32_t(cookie));
        MsgMessageO* unchanged = awaitReply(PLUGIN_UPDATE_TREE_MSG, 30);
        if (unchanged == nullptr || !ObjCheckType(unchanged->body, PLUGIN_UPDATE_TREE_MAGIC))
            return 12;
        auto* update = static_cast<PluginUpdateTreeO*>(unchanged->body);
        if (update->action != 0 || update->tree == nullptr || update->tree->first != nullptr ||
            !ObjCheckType(update->node, OBJ_INTEGER_MAGIC) ||
            static_cast<ObjIntegerO*>(update->node)->value != cookie)
            return 13;
        ObjRelease(&unchanged);

        /* a newer mediamgr.cfg moves the cookie on in the next pass */
        hvtest::WriteFile(config, "[Defaults]\nLabel Format=MTF\n");
        ObjStringO* wake = ObjStringNew("x");
        MsgSendObject(medmgr, MMGR_NDMP_ADD_SERVER_REQUEST_MSG, wake);
        ObjRelease(&wake);
        MsgMessageO* woke = awaitReply(MMGR_NDMP_ADD_SERVER_REPLY_MSG, 30);
        ObjRelease(&woke);
        if (!hvtest::WaitFor([&] { return lastCookie(home) > cookie; }, 30s))
            return 14;
        long newer = lastCookie(home);
        /* the old cookie's refresh is performed: this client's message carries no logon, so it
         * is answered as a user without "MANAGE_DEVICES" is, with the current cookie */
        sendRefresh(medmgr, int32_t(cookie));
        MsgMessageO* performed = awaitReply(PLUGIN_UPDATE_TREE_MSG, 30);
        auto* rebuilt = performed != nullptr ? static_cast<PluginUpdateTreeO*>(performed->body) : nullptr;
        bool answered = ObjCheckType(rebuilt, PLUGIN_UPDATE_TREE_MAGIC) && rebuilt->action == 0 &&
                        rebuilt->tree != nullptr && rebuilt->tree->first == nullptr &&
                        ObjCheckType(rebuilt->node, OBJ_INTEGER_MAGIC) &&
                        static_cast<ObjIntegerO*>(rebuilt->node)->value == newer;
        ObjRelease(&performed);
        if (!answered)
            return 15;
        sendRefresh(medmgr, int32_t(newer));
        MsgMessageO* fresh = awaitReply(PLUGIN_UPDATE_TREE_MSG, 30);
        if (fresh == nullptr ||
            static_cast<ObjIntegerO*>(static_cast<PluginUpdateTreeO*>(fresh->body)->node)->value != newer)
            return 16;
        ObjRelease(&fresh);
        ObjRelease(&medmgr);
        return 0;
    });
    EXPECT_EQ(status, 0) << hvtest::TraceTextIn(home, "hvmedmgr");
    std::string traced = hvtest::TraceTextIn(home, "hvmedmgr");
    EXPECT_NE(traced.find("Config file '" + config + "' has changed"), std::string::npos);
    EXPECT_NE(traced.find("Do Action 1"), std::string::npos) << "the old cookie's refresh is performed";
    EXPECT_TRUE(machine.Shutdown());
    EXPECT_NE(hvtest::TraceTextIn(home, "hvmedmgr").find("Finished main Media Manager loop"),
              std::string::npos);
}

} // namespace
