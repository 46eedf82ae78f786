// The GUI foreman in a running machine: the real process manager starts the GUI proxy for the
// foreman's requests, the proxy starts idle test plug-ins (this program in a role) and the real
// core plug-in, whose channel it joins to the one the GUI connects to.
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

#include <dirent.h>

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
#include "core/msgwait.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "coretest.h"
#include "gui/fman.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"
#include "plugin/plgloop.h"

namespace {

using namespace std::chrono_literals;

std::string home() {
    const char* h = getenv("HVHOME");
    return h != nullptr ? h : ".";
}

/* runPlugin - a plug-in that takes its task and notes it; "No Listener" tells its requester
 * at once that it could not listen, as a plug-in without a socket does; the others idle */
int runPlugin(const std::string& id, bool listens) {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_NEW_STYLE_TASKS, 1, PROC_TAG_WAITS_FOR_TASK, 1,
                            PROC_TAG_ID_TEXT, id.c_str(), PROC_TAG_TITLE, "Idle Plugin", PROC_TAG_TRACE_FILE,
                            "idleplugin.log", PROC_TAG_END))
        return 10;
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 120, 0);
    MsgMessageO* task = nullptr;
    if (!MsgWaitMessageWithTimeout(&task, nullptr, PMGR_TASK_MSG, limit) || task == nullptr ||
        !ObjCheckType(task->body, PMGR_TASK_EXT_MAGIC))
        return 11;
    auto* ext = static_cast<PmgrTaskExtO*>(task->body);
    hvtest::AppendLine(home() + "/plugins.rec", "task " + std::to_string(ext->taskId));
    if (!listens) {
        MsgConnectO* connect = nullptr;
        if (ObjCreate(&connect, MsgConnectO, MSG_CONNECT_MAGIC, MSG_CONNECT_FORMAT, MemGetDefaultPoolId())) {
            connect->ready = 0;
            connect->error = MSG_CONNECT_ERROR_SOCKET;
            ObjIncRefCount(ext->taskData);
            connect->object = ext->taskData;
            MsgSendObject(ext->requester, MSG_CONNECT_MSG, connect);
            ObjRelease(&connect);
        }
    }
    MsgWaitMessageWithTimeout(nullptr, nullptr, PMGR_KILL_YOURSELF_MSG, limit);
    ProcCleanup(0);
    return 0;
}

struct RoleHook {
    RoleHook() {
        hvtest::Role role = hvtest::PlayedRole();
        if (role.name == "idleplugin")
            _exit(runPlugin(role.id, true));
        if (role.name == "nolistener")
            _exit(runPlugin(role.id, false));
    }
};
RoleHook gRoleHook;

/* pidOf - the process running the program for this home, or -1 */
int pidOf(const std::string& program, const std::string& hvhome) {
    DIR* proc = opendir("/proc");
    int found = -1;
    for (dirent* d; proc != nullptr && (d = readdir(proc)) != nullptr;) {
        int pid = atoi(d->d_name);
        if (pid <= 0)
            continue;
        char exe[4096];
        ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1);
        if (n <= 0 || std::string(exe, size_t(n)) != program)
            continue;
        std::string environ = hvtest::ReadFile("/proc/" + std::to_string(pid) + "/environ");
        if (environ.find(std::string("HVHOME=") + hvhome + '\0') != std::string::npos) {
            found = pid;
            break;
        }
    }
    if (proc != nullptr)
        closedir(proc);
    return found;
}

