// The GUI proxy in a running machine: the real process manager starts it for the foreman,
// and a test plug-in (this program in a role) for the proxy. The test process plays the GUI:
// it asks the foreman, connects to the proxy's listener with the token the foreman prints,
// and reads and writes the raw channel frames. Each test joins its machine once, so each
// runs in a process of its own (as ctest runs them).
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgchannel.h"
#include "core/msgconnect.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "fakeauditor.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/fman.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"

namespace {

using namespace std::chrono_literals;

/* The message types the test plug-in and the GUI side exchange; no system message has them. */
constexpr int32_t kEarly = 9101; /* plug-in to GUI before the GUI connects, body "one" ... */
constexpr int32_t kHello = 9102; /* GUI to plug-in */
constexpr int32_t kReply = 9103; /* plug-in to GUI, answering kHello */

std::string home() {
    const char* h = getenv("HVHOME");
    return h != nullptr ? h : ".";
}

void note(const std::string& line) {
    hvtest::AppendLine(home() + "/plugin.rec", line);
}

/* taskChannel - the channel to the proxy that a plug-in's task asks for, or null */
MsgAddressO* taskChannel(MsgMessageO* task) {
    if (task == nullptr || !ObjCheckType(task->body, PMGR_TASK_EXT_MAGIC))
        return nullptr;
    auto* ext = static_cast<PmgrTaskExtO*>(task->body);
    MsgAddressO* channel = nullptr;
    if (!MsgChannelOpenInternal(&channel, ext->requester, ext->taskData, nullptr, 1, 1, 0))
        channel = nullptr;
    return channel;
}

/* runTestPlugin - a plug-in that opens its channel to the proxy, says three things before
 * anyone can be there, and notes what reaches it */
int runTestPlugin(const std::string& id) {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_NEW_STYLE_TASKS, 1, PROC_TAG_WAITS_FOR_TASK, 1,
                            PROC_TAG_ID_TEXT, id.c_str(), PROC_TAG_TITLE, "Test Plugin", PROC_TAG_TRACE_FILE,
                            "testplugin.log", PROC_TAG_END))
        return 10;
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 120, 0);
    MsgMessageO* task = nullptr;
    if (!MsgWaitMessageWithTimeout(&task, nullptr, PMGR_TASK_MSG, limit) || task == nullptr)
        return 11;
    note("pid " + std::to_string(getpid()));
    note("id " + std::to_string(MsgGetProcessId(MsgLocalAddress())));
    MsgAddressO* channel = taskChannel(task);
    ObjRelease(&task);
    if (channel == nullptr)
        return 12;
    note("open");
    for (const char* word : {"one", "two", "three"}) {
        ObjStringO* body = ObjStringNew(word);
        MsgSendObject(channel, kEarly, body);
        ObjRelease(&body);
    }
    auto end = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < end) {
        MsgMessageO* m = nullptr;
        if (!MsgWaitReceive(&m, limit) || m == nullptr)
            continue;
        if (m->type == MSG_CHANNEL_DOWN_MSG)
            break;
        note("got " + std::to_string(m->type));
        if (m->type == kHello) {
            void* peer = nullptr;
            if (MsgGetProxyPeer(&peer, m) && ObjCheckType(peer, MSG_ADDRESS_MAGIC)) {
                auto* a = static_cast<MsgAddressO*>(peer);
                note("peer " + std::to_string(MsgGetProcessId(a)));
            } else {
                note("peer none");
            }
            ObjRelease(&peer);
            void* auth = nullptr;
            if (MsgChannelGetAuth(&auth, channel) && ObjCheckType(auth, OBJ_STRING_MAGIC))
                note(std::string("auth ") + ObjGetString(auth));
            ObjRelease(&auth);
            ObjStringO* body = ObjStringNew("reply");
            MsgSendObject(channel, kReply, body);
            ObjRelease(&body);
        }
        ObjRelease(&m);
    }
    ProcCleanup(0);
    return 0;
}

