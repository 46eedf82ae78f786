// The GUI proxy between machines of the namespace lab, each with its own product version:
// the foreman runs on alpha (7003; a foreman treats a server of 7.00 build 5 or older as one
// whose proxy asks nothing, so the versions are past it), and the test process, as its GUI, asks it for a
// plug-in of each server. A proxy serves a foreman whose version differs only in the last digit and refuses
// any other with the reason the GUI is shown; proxies.cfg "Reason" refuses whatever the versions.
// A proxy whose foreman's machine drops off the network (its link cut, the foreman still
// running) ends with status 0.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/msgbase.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/fman.h"
#include "messages/msgtypes.h"
#include "netmachines.h"

namespace {

using namespace std::chrono_literals;

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < line.size()) {
        size_t end = line.find(' ', at);
        if (end == std::string::npos)
            end = line.size();
        words.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

void version(const nettest::NetMachine& machine, int v) {
    hvtest::WriteFile(machine.File("config/version.cfg"),
                      "[Details]\nHVVersion=" + std::to_string(v) + "\nHVBuildLevel=1\n\n");
}

bool request(MsgAddressO* foreman, int32_t id, const char* server) {
    FmanRequestPluginO* r = nullptr;
    if (!ObjCreate(&r, FmanRequestPluginO, FMAN_REQUEST_PLUGIN_MAGIC, FMAN_REQUEST_PLUGIN_FORMAT,
                   MemGetDefaultPoolId()))
        return false;
    r->server = StrDuplicateIntoPool(server, MemGetDefaultPoolId());
    ProcAddressO* address = nullptr;
    ProcCreateAddress(&address, server, "Auditor", 1);
    r->plugin = address;
    r->request = id;
    bool sent = MsgSendObject(foreman, FMAN_REQUEST_PLUGIN_MSG, r) == 1;
    ObjRelease(&r);
    return sent;
}

TEST(GuiProxyLab, AServerRunsForAForemanOfItsVersionAndRefusesAnyOtherWithTheReason) {
    nettest::NetLab lab(4);
    ASSERT_TRUE(lab.Ok()) << lab.Error();
    nettest::NetMachineOptions serverOptions;
    serverOptions.programs = hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) +
                             hvtest::ProgramStanza("GUI Proxy", hvtest::BuiltProgram("hvguiproxy"));
    serverOptions.procmgr = hvtest::StartOfDayStanza("Auditor", 1, true);
    std::vector<std::unique_ptr<nettest::NetMachine>> machines;
    const char* names[] = {"alpha", "beta", "gamma", "delta"};
    const int versions[] = {7003, 7009, 7010, 7003};
    for (int k = 0; k < 4; k++) {
        nettest::NetMachineOptions options = k == 0 ? nettest::NetMachineOptions() : serverOptions;
        options.name = names[k];
        machines.push_back(std::make_unique<nettest::NetMachine>(lab, k, options));
        ASSERT_TRUE(machines.back()->Ok());
        version(*machines.back(), versions[k]);
        mkdir(machines.back()->File("db").c_str(), 0755);
    }
    /* The foreman's machine may start proxies on the servers. */
    hvtest::WriteFile(machines[0]->File("config/security.cfg"),
                      "[Proxy Out Cookies]\nbeta=418237551\ngamma=418237551\ndelta=418237551\n");
    for (int k = 1; k < 4; k++)
        hvtest::WriteFile(machines[size_t(k)]->File("config/security.cfg"),
                          "[Proxy In Cookies]\nalpha=418237551\n");
    /* The same version as the foreman's, and still refused. */
    hvtest::WriteFile(machines[3]->File("config/proxies.cfg"), "[Do not run]\nReason=maint\n");
    for (auto& m : machines)
        ASSERT_TRUE(m->Start()) << m->Name();

    /* The GUI: a process of alpha that starts the foreman and asks it for the three servers
     * at once: the later requests arrive while the foreman gives the first server's proxy its
     * task, and are kept for its loop. */
    const std::string out = lab.Dir() + "/foreman.out";
    auto failed = [&](const std::string& server) {
        std::vector<std::string> l = hvtest::LinesStartingWith(out, "proxy-failed " + server + " ");
        return l.empty() ? std::string() : l[0];
    };
    int gui = machines[0]->Spawn([&] {
        int foremanPid = hvtest::StartProgram(hvtest::BuiltProgram("hvguiforeman"), {}, out);
        int status = [&] {
            if (!hvtest::WaitFor([&] { return !hvtest::LinesStartingWith(out, "foreman ").empty(); }, 30s))
                return 1;
            std::vector<std::string> words = split(hvtest::LinesStartingWith(out, "foreman ")[0]);
            if (words.size() != 3 || nettest::JoinAndReach("GUI", "beta", 90s) != 0)
                return 2;
            for (const char* server : {"gamma", "delta"}) {
                MsgAddressO* pmgr = nullptr;
                MsgCreateAddress(&pmgr, server, MSG_PROCMGR_PROCESS_ID);
                bool up = nettest::WaitMachineId(server, 90s) != 0 && hvtest::PingUntilAnswered(pmgr, 60s);
                ObjRelease(&pmgr);
                if (!up)
                    return 3;
            }
            MsgAddressO* foreman = nullptr;
            MsgCreateAddress(&foreman, words[1].c_str(), std::stoi(words[2]));
            bool asked =
                hvtest::PingUntilAnswered(foreman) && request(foreman, 1, "beta") &&
                request(foreman, 2, "gamma") && request(foreman, 3, "delta") &&
                hvtest::WaitFor([&] { return !hvtest::LinesStartingWith(out, "listening 1 beta ").empty(); },
                                60s) &&
                hvtest::WaitFor([&] { return !failed("gamma").empty(); }, 60s) &&
                hvtest::WaitFor([&] { return !failed("delta").empty(); }, 60s);
            ObjRelease(&foreman);
            return asked ? 0 : 4;
        }();
        kill(foremanPid, SIGTERM);
        hvtest::WaitExit(foremanPid, 20s);
        ProcCleanup(0);
        return status;
    });
    EXPECT_EQ(hvtest::WaitExit(gui, 240s), 0)
        << hvtest::ReadFile(out) << hvtest::TraceTextIn(machines[0]->Home(), "guiforeman");
    /* "<server> <code> <request> <retry> <reason>" */
    EXPECT_EQ(failed("gamma"), "proxy-failed gamma 22 2 0 This server may only be controlled by a GUI of the "
                               "same version. (Server version 7.10, GUI version7.03)");
    EXPECT_EQ(failed("delta"), "proxy-failed delta 22 3 0 maint");
    EXPECT_TRUE(failed("beta").empty()) << failed("beta");
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            return hvtest::TraceTextIn(machines[1]->Home(), "hvguiproxy").find("It's OK to run") !=
                   std::string::npos;
        },
        30s))
        << hvtest::TraceTextIn(machines[1]->Home(), "hvguiproxy");
    /* Each refused proxy hears the foreman's kill and ends with status 0 (the only process
     * of its server that ends). */
    for (int k : {2, 3}) {
        EXPECT_TRUE(hvtest::WaitFor(
            [&] {
                return machines[size_t(k)]->PmgrTrace().find("exited with status 0") != std::string::npos;
            },
            30s))
            << names[k];
        EXPECT_TRUE(hvtest::WaitFor(
            [&] {
                return hvtest::TraceTextIn(machines[size_t(k)]->Home(), "hvguiproxy")
                           .find("Got please-die confirmation from GUI. Exiting...") != std::string::npos;
            },
            30s))
            << names[k] << hvtest::TraceTextIn(machines[size_t(k)]->Home(), "hvguiproxy");
    }
}

