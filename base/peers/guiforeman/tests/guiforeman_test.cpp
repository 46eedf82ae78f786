// The GUI foreman in a running machine: the real process manager starts the GUI proxy stand-in
// for the foreman's requests, and the real core plug-in opens the channel the GUI connects to.
// The test process plays the GUI: it sends the foreman its requests and reads what the
// foreman prints. The test process joins its machine once, so each test runs in a process of
// its own (as ctest runs them).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgconnect.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/strbase.h"
#include "gui/fman.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "standin_guiproxy.h"

namespace {

using namespace std::chrono_literals;

struct RoleHook {
    RoleHook() {
        hvtest::Role role = hvtest::PlayedRole();
        if (role.name == "guiproxy")
            _exit(hvtest::RunStandinGuiProxy(role.id));
    }
};
RoleHook gRoleHook;

constexpr int32_t kGuiId = 180; /* the test process, as the GUI */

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

class Foreman : public ::testing::Test {
protected:
    /* start - the machine (legacy: product version 7000 build 5), the foreman and this process
     * joined as the GUI */
    void start(bool legacy = false, const std::string& cue = "", bool withProxy = true) {
        hvtest::MachineOptions options;
        options.programs = hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) +
                           (withProxy ? hvtest::ProgramStanza("GUI Proxy", "bin/guiproxy.sh") : "") +
                           hvtest::ProgramStanza("Core Plugin", hvtest::BuiltProgram("hvcoreplg"));
        options.procmgr = hvtest::StartOfDayStanza("Auditor", 1, true);
        options.roles = {"guiproxy"};
        machine_ = std::make_unique<hvtest::Machine>(options);
        mkdir(machine_->home.file("db").c_str(), 0755);
        if (legacy)
            machine_->home.write("config/version.cfg", "[Details]\nHVVersion=7000\nHVBuildLevel=5\n");
        if (!cue.empty())
            machine_->home.write("guiproxy.cue", cue);
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
        out_ = machine_->home.file("foreman.out");
        foremanPid_ = hvtest::StartProgram(hvtest::BuiltProgram("hvguiforeman"), {}, out_);
        ASSERT_TRUE(hvtest::WaitFor([&] { return !lines("foreman ").empty(); }, 30s));
        std::vector<std::string> words = split(lines("foreman ")[0]);
        ASSERT_EQ(words.size(), 3u);
        ASSERT_TRUE(hvtest::JoinAs(kGuiId));
        MsgCreateAddress(&foreman_, words[1].c_str(), std::stoi(words[2]));
        ASSERT_TRUE(hvtest::PingUntilAnswered(foreman_));
    }

    void TearDown() override {
        ObjRelease(&foreman_);
        if (foremanPid_ > 0) {
            kill(foremanPid_, SIGTERM);
            hvtest::WaitExit(foremanPid_, 20s);
        }
    }

    std::vector<std::string> lines(const std::string& prefix) const {
        return hvtest::LinesStartingWith(out_, prefix);
    }
    std::vector<std::string> proxy(const std::string& prefix) const {
        return hvtest::LinesStartingWith(machine_->home.file("guiproxy.rec"), prefix);
    }
    std::string foremanTrace() const { return hvtest::TraceTextIn(machine_->home.path(), "guiforeman"); }

    /* request - FMAN_REQUEST_PLUGIN_MSG for the service on this machine, as the GUI sends it */
    void request(int32_t id, const char* service, const char* password = nullptr) {
        FmanRequestPluginO* r = nullptr;
        ASSERT_TRUE(ObjCreate(&r, FmanRequestPluginO, FMAN_REQUEST_PLUGIN_MAGIC, FMAN_REQUEST_PLUGIN_FORMAT,
                              MemGetDefaultPoolId()));
        r->server = StrDuplicateIntoPool("testhost", MemGetDefaultPoolId());
        ProcAddressO* plugin = nullptr;
        ProcCreateAddress(&plugin, "testhost", service, 1);
        r->plugin = plugin;
        r->request = id;
        r->password = password != nullptr ? StrDuplicateIntoPool(password, MemGetDefaultPoolId()) : nullptr;
        EXPECT_TRUE(MsgSendObject(foreman_, FMAN_REQUEST_PLUGIN_MSG, r));
        ObjRelease(&r);
    }