/* runChannelAuditor - the machine's auditor (process 8) as far as a GUI's logon over its own
 * channel goes: it opens the channel of each task and answers each AUD_LOGON_REQUEST_MSG on a
 * channel that "user-2" logged on, and says nothing outside the channel, as the auditor's word
 * outside it may come late */
int runChannelAuditor(const std::string& id) {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_NEW_STYLE_TASKS, 1, PROC_TAG_WAITS_FOR_TASK, 1,
                            PROC_TAG_ID_TEXT, id.c_str(), PROC_TAG_TITLE, "Auditor", PROC_TAG_TRACE_FILE,
                            "channelauditor.log", PROC_TAG_END))
        return 10;
    ProcSendSODReady(1);
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 120, 0);
    while (!TimeTimeoutHasExpired(limit)) {
        MsgMessageO* m = nullptr;
        if (!MsgWaitReceive(&m, limit) || m == nullptr)
            continue;
        const int32_t type = m->type;
        if (type == PMGR_TASK_MSG)
            (void)taskChannel(m); /* each task's channel stays open until the end */
        if (type == AUD_LOGON_REQUEST_MSG && MsgIsFromAChannel(m)) {
            void* response = guiproxytest::LogonResponse("user-2");
            if (response != nullptr)
                MsgSendReply(m, AUD_LOGON_RESPONSE_MSG, response);
            ObjRelease(&response);
        }
        ObjRelease(&m);
        if (type == PMGR_KILL_YOURSELF_MSG)
            break;
    }
    ProcCleanup(0);
    return 0;
}

struct RoleHook {
    RoleHook() {
        hvtest::Role role = hvtest::PlayedRole();
        if (role.name == "testplugin")
            _exit(runTestPlugin(role.id));
        if (role.name == "fakeauditor")
            _exit(guiproxytest::RunFakeAuditor(role.id));
        if (role.name == "channelauditor")
            _exit(runChannelAuditor(role.id));
    }
};
RoleHook gRoleHook;

constexpr int32_t kGuiId = 181; /* the test process, as the GUI */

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

/* One channel frame: its type and the bytes of its body. */
struct Frame {
    int32_t type = 0;
    std::string body;
};

bool readAll(int fd, void* to, size_t n) {
    auto* p = static_cast<char*>(to);
    while (n > 0) {
        ssize_t got = recv(fd, p, n, 0);
        if (got <= 0)
            return false;
        p += got;
        n -= size_t(got);
    }
    return true;
}

bool readFrame(int fd, Frame* out) {
    unsigned char head[8];
    if (!readAll(fd, head, sizeof head))
        return false;
    uint32_t length = head[0] | head[1] << 8 | head[2] << 16 | uint32_t(head[3]) << 24;
    out->type = int32_t(head[4] | head[5] << 8 | head[6] << 16 | uint32_t(head[7]) << 24);
    if (length < 8 || length > (1u << 20))
        return false;
    out->body.assign(length - 8, '\0');
    return readAll(fd, out->body.data(), out->body.size());
}

void sendFrame(int fd, int32_t type) {
    const unsigned char frame[] = {9, 0, 0, 0, uint8_t(type), uint8_t(type >> 8), 0, 0, 0};
    ASSERT_EQ(send(fd, frame, sizeof frame, 0), ssize_t(sizeof frame));
}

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