/* count - how often the text is in the trace */
size_t count(const std::string& trace, const std::string& text) {
    size_t n = 0;
    for (size_t at = trace.find(text); at != std::string::npos; at = trace.find(text, at + 1))
        n++;
    return n;
}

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
    void start(bool legacy = false, const std::string& proxiesCfg = "", bool withProxy = true) {
        hvtest::MachineOptions options;
        options.programs =
            hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) +
            (withProxy ? hvtest::ProgramStanza("GUI Proxy", hvtest::BuiltProgram("hvguiproxy")) : "") +
            hvtest::ProgramStanza("Core Plugin", hvtest::BuiltProgram("hvcoreplg")) +
            hvtest::ProgramStanza("First Service", "bin/idleplugin.sh") +
            hvtest::ProgramStanza("Second Service", "bin/idleplugin.sh") +
            hvtest::ProgramStanza("Third Service", "bin/idleplugin.sh") +
            hvtest::ProgramStanza("No Listener", "bin/nolistener.sh");
        options.procmgr = hvtest::StartOfDayStanza("Auditor", 1, true);
        options.roles = {"idleplugin", "nolistener"};
        machine_ = std::make_unique<hvtest::Machine>(options);
        mkdir(machine_->home.file("db").c_str(), 0755);
        if (legacy)
            machine_->home.write("config/version.cfg", "[Details]\nHVVersion=7000\nHVBuildLevel=5\n");
        if (!proxiesCfg.empty())
            machine_->home.write("config/proxies.cfg", proxiesCfg);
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
    std::string proxyTrace() const { return hvtest::TraceTextIn(machine_->home.path(), "hvguiproxy"); }
    /* requests - the services of the requests that reached a proxy, in order */
    std::vector<std::string> requests() const {
        const std::string key = "Sending to machine name testhost, process name ";
        std::vector<std::string> found;
        std::string trace = proxyTrace();
        for (size_t at = trace.find(key); at != std::string::npos; at = trace.find(key, at + 1))
            found.push_back(trace.substr(at + key.size(), trace.find('\n', at) - at - key.size()));
        return found;
    }
    /* proxies - how many proxies took a task from the foreman */
    size_t proxies() const { return count(proxyTrace(), "Foreman machine '"); }
    std::vector<std::string> plugins(const std::string& prefix) const {
        return hvtest::LinesStartingWith(machine_->home.file("plugins.rec"), prefix);
    }
    std::string foremanTrace() const { return hvtest::TraceTextIn(machine_->home.path(), "guiforeman"); }

    /* request - FMAN_REQUEST_PLUGIN_MSG for the service on this machine, as the GUI sends it */
    void request(int32_t id, const char* service, const char* password = nullptr, int32_t interfaceType = 1) {
        FmanRequestPluginO* r = nullptr;
        ASSERT_TRUE(ObjCreate(&r, FmanRequestPluginO, FMAN_REQUEST_PLUGIN_MAGIC, FMAN_REQUEST_PLUGIN_FORMAT,
                              MemGetDefaultPoolId()));
        r->server = StrDuplicateIntoPool("testhost", MemGetDefaultPoolId());
        ProcAddressO* plugin = nullptr;
        ProcCreateAddress(&plugin, "testhost", service, interfaceType);
        r->plugin = plugin;
        r->request = id;
        r->password = password != nullptr ? StrDuplicateIntoPool(password, MemGetDefaultPoolId()) : nullptr;
        EXPECT_TRUE(MsgSendObject(foreman_, FMAN_REQUEST_PLUGIN_MSG, r));
        ObjRelease(&r);
    }

    int proxyPid() const { return pidOf(hvtest::BuiltProgram("hvguiproxy"), machine_->home.path()); }

    /* reach - as the GUI: a connection to the listener of the request's "listening" line, its
     * token and the MSG_CONNECTED_OK_MSG frame sent; -1 when the line never comes */
    int reach(int32_t id) {
        const std::string prefix = "listening " + std::to_string(id) + " ";
        if (!hvtest::WaitFor([&] { return !lines(prefix).empty(); }, 60s))
            return -1;
        std::vector<std::string> words = split(lines(prefix)[0]);
        if (words.size() != 6u || words[5].size() != 2u * MSG_CONNECT_TOKEN_SIZE)
            return -1;
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(uint16_t(std::stoi(words[4])));
        if (inet_pton(AF_INET, words[3].c_str(), &at.sin_addr) != 1)
            return -1;
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        timeval limit{20, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        if (connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
            close(fd);
            return -1;
        }
        std::string hello;
        for (size_t i = 0; i < MSG_CONNECT_TOKEN_SIZE; i++)
            hello.push_back(char(std::stoi(words[5].substr(2 * i, 2), nullptr, 16)));
        hello += hvtest::NullBodyFrame(MSG_CONNECTED_OK_MSG);
        if (send(fd, hello.data(), hello.size(), 0) != ssize_t(hello.size())) {
            close(fd);
            return -1;
        }
        return fd;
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
    ASSERT_TRUE(hvtest::WaitFor([&] { return requests().size() == 2; }, 30s)) << foremanTrace();
    EXPECT_EQ(proxies(), 1u);
    /* The proxy's task came from the foreman. */
    EXPECT_NE(proxyTrace().find("Foreman machine 'testhost' PID '" +
                                std::to_string(MsgGetProcessId(foreman_)) + "'"),
              std::string::npos)
        << proxyTrace();
    /* The proxy was ready before it got either. */
    std::string trace = proxyTrace();
    EXPECT_LT(trace.find("It's OK to run"), trace.find("process name First Service"));
    EXPECT_EQ(requests(), (std::vector<std::string>{"First Service", "Second Service"}));
    ASSERT_TRUE(hvtest::WaitFor([&] { return plugins("task ").size() == 2; }, 30s)) << proxyTrace();

    /* A third request for the known server goes straight to the proxy. */
    request(3, "Third Service");
    ASSERT_TRUE(hvtest::WaitFor([&] { return requests().size() == 3; }, 30s));
    EXPECT_EQ(proxies(), 1u);

    /* Dropping every proxy tells this one to end. */
    int pid = proxyPid();
    EXPECT_TRUE(MsgSendObject(foreman_, FMAN_KILL_ALL_PROXIES_MSG, nullptr));
    ASSERT_TRUE(hvtest::WaitFor(
        [&] { return proxyTrace().find("Proxy got kill yourself message") != std::string::npos; }, 30s))
        << proxyTrace();
    EXPECT_TRUE(hvtest::WaitFor([&] { return proxyPid() != pid; }, 30s)) << "the proxy ended";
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
    /* The listener is the proxy's: the core plug-in's own channel ends there. */
    EXPECT_EQ(requests(), std::vector<std::string>{"Core Plugin"});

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

    /* Without the token: the proxy closes the connection and goes on listening. */
    int stranger = connectTo();
    char wrong[MSG_CONNECT_TOKEN_SIZE];
    memset(wrong, 0x5a, sizeof wrong);
    ASSERT_EQ(send(stranger, wrong, sizeof wrong, 0), ssize_t(sizeof wrong));
    char byte;
    EXPECT_EQ(recv(stranger, &byte, 1, 0), 0); /* closed, not timed out */
    close(stranger);

    /* With it, and the GUI's MSG_CONNECTED_OK_MSG frame, which the proxy passes on: the plug-in
     * has its GUI channel. */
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
    /* Nothing failed while the GUI held its channel; once it closes, the plug-in ends with it
     * and its death is reported as any plug-in's. */
    EXPECT_TRUE(lines("failed ").empty()) << hvtest::ReadFile(out_);
    close(gui);
}

TEST_F(Foreman, AKilledProxyFailsItsServerWithCode8AndEachRequestWithCode6) {
    start();
    request(1, "First Service");
    request(2, "Second Service");
    ASSERT_TRUE(hvtest::WaitFor([&] { return plugins("task ").size() == 2; }, 30s)) << proxyTrace();
    int pid = proxyPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    ASSERT_TRUE(hvtest::WaitFor([&] { return lines("failed ").size() == 2; }, 30s))
        << foremanTrace() << hvtest::ReadFile(out_);
    EXPECT_EQ(lines("proxy-failed "), std::vector<std::string>{"proxy-failed testhost 8 1 0 -"});
    EXPECT_EQ(lines("failed "), (std::vector<std::string>{"failed 1 6 Cancelled", "failed 2 6 Cancelled"}));

    /* The server is forgotten: the next request starts a new proxy. */
    request(3, "Third Service");
    EXPECT_TRUE(hvtest::WaitFor([&] { return proxies() == 2; }, 30s)) << proxyTrace();
}

TEST_F(Foreman, AProxyThatRefusesToRunIsToldToEndAndItsRequestsFail) {
    start(false, "[Do not run]\nReason=Backups are running\n");
    request(4, "First Service");
    ASSERT_TRUE(hvtest::WaitFor([&] { return lines("failed ").size() == 1; }, 30s))
        << foremanTrace() << hvtest::ReadFile(out_);
    EXPECT_EQ(lines("proxy-failed "),
              std::vector<std::string>{"proxy-failed testhost 22 4 0 Backups are running"});
    EXPECT_EQ(lines("failed "), std::vector<std::string>{"failed 4 6 Cancelled"});
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            return proxyTrace().find("Got please-die confirmation from GUI. Exiting...") != std::string::npos;
        },
        30s))
        << proxyTrace();
    EXPECT_TRUE(requests().empty());
}