    int proxyPid() const {
        std::vector<std::string> task = proxy("task ");
        return task.empty() ? -1 : std::stoi(split(task[0]).back());
    }

    std::unique_ptr<hvtest::Machine> machine_;
    std::string out_;
    int foremanPid_ = -1;
    MsgAddressO* foreman_ = nullptr;
};

TEST_F(Foreman, TwoRequestsForANewServerStartOneProxyAndGoToItInOrderOnceItIsReady) {
    start();
    request(1, "First Service");
    request(2, "Second Service");
    ASSERT_TRUE(hvtest::WaitFor([&] { return proxy("request ").size() == 2; }, 30s)) << foremanTrace();
    std::vector<std::string> task = proxy("task ");
    ASSERT_EQ(task.size(), 1u);
    EXPECT_EQ(split(task[0])[1], "1"); /* the proxy's interface */
    EXPECT_EQ(split(task[0])[2], "testhost:" + std::to_string(MsgGetProcessId(foreman_)));
    /* The proxy was ready before it got either; the task results of the two may come between. */
    std::vector<std::string> all = hvtest::StandinGuiProxyLines(machine_->home.path());
    auto ready = std::find(all.begin(), all.end(), "ready");
    EXPECT_LT(ready, std::find(all.begin(), all.end(), "request 1 First Service 1"));
    EXPECT_EQ(proxy("request "),
              (std::vector<std::string>{"request 1 First Service 1", "request 2 Second Service 1"}));

    /* A third request for the known server goes straight to the proxy. */
    request(3, "Third Service");
    ASSERT_TRUE(hvtest::WaitFor([&] { return proxy("request ").size() == 3; }, 30s));
    EXPECT_EQ(proxy("task ").size(), 1u);

    /* Dropping every proxy tells this one to end, with the integer 1. */
    EXPECT_TRUE(MsgSendObject(foreman_, FMAN_KILL_ALL_PROXIES_MSG, nullptr));
    ASSERT_TRUE(hvtest::WaitFor([&] { return !proxy("kill ").empty(); }, 30s));
    EXPECT_EQ(proxy("kill ")[0], "kill 1");
    EXPECT_TRUE(lines("proxy-failed ").empty());
}

TEST_F(Foreman, ACoreBrowseRequestListensForTheGuiWhichNeedsTheTokenAndAStrangersConnectIsIgnored) {
    start();
    request(7, "Core Plugin");

    /* A connect naming the open request, but from the GUI's own address, not its plug-in's side. */
    MsgConnectO* forged = nullptr;
    ASSERT_TRUE(
        ObjCreate(&forged, MsgConnectO, MSG_CONNECT_MAGIC, MSG_CONNECT_FORMAT, MemGetDefaultPoolId()));
    forged->ready = 1;
    FmanRequestPluginO* cookie = nullptr;
    ObjCreate(&cookie, FmanRequestPluginO, FMAN_REQUEST_PLUGIN_MAGIC, FMAN_REQUEST_PLUGIN_FORMAT,
              MemGetDefaultPoolId());
    cookie->request = 7;
    cookie->server = StrDuplicateIntoPool("testhost", MemGetDefaultPoolId());
    forged->object = cookie;
    ObjCreate(&forged->inet, MsgConnectInetO, MSG_CONNECT_INET_MAGIC, MSG_CONNECT_INET_FORMAT,
              MemGetDefaultPoolId());
    forged->inet->port = 9;
    EXPECT_TRUE(MsgSendObject(foreman_, MSG_CONNECT_MSG, forged));
    ObjRelease(&forged);
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            return foremanTrace().find("Connect message for request 7 from testhost " +
                                       std::to_string(kGuiId) + ", not its plugin: ignored") !=
                   std::string::npos;
        },
        30s))
        << foremanTrace();

    ASSERT_TRUE(hvtest::WaitFor([&] { return !lines("listening ").empty(); }, 60s))
        << foremanTrace() << hvtest::ReadFile(out_);
    std::vector<std::string> listening = lines("listening ");
    ASSERT_EQ(listening.size(), 1u); /* the forged one told the GUI nothing */
    std::vector<std::string> words = split(listening[0]);
    ASSERT_EQ(words.size(), 6u);
    EXPECT_EQ(words[1], "7");
    EXPECT_EQ(words[2], "testhost");
    EXPECT_EQ(words[3], "127.0.0.1");
    ASSERT_EQ(words[5].size(), 2u * MSG_CONNECT_TOKEN_SIZE);
    EXPECT_EQ(proxy("connect "), std::vector<std::string>{"connect 7"});

    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(uint16_t(std::stoi(words[4])));
    ASSERT_EQ(inet_pton(AF_INET, words[3].c_str(), &at.sin_addr), 1);
    auto connectTo = [&]() {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        timeval limit{20, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0) << strerror(errno);
        return fd;
    };

    /* Without the token: the plug-in closes the connection and goes on listening. */
    int stranger = connectTo();
    char wrong[MSG_CONNECT_TOKEN_SIZE];
    memset(wrong, 0x5a, sizeof wrong);
    ASSERT_EQ(send(stranger, wrong, sizeof wrong, 0), ssize_t(sizeof wrong));
    char byte;
    EXPECT_EQ(recv(stranger, &byte, 1, 0), 0); /* closed, not timed out */
    close(stranger);

    /* With it, and the GUI's MSG_CONNECTED_OK_MSG frame: the plug-in has its GUI channel. */
    unsigned char token[MSG_CONNECT_TOKEN_SIZE];
    for (size_t i = 0; i < sizeof token; i++)
        token[i] = static_cast<unsigned char>(std::stoi(words[5].substr(2 * i, 2), nullptr, 16));
    int gui = connectTo();
    ASSERT_EQ(send(gui, token, sizeof token, 0), ssize_t(sizeof token));
    const unsigned char ok[] = {9, 0, 0, 0, MSG_CONNECTED_OK_MSG & 0xff, MSG_CONNECTED_OK_MSG >> 8, 0, 0, 0};
    ASSERT_EQ(send(gui, ok, sizeof ok, 0), ssize_t(sizeof ok));
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            return hvtest::TraceTextIn(machine_->home.path(), "hvcoreplg")
                       .find("Up and running in browse interface") != std::string::npos;
        },
        30s))
        << hvtest::TraceTextIn(machine_->home.path(), "hvcoreplg");
    close(gui);
    EXPECT_TRUE(lines("failed ").empty());
}