TEST(GuiProxyLab, AProxyWhoseForemansMachineGoesDownEnds) {
    nettest::NetLab lab(2);
    ASSERT_TRUE(lab.Ok()) << lab.Error();
    nettest::NetMachineOptions alphaOptions("alpha");
    nettest::NetMachineOptions betaOptions("beta");
    betaOptions.programs = hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) +
                           hvtest::ProgramStanza("GUI Proxy", hvtest::BuiltProgram("hvguiproxy"));
    betaOptions.procmgr = hvtest::StartOfDayStanza("Auditor", 1, true);
    nettest::NetMachine alpha(lab, 0, alphaOptions);
    nettest::NetMachine beta(lab, 1, betaOptions);
    ASSERT_TRUE(alpha.Ok() && beta.Ok());
    for (nettest::NetMachine* m : {&alpha, &beta}) {
        version(*m, 7003);
        mkdir(m->File("db").c_str(), 0755);
        /* a link that carries nothing for 4 seconds is down; keep-alives every second */
        hvtest::WriteFile(m->File("config/hvnmgr.cfg"), "[Timeouts]\nBroadcast=5\nConnect=5\nDisconnect=4\n"
                                                        "Keep Alive=1\n\n[Network]\nDo not resolve=true\n\n");
    }
    hvtest::WriteFile(alpha.File("config/security.cfg"), "[Proxy Out Cookies]\nbeta=418237551\n");
    hvtest::WriteFile(beta.File("config/security.cfg"), "[Proxy In Cookies]\nalpha=418237551\n");
    ASSERT_TRUE(alpha.Start());
    ASSERT_TRUE(beta.Start());

    const std::string out = lab.Dir() + "/foreman.out";
    const std::string end = lab.Dir() + "/end";
    int gui = alpha.Spawn([&] {
        int foremanPid = hvtest::StartProgram(hvtest::BuiltProgram("hvguiforeman"), {}, out);
        int status = [&] {
            if (!hvtest::WaitFor([&] { return !hvtest::LinesStartingWith(out, "foreman ").empty(); }, 30s))
                return 1;
            std::vector<std::string> words = split(hvtest::LinesStartingWith(out, "foreman ")[0]);
            if (words.size() != 3 || nettest::JoinAndReach("GUI", "beta", 90s) != 0)
                return 2;
            MsgAddressO* foreman = nullptr;
            MsgCreateAddress(&foreman, words[1].c_str(), std::stoi(words[2]));
            bool asked =
                hvtest::PingUntilAnswered(foreman) && request(foreman, 1, "beta") &&
                hvtest::WaitFor([&] { return !hvtest::LinesStartingWith(out, "listening 1 beta ").empty(); },
                                60s);
            ObjRelease(&foreman);
            /* the foreman lives on, cut off, until the test has seen the proxy end */
            return asked && hvtest::WaitFor([&] { return access(end.c_str(), F_OK) == 0; }, 120s) ? 0 : 4;
        }();
        kill(foremanPid, SIGTERM);
        hvtest::WaitExit(foremanPid, 20s);
        ProcCleanup(0);
        return status;
    });
    auto proxyTrace = [&] { return hvtest::TraceTextIn(beta.Home(), "hvguiproxy"); };
    const bool listening =
        hvtest::WaitFor([&] { return !hvtest::LinesStartingWith(out, "listening 1 beta ").empty(); }, 150s);
    if (listening) {
        EXPECT_NE(proxyTrace().find("It's OK to run"), std::string::npos) << proxyTrace();
        /* The message layer turns the loss of the foreman's machine into its foreman's death,
         * ahead of the machine-down notice itself: the proxy ends on whichever comes first. */
        auto ended = [&] {
            const std::string t = proxyTrace();
            return t.find("Machine with foreman has gone down, exiting") != std::string::npos ||
                   t.find("Gui has died, shutdown proxy") != std::string::npos;
        };
        ASSERT_FALSE(ended()) << proxyTrace();
        ASSERT_TRUE(lab.Cut(0));
        EXPECT_TRUE(hvtest::WaitFor(ended, 60s)) << proxyTrace();
        EXPECT_TRUE(hvtest::WaitFor(
            [&] { return beta.PmgrTrace().find("exited with status 0") != std::string::npos; }, 30s))
            << beta.PmgrTrace();
        lab.Heal(0);
    }
    hvtest::WriteFile(end, "");
    EXPECT_EQ(hvtest::WaitExit(gui, 150s), 0) << hvtest::ReadFile(out);
    EXPECT_TRUE(listening) << hvtest::ReadFile(out) << proxyTrace();
}

} // namespace