bool alive(int pid) {
    if (pid <= 0 || kill(pid, 0) != 0)
        return false;
    std::string stat = hvtest::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

class GuiProxy : public ::testing::Test {
protected:
    /* start - the machine with its auditor: the real one, or the program of a role */
    void start(const std::string& proxiesCfg = "", const char* auditor = nullptr, bool faraway = false) {
        hvtest::MachineOptions options;
        /* "faraway" is known but never answers; the network manager gives it up after a second. */
        if (faraway)
            options.machines = std::string("[faraway]\nId=5\nNetworks=") + hvtest::kUnreachableNetwork + "\n";
        options.programs =
            hvtest::ProgramStanza("Auditor",
                                  auditor != nullptr ? std::string(auditor) : hvtest::BuiltProgram("hvavp")) +
            hvtest::ProgramStanza("GUI Proxy", hvtest::BuiltProgram("hvguiproxy")) +
            hvtest::ProgramStanza("Test Plugin", "bin/testplugin.sh") +
            /* a service that answers a logon over its channel as the auditor would */
            hvtest::ProgramStanza("Impostor", "bin/channelauditor.sh");
        options.procmgr = hvtest::StartOfDayStanza("Auditor", 1, true);
        options.roles = {"testplugin", "fakeauditor", "channelauditor"};
        machine_ = std::make_unique<hvtest::Machine>(options);
        mkdir(machine_->home.file("db").c_str(), 0755);
        if (!proxiesCfg.empty())
            machine_->home.write("config/proxies.cfg", proxiesCfg);
        if (faraway)
            machine_->home.write("config/hvnmgr.cfg", "[Timeouts]\nConnect=1\n");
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
        for (int fd : sockets_)
            close(fd);
        ObjRelease(&foreman_);
        if (foremanPid_ > 0) {
            kill(foremanPid_, SIGTERM);
            hvtest::WaitExit(foremanPid_, 20s);
        }
    }

    std::vector<std::string> lines(const std::string& prefix) const {
        return hvtest::LinesStartingWith(out_, prefix);
    }
    std::vector<std::string> plugin(const std::string& prefix) const {
        return hvtest::LinesStartingWith(machine_->home.file("plugin.rec"), prefix);
    }
    std::string proxyTrace() const { return hvtest::TraceTextIn(machine_->home.path(), "hvguiproxy"); }
    std::string foremanTrace() const { return hvtest::TraceTextIn(machine_->home.path(), "guiforeman"); }
    int proxyPid() const { return pidOf(hvtest::BuiltProgram("hvguiproxy"), machine_->home.path()); }
    /* proxyId - the proxy's process id in the machine, as the foreman learnt it from its task
     * return, or -1 */
    int32_t proxyId() const { return guiproxytest::ProxyIdIn(foremanTrace()); }

    void request(int32_t id, const char* service, MsgAddressO* to = nullptr,
                 const char* machine = "testhost") {
        FmanRequestPluginO* r = nullptr;
        ASSERT_TRUE(ObjCreate(&r, FmanRequestPluginO, FMAN_REQUEST_PLUGIN_MAGIC, FMAN_REQUEST_PLUGIN_FORMAT,
                              MemGetDefaultPoolId()));
        r->server = StrDuplicateIntoPool("testhost", MemGetDefaultPoolId());
        ProcAddressO* address = nullptr;
        ProcCreateAddress(&address, machine, service, 1);
        r->plugin = address;
        r->request = id;
        EXPECT_TRUE(MsgSendObject(to != nullptr ? to : foreman_, FMAN_REQUEST_PLUGIN_MSG, r));
        ObjRelease(&r);
    }

    /* connectGui - the GUI's side of the request: token, then MSG_CONNECTED_OK_MSG */
    int connectGui(int32_t id) {
        std::string line;
        EXPECT_TRUE(hvtest::WaitFor(
            [&] {
                for (const std::string& l : lines("listening "))
                    if (split(l).size() == 6 && split(l)[1] == std::to_string(id))
                        line = l;
                return !line.empty();
            },
            60s))
            << foremanTrace() << proxyTrace();
        if (line.empty())
            return -1;
        std::vector<std::string> words = split(line);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(uint16_t(std::stoi(words[4])));
        inet_pton(AF_INET, words[3].c_str(), &at.sin_addr);
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockets_.push_back(fd);
        timeval limit{20, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0) << strerror(errno);
        unsigned char token[MSG_CONNECT_TOKEN_SIZE];
        for (size_t i = 0; i < sizeof token; i++)
            token[i] = static_cast<unsigned char>(std::stoi(words[5].substr(2 * i, 2), nullptr, 16));
        EXPECT_EQ(send(fd, token, sizeof token, 0), ssize_t(sizeof token));
        sendFrame(fd, MSG_CONNECTED_OK_MSG);
        return fd;
    }

    std::unique_ptr<hvtest::Machine> machine_;
    std::string out_;
    int foremanPid_ = -1;
    MsgAddressO* foreman_ = nullptr;
    std::vector<int> sockets_;
};

TEST_F(GuiProxy, HeldPacketsReachTheGuiInOrderAndThePluginLearnsTheForemanBehindTheProxy) {
    start();
    request(3, "Test Plugin");
    ASSERT_TRUE(hvtest::WaitFor([&] { return !plugin("open").empty(); }, 60s)) << proxyTrace();
    /* The three early ones are held in the proxy until the GUI side exists. */
    int gui = connectGui(3);
    ASSERT_GE(gui, 0);
    std::vector<Frame> early;
    for (int i = 0; i < 3; i++) {
        Frame f;
        ASSERT_TRUE(readFrame(gui, &f)) << proxyTrace();
        early.push_back(f);
    }
    const char* words[] = {"one", "two", "three"};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(early[i].type, kEarly);
        EXPECT_NE(early[i].body.find(words[i]), std::string::npos) << i;
    }
    sendFrame(gui, kHello);
    Frame reply;
    ASSERT_TRUE(readFrame(gui, &reply)) << proxyTrace();
    /* Neither the authorisation nor the proxy source comes back to the GUI side. */
    EXPECT_EQ(reply.type, kReply) << proxyTrace() << hvtest::TraceTextIn(machine_->home.path(), "testplugin");
    EXPECT_NE(reply.body.find("reply"), std::string::npos);
    EXPECT_EQ(plugin("got "), (std::vector<std::string>{"got " + std::to_string(MSG_CONNECTED_OK_MSG),
                                                        "got " + std::to_string(kHello)}));
    EXPECT_EQ(plugin("peer "), std::vector<std::string>{"peer " + std::to_string(MsgGetProcessId(foreman_))});
    EXPECT_NE(proxyTrace().find("It's OK to run"), std::string::npos);
}