TEST_F(Foreman, AKilledProxyFailsItsServerWithCode8AndEachRequestWithCode6) {
    start();
    request(1, "First Service");
    request(2, "Second Service");
    ASSERT_TRUE(hvtest::WaitFor([&] { return proxy("request ").size() == 2; }, 30s));
    int pid = proxyPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    ASSERT_TRUE(hvtest::WaitFor([&] { return lines("failed ").size() == 2; }, 30s))
        << foremanTrace() << hvtest::ReadFile(out_);
    EXPECT_EQ(lines("proxy-failed "), std::vector<std::string>{"proxy-failed testhost 8 1 0 -"});
    EXPECT_EQ(lines("failed "), (std::vector<std::string>{"failed 1 6 Cancelled", "failed 2 6 Cancelled"}));

    /* The server is forgotten: the next request starts a new proxy. */
    request(3, "Third Service");
    EXPECT_TRUE(hvtest::WaitFor([&] { return proxy("task ").size() == 2; }, 30s));
}

TEST_F(Foreman, AProxyThatRefusesToRunIsToldToEndAndItsRequestsFail) {
    start(false, "refuse Backups are running\n");
    request(4, "First Service");
    ASSERT_TRUE(hvtest::WaitFor([&] { return lines("failed ").size() == 1; }, 30s))
        << foremanTrace() << hvtest::ReadFile(out_);
    EXPECT_EQ(lines("proxy-failed "),
              std::vector<std::string>{"proxy-failed testhost 22 4 0 Backups are running"});
    EXPECT_EQ(lines("failed "), std::vector<std::string>{"failed 4 6 Cancelled"});
    ASSERT_TRUE(hvtest::WaitFor([&] { return !proxy("kill ").empty(); }, 30s));
    EXPECT_EQ(proxy("kill "), std::vector<std::string>{"kill none"});
    EXPECT_TRUE(proxy("request ").empty());
}

TEST_F(Foreman, ALegacyServersProxyGetsNoReadyMessageAndItsRequestsAtOnce) {
    start(true);
    request(5, "First Service");
    ASSERT_TRUE(hvtest::WaitFor([&] { return !proxy("request ").empty(); }, 30s)) << foremanTrace();
    EXPECT_EQ(proxy("request "), std::vector<std::string>{"request 5 First Service 1"});
    EXPECT_TRUE(proxy("ready").empty());
    EXPECT_NE(foremanTrace().find("Legacy server, so dont send ready-for-proxy msg"), std::string::npos);
}