TEST_F(Foreman, ALegacyServersProxyGetsNoReadyMessageAndItsRequestsAtOnce) {
    start(true);
    request(5, "First Service");
    /* The foreman sends the request without the ready message that a proxy of this version
     * waits for; a legacy server's own proxy would take it at once. */
    ASSERT_TRUE(hvtest::WaitFor(
        [&] { return foremanTrace().find("Started all pending plugins OK") != std::string::npos; }, 30s))
        << foremanTrace();
    EXPECT_NE(foremanTrace().find("Legacy server, so dont send ready-for-proxy msg"), std::string::npos);
    EXPECT_EQ(proxyTrace().find("It's OK to run"), std::string::npos);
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
                       hvtest::ProgramStanza("GUI Proxy", hvtest::BuiltProgram("hvguiproxy")));
    FmanProxyPasswordO* password = nullptr;
    ASSERT_TRUE(ObjCreate(&password, FmanProxyPasswordO, FMAN_PROXY_PASSWORD_MAGIC,
                          FMAN_PROXY_PASSWORD_FORMAT, MemGetDefaultPoolId()));
    password->server = StrDuplicateIntoPool("testhost", MemGetDefaultPoolId());
    password->password = StrDuplicateIntoPool("second-pass", MemGetDefaultPoolId());
    EXPECT_TRUE(MsgSendObject(foreman_, FMAN_PROXY_PASSWORD_MSG, password));
    ObjRelease(&password);
    ASSERT_TRUE(hvtest::WaitFor([&] { return !plugins("task ").empty(); }, 30s))
        << foremanTrace() << proxyTrace();
    EXPECT_EQ(requests(), std::vector<std::string>{"First Service"});
    EXPECT_EQ(plugins("task "), std::vector<std::string>{"task 9"});
    EXPECT_EQ(lines("proxy-failed ").size(), 1u);
}