TEST_F(GuiProxy, ALogonThroughTheProxyReachesTheServiceSideOnly) {
    start("", "bin/fakeauditor.sh");
    request(12, "Test Plugin");
    ASSERT_TRUE(hvtest::WaitFor([&] { return !plugin("open").empty(); }, 60s)) << proxyTrace();
    /* The auditor's word that the user logged on, before the GUI connects. */
    int32_t id = proxyId();
    ASSERT_GT(id, 0) << foremanTrace();
    hvtest::WriteFile(machine_->home.file("logon.to"), "testhost " + std::to_string(id));
    ASSERT_TRUE(hvtest::WaitFor(
        [&] { return proxyTrace().find("Sending auth to existing connection") != std::string::npos; }, 30s))
        << proxyTrace();
    int gui = connectGui(12);
    ASSERT_GE(gui, 0);
    Frame f;
    for (int i = 0; i < 3; i++)
        ASSERT_TRUE(readFrame(gui, &f)) << proxyTrace();
    /* A GUI cannot speak for the auditor: its authorisation frame does not reach the plug-in. */
    sendFrame(gui, MSG_CHANNEL_AUTH_MSG);
    sendFrame(gui, kHello);
    ASSERT_TRUE(readFrame(gui, &f)) << proxyTrace();
    EXPECT_EQ(f.type, kReply); /* no MSG_CHANNEL_AUTH_MSG came this way */
    /* The plug-in had the logon with the GUI's MSG_CONNECTED_OK_MSG, before the proxy named
     * the foreman behind it. */
    EXPECT_EQ(plugin("auth "), std::vector<std::string>{"auth user-1"})
        << proxyTrace() << hvtest::TraceTextIn(machine_->home.path(), "testplugin");
    EXPECT_EQ(plugin("got "), (std::vector<std::string>{"got " + std::to_string(MSG_CONNECTED_OK_MSG),
                                                        "got " + std::to_string(kHello)}));
}