TEST_F(Foreman, APluginThatCannotListenFailsItsRequestWithTheConnectsCode) {
    start();
    request(8, "No Listener");
    ASSERT_TRUE(hvtest::WaitFor([&] { return !lines("failed ").empty(); }, 30s)) << foremanTrace();
    EXPECT_EQ(lines("failed "), std::vector<std::string>{"failed 8 3 Security Access Failed"});
    EXPECT_TRUE(lines("listening ").empty());
}

TEST_F(Foreman, AProxyThatCouldNotStartKeepsItsRequestsUntilAPasswordStartsItAgain) {
    start(false, "", false); /* no "GUI Proxy" program yet: the process manager cannot start it */
    request(9, "First Service", "pw-first");
    ASSERT_TRUE(hvtest::WaitFor([&] { return !lines("proxy-failed ").empty(); }, 30s)) << foremanTrace();
    std::vector<std::string> failed = split(lines("proxy-failed ")[0]);
    ASSERT_EQ(failed.size(), 6u);
    EXPECT_EQ(failed[1], "testhost");
    EXPECT_NE(failed[2], "0");
    EXPECT_EQ(failed[3], "9");
    EXPECT_EQ(failed[4], "1"); /* a password may follow: the request stays pending */
    EXPECT_TRUE(lines("failed ").empty());

    hvtest::AppendLine(machine_->home.file("config/programs.cfg"),
                       hvtest::ProgramStanza("GUI Proxy", "bin/guiproxy.sh"));
    FmanProxyPasswordO* password = nullptr;
    ASSERT_TRUE(ObjCreate(&password, FmanProxyPasswordO, FMAN_PROXY_PASSWORD_MAGIC,
                          FMAN_PROXY_PASSWORD_FORMAT, MemGetDefaultPoolId()));
    password->server = StrDuplicateIntoPool("testhost", MemGetDefaultPoolId());
    password->password = StrDuplicateIntoPool("second-pass", MemGetDefaultPoolId());
    EXPECT_TRUE(MsgSendObject(foreman_, FMAN_PROXY_PASSWORD_MSG, password));
    ObjRelease(&password);
    ASSERT_TRUE(hvtest::WaitFor([&] { return !proxy("password ").empty(); }, 30s)) << foremanTrace();
    EXPECT_EQ(proxy("request "), std::vector<std::string>{"request 9 First Service 1"});
    EXPECT_EQ(proxy("password "), std::vector<std::string>{"password 9 11"}); /* the new one */
    EXPECT_EQ(lines("proxy-failed ").size(), 1u);
}

TEST_F(Foreman, ADoneRequestIsForgottenSoACancelBlamesAndFailsOnlyTheOthers) {
    start();
    request(1, "First Service");
    request(2, "Second Service");
    ASSERT_TRUE(hvtest::WaitFor([&] { return proxy("request ").size() == 2; }, 30s));
    FmanRequestPluginO* done = nullptr;
    ASSERT_TRUE(ObjCreate(&done, FmanRequestPluginO, FMAN_REQUEST_PLUGIN_MAGIC, FMAN_REQUEST_PLUGIN_FORMAT,
                          MemGetDefaultPoolId()));
    done->server = StrDuplicateIntoPool("TESTHOST", MemGetDefaultPoolId()); /* servers match without case */
    done->request = 1;
    EXPECT_TRUE(MsgSendObject(foreman_, FMAN_PLUGIN_DONE_MSG, done));
    ObjRelease(&done);
    ObjStringO* server = ObjStringNew("testhost");
    EXPECT_TRUE(MsgSendObject(foreman_, FMAN_CANCEL_PROXY_MSG, server));
    ObjRelease(&server);
    ASSERT_TRUE(hvtest::WaitFor([&] { return !lines("failed ").empty(); }, 30s)) << foremanTrace();
    EXPECT_EQ(lines("proxy-failed "), std::vector<std::string>{"proxy-failed testhost 6 2 0 -"});
    EXPECT_EQ(lines("failed "), std::vector<std::string>{"failed 2 6 Cancelled"});
    EXPECT_NE(foremanTrace().find("Cancelling proxy"), std::string::npos);
}

} // namespace