TEST_F(Foreman, ADoneRequestIsForgottenSoACancelBlamesAndFailsOnlyTheOthers) {
    start();
    request(1, "First Service");
    request(2, "Second Service");
    ASSERT_TRUE(hvtest::WaitFor([&] { return plugins("task ").size() == 2; }, 30s)) << proxyTrace();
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

/* The GUI's start-up asks the core plug-in's agent (interface 17) for the splash; on a server
 * without oem.cfg the agent answers that it has none and ends, as it ends after every answer:
 * that end is no failure, so the foreman reports nothing. A browse plug-in's end is still
 * reported as any plug-in's death. */
TEST_F(Foreman, TheSplashAgentsEndAfterItsAnswerIsNoFailureWithoutOemCfg) {
    start();
    ASSERT_NE(access(machine_->home.file("config/oem.cfg").c_str(), F_OK), 0);
    const std::string core = "hvcoreplg";
    request(1, "Core Plugin", nullptr, PROC_INTERFACE_AGENT);
    int agent = reach(1);
    ASSERT_GE(agent, 0) << foremanTrace() << hvtest::ReadFile(out_);
    const std::string splash = hvtest::NullBodyFrame(CORE_PLG_GET_OEM_SPLASH_INFO_MSG);
    ASSERT_EQ(send(agent, splash.data(), splash.size(), 0), ssize_t(splash.size()));
    /* its answer, then the channel closed as the agent ends */
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = recv(agent, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, size_t(n));
    close(agent);
    ASSERT_GE(answer.size(), 8u) << hvtest::TraceTextIn(machine_->home.path(), core);
    EXPECT_EQ(uint8_t(answer[4]) | uint8_t(answer[5]) << 8, CORE_PLG_GET_OEM_SPLASH_INFO_REPLY_MSG);
    EXPECT_NE(hvtest::TraceTextIn(machine_->home.path(), core).find("Failed to OEM load stanza list"),
              std::string::npos);
    ASSERT_TRUE(hvtest::WaitFor(
        [&] { return foremanTrace().find("Got a PMGR_PROCESS_DIED_MSG for testhost") != std::string::npos; },
        30s))
        << foremanTrace();

    /* A browse plug-in that the GUI leaves ends with its channel, and that death is told. */
    request(2, "Core Plugin");
    int browse = reach(2);
    ASSERT_GE(browse, 0) << foremanTrace() << hvtest::ReadFile(out_);
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            return hvtest::TraceTextIn(machine_->home.path(), core)
                       .find("Up and running in browse interface") != std::string::npos;
        },
        30s));
    close(browse);
    ASSERT_TRUE(hvtest::WaitFor([&] { return !lines("failed ").empty(); }, 30s)) << foremanTrace();
    EXPECT_EQ(lines("failed "), std::vector<std::string>{"failed 2 21 A plugin died unexpectedly"})
        << hvtest::ReadFile(out_);
}

} // namespace