TEST_F(GuiProxy, ALogonAnsweredOverTheAuditorsChannelReachesTheServiceAskedForNext) {
    start("", "bin/channelauditor.sh");
    /* The GUI logs on over its channel to the auditor, which answers there only. */
    request(20, "Auditor");
    int auditor = connectGui(20);
    ASSERT_GE(auditor, 0);
    sendFrame(auditor, AUD_LOGON_REQUEST_MSG);
    Frame f;
    ASSERT_TRUE(readFrame(auditor, &f)) << proxyTrace();
    EXPECT_EQ(f.type, AUD_LOGON_RESPONSE_MSG) << proxyTrace();
    /* The service the GUI asks for next has the logon with the GUI's connect. */
    request(21, "Test Plugin");
    ASSERT_TRUE(hvtest::WaitFor([&] { return !plugin("open").empty(); }, 60s)) << proxyTrace();
    int gui = connectGui(21);
    ASSERT_GE(gui, 0);
    for (int i = 0; i < 3; i++)
        ASSERT_TRUE(readFrame(gui, &f)) << proxyTrace();
    sendFrame(gui, kHello);
    ASSERT_TRUE(readFrame(gui, &f)) << proxyTrace();
    EXPECT_EQ(f.type, kReply);
    EXPECT_EQ(plugin("auth "), std::vector<std::string>{"auth user-2"})
        << proxyTrace() << hvtest::TraceTextIn(machine_->home.path(), "testplugin");
}

TEST_F(GuiProxy, ALogonAnsweredOverAnotherServicesChannelGivesTheNextServiceNoLogon) {
    start();
    /* Another service answers the GUI's logon over its channel: the GUI gets the answer,
     * but only this machine's auditor speaks for a logon. */
    request(30, "Impostor");
    int impostor = connectGui(30);
    ASSERT_GE(impostor, 0);
    sendFrame(impostor, AUD_LOGON_REQUEST_MSG);
    Frame f;
    ASSERT_TRUE(readFrame(impostor, &f)) << proxyTrace();
    EXPECT_EQ(f.type, AUD_LOGON_RESPONSE_MSG) << proxyTrace();
    request(31, "Test Plugin");
    ASSERT_TRUE(hvtest::WaitFor([&] { return !plugin("open").empty(); }, 60s)) << proxyTrace();
    int gui = connectGui(31);
    ASSERT_GE(gui, 0);
    for (int i = 0; i < 3; i++)
        ASSERT_TRUE(readFrame(gui, &f)) << proxyTrace();
    sendFrame(gui, kHello);
    ASSERT_TRUE(readFrame(gui, &f)) << proxyTrace();
    EXPECT_EQ(f.type, kReply);
    EXPECT_TRUE(plugin("auth ").empty()) << proxyTrace();
}

TEST_F(GuiProxy, AConnectionWithoutTheTokenIsRefused) {
    start();
    request(4, "Test Plugin");
    std::string line;
    ASSERT_TRUE(hvtest::WaitFor([&] { return !lines("listening ").empty(); }, 60s)) << proxyTrace();
    std::vector<std::string> words = split(lines("listening ")[0]);
    ASSERT_EQ(words.size(), 6u);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(uint16_t(std::stoi(words[4])));
    inet_pton(AF_INET, words[3].c_str(), &at.sin_addr);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockets_.push_back(fd);
    timeval limit{20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    char wrong[MSG_CONNECT_TOKEN_SIZE];
    memset(wrong, 0x33, sizeof wrong);
    ASSERT_EQ(send(fd, wrong, sizeof wrong, 0), ssize_t(sizeof wrong));
    char byte;
    EXPECT_EQ(recv(fd, &byte, 1, 0), 0); /* closed, not timed out */
    /* The listener goes on waiting for the GUI itself. */
    int gui = connectGui(4);
    Frame f;
    ASSERT_TRUE(readFrame(gui, &f));
    EXPECT_EQ(f.type, kEarly);
}

TEST_F(GuiProxy, AKilledPluginIsReportedOnceAndItsGuiChannelCloses) {
    start();
    request(5, "Test Plugin");
    int gui = connectGui(5);
    ASSERT_GE(gui, 0);
    Frame f;
    for (int i = 0; i < 3; i++)
        ASSERT_TRUE(readFrame(gui, &f));
    ASSERT_FALSE(plugin("pid ").empty());
    int pid = std::stoi(split(plugin("pid ")[0])[1]);
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    /* The proxy closes the GUI's channel: a disconnect request, then the end. */
    bool open = readFrame(gui, &f);
    if (open) {
        EXPECT_EQ(f.type, MSG_DISCONNECT_MSG);
    }
    EXPECT_FALSE(open && readFrame(gui, &f));
    /* The proxy passes the death on to the foreman once, and the foreman, believing its own
     * proxy for the plug-in of that server's request, fails the request. */
    ASSERT_TRUE(hvtest::WaitFor([&] { return !lines("failed 5 ").empty(); }, 30s))
        << proxyTrace() << foremanTrace();
    EXPECT_EQ(foremanTrace().find("Ignoring PMGR_PROCESS_DIED_MSG"), std::string::npos);
    /* Once: a second report would come before the answer to a request made after it. */
    const std::string died = "Got a PMGR_PROCESS_DIED_MSG for testhost:" + split(plugin("id ")[0])[1];
    request(6, "Test Plugin");
    ASSERT_TRUE(hvtest::WaitFor([&] { return plugin("open").size() == 2; }, 60s)) << proxyTrace();
    std::string trace = foremanTrace();
    size_t first = trace.find(died);
    ASSERT_NE(first, std::string::npos) << trace;
    EXPECT_EQ(trace.find(died, first + 1), std::string::npos) << trace;
    EXPECT_EQ(lines("failed ").size(), 1u);
    EXPECT_TRUE(alive(proxyPid()));
}

TEST_F(GuiProxy, OnlyTheForemanMayAskOrEndAndItsDeathEndsTheProxy) {
    start();
    request(7, "Test Plugin");
    ASSERT_TRUE(hvtest::WaitFor([&] { return plugin("open").size() == 1; }, 60s)) << proxyTrace();
    int pid = proxyPid();
    ASSERT_GT(pid, 0);
    /* The proxy's address, as the foreman learnt it from the proxy's task return. */
    const std::string key = "Got Service -1 address ";
    std::string trace = foremanTrace();
    size_t at = trace.find(key);
    ASSERT_NE(at, std::string::npos) << trace;
    std::string address = trace.substr(at + key.size(), trace.find('\n', at) - at - key.size());
    size_t colon = address.rfind(' ');
    ASSERT_NE(colon, std::string::npos) << address;
    MsgAddressO* proxy = nullptr;
    MsgCreateAddress(&proxy, address.substr(0, colon).c_str(), std::stoi(address.substr(colon + 1)));
    /* From this process, a stranger: a request and a kill change nothing. */
    request(70, "Test Plugin", proxy);
    EXPECT_TRUE(MsgSendObject(proxy, FMAN_PROXY_KILL_YOURSELF_MSG, nullptr));
    ObjRelease(&proxy);
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            return proxyTrace().find("Message " + std::to_string(FMAN_PROXY_KILL_YOURSELF_MSG) + " from") !=
                   std::string::npos;
        },
        30s))
        << proxyTrace();
    EXPECT_NE(proxyTrace().find("Message " + std::to_string(FMAN_REQUEST_PLUGIN_MSG) +
                                " from testhost:" + std::to_string(kGuiId) + ", not the foreman: ignored"),
              std::string::npos)
        << proxyTrace();
    EXPECT_EQ(plugin("open").size(), 1u);
    EXPECT_TRUE(alive(pid));
    kill(foremanPid_, SIGKILL);
    hvtest::WaitExit(foremanPid_, 20s);
    foremanPid_ = -1;
    EXPECT_TRUE(hvtest::WaitFor([&] { return !alive(pid); }, 30s)) << proxyTrace();
    EXPECT_NE(proxyTrace().find("Gui has died, shutdown proxy"), std::string::npos);
}

TEST_F(GuiProxy, AConfiguredReasonRefusesTheForemanWhichEndsTheProxy) {
    start("[Do not run]\nReason=maint\n");
    request(8, "Test Plugin");
    ASSERT_TRUE(hvtest::WaitFor([&] { return !lines("proxy-failed ").empty(); }, 30s))
        << foremanTrace() << proxyTrace();
    EXPECT_EQ(lines("proxy-failed "), std::vector<std::string>{"proxy-failed testhost 22 8 0 maint"});
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            return proxyTrace().find("Got please-die confirmation from GUI. Exiting...") != std::string::npos;
        },
        30s))
        << proxyTrace();
    EXPECT_NE(proxyTrace().find("Wont run - stanza present with reason 'maint'"), std::string::npos);
    EXPECT_TRUE(plugin("open").empty());
}

TEST_F(GuiProxy, TaskReturnsTheProxyPassesOnReachTheForemanAndAFailedOneFailsTheRequest) {
    start();
    /* The process manager cannot start what programs.cfg does not name; its failed return
     * comes to the proxy, which passes it to the foreman. */
    request(9, "No Such Service");
    ASSERT_TRUE(hvtest::WaitFor([&] { return !lines("failed ").empty(); }, 60s))
        << proxyTrace() << foremanTrace();
    std::vector<std::string> failed = split(lines("failed ")[0]);
    ASSERT_GE(failed.size(), 3u);
    EXPECT_EQ(failed[1], "9");
    EXPECT_NE(failed[2], "0");
    EXPECT_EQ(foremanTrace().find("Ignoring PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG"), std::string::npos);
    /* A task for a machine the proxy cannot even name is never sent: "Invalid Arguments". */
    request(11, "Test Plugin", nullptr, "nosuchhost");
    ASSERT_TRUE(hvtest::WaitFor([&] { return lines("failed ").size() == 2; }, 60s))
        << proxyTrace() << foremanTrace();
    EXPECT_EQ(lines("failed ")[1], "failed 11 7 Invalid Arguments");
    /* A started one names the plug-in for the foreman. */
    request(10, "Test Plugin");
    ASSERT_TRUE(hvtest::WaitFor(
        [&] { return foremanTrace().find("Got Service 10 address") != std::string::npos; }, 60s))
        << foremanTrace();
}

TEST_F(GuiProxy, ATaskThatComesBackUndeliveredFailsItsRequestOnce) {
    start("", nullptr, true);
    /* The task goes out for a machine that never answers; the network manager returns it
     * undelivered, and the message layer answers it as a failed task return. */
    request(13, "Test Plugin", nullptr, "faraway");
    ASSERT_TRUE(hvtest::WaitFor([&] { return !lines("failed 13 ").empty(); }, 60s))
        << proxyTrace() << foremanTrace() << machine_->NmgrTraceText();
    EXPECT_EQ(lines("failed 13 "),
              std::vector<std::string>{"failed 13 17 The remote machine is unreachable"});
    /* The proxy goes on serving its foreman. */
    request(14, "Test Plugin");
    ASSERT_TRUE(hvtest::WaitFor([&] { return plugin("open").size() == 1; }, 60s)) << proxyTrace();
    EXPECT_EQ(lines("failed ").size(), 1u);
    EXPECT_TRUE(alive(proxyPid()));
}

} // namespace
