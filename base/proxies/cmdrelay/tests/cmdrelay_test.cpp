// The command-line proxy started by the real process manager for the real auditor, with tools
// of the test on the command-line library's sessions, or speaking the protocol themselves where
// they misbehave: the session table and its refusals, the log daemon read
// through a session as directly, a target of the test that sees the logon, the tool behind the
// proxy and every relayed message as the tool sent it, and the ends of a session.
#include <dirent.h>
#include <gtest/gtest.h>
#include <regex.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "auditor/audconnect.h"
#include "auditor/audusers.h"
#include "cli/clisession.h"
#include "core/list.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/msgconnect.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "hv/scoped.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "logread.h"
#include "messages/msgcli.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"
#include "privseed.h"
#include "servicetask.h"

namespace {

using namespace std::chrono_literals;
using hvtest::kAdminPassword;

constexpr char kForeignLogonText[] = "Logon request not from this session's tool";

std::string gNotes;

void note(const std::string& line) {
    hvtest::AppendLine(gNotes, line);
}

std::string serial(void* object) {
    if (object == nullptr)
        return "none";
    int32_t size = ObjSerializedSize(object);
    std::string bytes(size_t(size > 0 ? size : 0), '\0');
    if (size <= 0 || !ObjSerializeToMemorySized(object, bytes.data(), size))
        return "unserialisable";
    return bytes;
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

/* ---- The tool's side ---- */

/* Session - a tool's session: its channel (one reference, or null), the proxy's process id
 * and what the start said: "logon 1", or the library's failure text */
struct Session {
    MsgAddressO* channel = nullptr;
    int32_t proxy = 0;
    std::string said;
};

/* peerOf - the process id at the other end of a channel */
int32_t peerOf(MsgAddressO* channel) {
    MsgChannelO* c = nullptr;
    if (MsgGetChannel(&c, channel) != 1)
        return 0;
    int32_t id = c->peerAddress != nullptr ? MsgGetProcessId(c->peerAddress) : 0;
    ObjRelease(&c);
    return id;
}

/* openSession - a session of the library as the account with the password */
Session openSession(int32_t type, const char* account, const char* password) {
    setenv(CLI_ACCOUNT_VARIABLE, account, 1);
    setenv(CLI_PASSWORD_VARIABLE, password != nullptr ? password : "", 1);
    Session s;
    char* error = nullptr;
    if (CliInitSession(&s.channel, &error, SysLocalMachineName(), type) == 1) {
        s.said = "logon 1";
        s.proxy = peerOf(s.channel);
    } else {
        s.said = error != nullptr ? error : "(no text)";
    }
    if (error != nullptr)
        MemFree(&error);
    return s;
}

void closeSession(Session& s) {
    if (s.channel != nullptr)
        MsgChannelClose(&s.channel);
}

/* The cases below play a tool that misbehaves (a request before its logon, a logon sent to
 * the proxy's process instead of the channel, a launch watched from outside), which the
 * library never does: they speak the protocol themselves. */

/* RawSession - the proxy's channel and address, taken before any logon */
struct RawSession {
    MsgAddressO* channel = nullptr;
    MsgAddressO* proxy = nullptr;
};

/* rawStart - 4077 to the auditor and the proxy's channel completed; false when none came */
bool rawStart(RawSession& s, int32_t type) {
    MsgAddressO* auditor = nullptr;
    AudCliSessionRequestO* request = nullptr;
    MsgCreateAddress(&auditor, SysLocalMachineName(), MSG_AUDITOR_PROCESS_ID);
    ObjCreate(&request, AudCliSessionRequestO, AUD_CLI_SESSION_REQUEST_MAGIC, AUD_CLI_SESSION_REQUEST_FORMAT,
              MemGetDefaultPoolId());
    request->number = type;
    bool sent = MsgSendObject(auditor, AUD_START_CLI_SESSION_REQUEST_MSG, request) == 1;
    ObjRelease(&request);
    ObjRelease(&auditor);
    MsgMessageO* connect = sent ? hvtest::AwaitMessage(MSG_CONNECT_MSG, 60s) : nullptr;
    if (connect == nullptr)
        return false;
    MsgCreateAddress(&s.proxy, MsgGetMachineName(connect->source), MsgGetProcessId(connect->source));
    bool ok = MsgChannelCompleteInternal(&s.channel, connect, 1, 1, 1) == 1 && s.channel != nullptr;
    ObjRelease(&connect);
    return ok;
}

/* rawLogon - the logon on an open channel: "logon 1", "logon 0 '<reason>'", "logon 0 none",
 * "not sent" (the channel is down) or "no reply" */
std::string rawLogon(MsgAddressO* channel, const char* account, const char* password) {
    CliProxyLogonRequestO* request = nullptr;
    ObjCreate(&request, CliProxyLogonRequestO, CLI_PROXY_LOGON_REQUEST_MAGIC, CLI_PROXY_LOGON_REQUEST_FORMAT,
              MemGetDefaultPoolId());
    request->account = ObjStringNew(account);
    request->password = ObjStringNew(password);
    bool sent = MsgSendObject(channel, CLI_PROXY_LOGON_REQUEST_MSG, request) == 1;
    ObjRelease(&request);
    if (!sent)
        return "not sent";
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 120, 0);
    MsgMessageO* reply = nullptr;
    MsgWaitMessageWithTimeout(&reply, channel, CLI_PROXY_LOGON_REPLY_MSG, limit);
    ObjRelease(&limit);
    auto* body = reply != nullptr ? static_cast<CliProxyLogonReplyO*>(reply->body) : nullptr;
    std::string said = "no reply";
    if (ObjCheckType(body, CLI_PROXY_LOGON_REPLY_MAGIC))
        said = body->success
                   ? "logon 1"
                   : "logon 0 " + (ObjCheckType(body->reason, OBJ_STRING_MAGIC)
                                       ? "'" + std::string(static_cast<ObjStringO*>(body->reason)->text) + "'"
                                       : std::string("none"));
    ObjRelease(&reply);
    return said;
}

void rawClose(RawSession& s) {
    if (s.channel != nullptr)
        MsgChannelClose(&s.channel);
    ObjRelease(&s.proxy);
}

/* tool - a child joined to the machine that runs the work; its exit status */
int tool(const std::function<int()>& work) {
    return hvtest::runProbe("Cli tool", work, "clitool.log");
}

/* The log daemon's answers to a request until its end: the texts of the records. */
std::vector<std::string> readUntilEnd(MsgAddressO* from, int seconds) {
    std::vector<std::string> texts;
    const int32_t types[] = {LOGD_LOG_MSG, LOGD_END_OF_REQUEST_MSG, -1};
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, seconds, 0);
    for (;;) {
        MsgMessageO* m = nullptr;
        if (MsgWaitMultipleMessagesWithTimeout(&m, from, types, limit) != 1 || m == nullptr) {
            texts.push_back("(no end)");
            break;
        }
        bool end = m->type == LOGD_END_OF_REQUEST_MSG;
        auto* list = static_cast<ListO*>(m->body);
        if (!end && ObjCheckType(list, LIST_MAGIC))
            for (ListNodeO* n = list->first; n != nullptr; n = n->next) {
                char* text = LogGetLogString(n->item, nullptr);
                texts.push_back(text != nullptr ? text : "");
                if (text != nullptr)
                    MemFree(&text);
            }
        ObjRelease(&m);
        if (end)
            break;
    }
    ObjRelease(&limit);
    return texts;
}

void requestClass(MsgAddressO* to, const char* recordClass) {
    ListO* classes = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    ObjStringO* name = ObjStringNew(recordClass);
    ListAddLastItem(classes, name);
    ObjRelease(&name);
    LogdRequestEntriesO* r = LogBuildRequest(0, nullptr, 0, -1, int32_t(time(nullptr)) + 3600, nullptr, -1, 0,
                                             classes, nullptr, 0, nullptr, 0);
    ObjRelease(&classes);
    MsgSendObject(to, LOGD_REQUEST_ENTRIES_MSG, r);
    ObjRelease(&r);
}

/* target - plays a daemon of the session table (by its fixed id): completes the proxy's
 * channel, notes the logon and the tool behind it, and echoes every message it gets on the
 * channel until it gets PLUGIN_CANCEL_MSG, on which it closes the channel */
int target(int32_t id) {
    if (!hvtest::JoinAs(id))
        return 80;
    note("target up");
    MsgMessageO* connect = hvtest::AwaitMessage(MSG_CONNECT_MSG, 120s);
    MsgAddressO* channel = nullptr;
    if (connect == nullptr || MsgChannelCompleteInternal(&channel, connect, 1, 1, 1) != 1)
        return 81;
    ObjRelease(&connect);
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 120, 0);
    for (;;) {
        MsgMessageO* m = nullptr;
        if (TimeTimeoutHasExpired(limit))
            break;
        /* one select step: nothing when what came was for the message layer itself */
        if (MsgReceive(&m, limit) != 1 || m == nullptr)
            continue;
        if (!MsgIsFrom(m, channel)) {
            ObjRelease(&m);
            continue;
        }
        if (m->type == MSG_CHANNEL_DOWN_MSG) {
            ObjRelease(&m);
            break;
        }
        if (m->type == PLUGIN_CANCEL_MSG) {
            ObjRelease(&m);
            note("target closes");
            MsgChannelClose(&channel);
            break;
        }
        void* auth = nullptr;
        MsgChannelGetAuth(&auth, channel);
        void* peer = nullptr;
        MsgGetProxyPeer(&peer, m);
        std::string behind = "none";
        if (peer != nullptr)
            behind = std::string(MsgGetMachineName(static_cast<MsgAddressO*>(peer))) + ":" +
                     std::to_string(MsgGetProcessId(static_cast<MsgAddressO*>(peer)));
        std::string user = "none";
        AudUserIdResponseO* who = nullptr;
        char* error = nullptr;
        if (auth != nullptr && AudConnect(SysLocalMachineName()) == 1 &&
            AudGetUser(&error, &who, auth) == 1 && who != nullptr)
            user = who->account != nullptr ? who->account : "?";
        if (error != nullptr)
            MemFree(&error);
        ObjRelease(&who);
        note("target got " + std::to_string(m->type) + " " + hex(serial(m->body)) + " auth " +
             (auth != nullptr ? ObjNameFromObject(auth) : "none") + " user " + user + " behind " + behind);
        ObjRelease(&auth);
        ObjRelease(&peer);
        MsgSendObject(channel, m->type, m->body);
        ObjRelease(&m);
    }
    ObjRelease(&limit);
    ProcCleanup(0);
    return 0;
}

std::string self() {
    MsgAddressO* me = MsgLocalAddress();
    return std::string(MsgGetMachineName(me)) + ":" + std::to_string(MsgGetProcessId(me));
}

class CmdRelay : public ::testing::Test {
protected:
    void start(bool withAuditor = true) {
        hvtest::MachineOptions options;
        options.programs = hvtest::ProgramStanza("Cli Proxy", hvtest::BuiltProgram("cmdrelay")) +
                           hvtest::ProgramStanza("Database Browser", browser_);
        if (withAuditor) {
            options.programs += hvtest::LogDaemonPrograms();
            options.procmgr = hvtest::LogDaemonStartOfDay(1);
        }
        options.configureExtra = "\n[Locale]\nCatalog=Testish\n";
        machine_ = std::make_unique<hvtest::Machine>(options);
        hvtest::PrepareLogDaemonHome(machine_->home.path());
        machine_->home.write("locale/Testish/locale.ctl",
                             std::string("3086 \"") + kForeignLogonText + "\"\n3087 \"Logon Denied \"\n");
        ASSERT_TRUE(hvtest::seed(machine_->home.path()));
        gNotes = machine_->home.file("notes");
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
        if (!withAuditor)
            return;
        ASSERT_TRUE(hvtest::AuditorStarted(machine_->home.path()));
        ASSERT_TRUE(hvtest::WaitFor([&] { return hvtest::LogDaemonReady(machine_->home.path()); }, 60s));
    }

    std::string relayTraces() const { return hvtest::TraceTextIn(machine_->home.path(), "cmdrelay"); }

    /* exited - the process manager saw the proxy of that id end with the status */
    bool exited(int32_t id, int status) const {
        return hvtest::WaitFor(
            [&] {
                return machine_->Traced("Process " + std::to_string(id) + " exited with status " +
                                        std::to_string(status));
            },
            60s);
    }

    std::vector<std::string> noted(const std::string& prefix) const {
        return hvtest::LinesStartingWith(gNotes, prefix);
    }

    /* relayThrough - a session of the type whose daemon of that id the test plays */
    void relayThrough(int32_t sessionType, int32_t id);

    std::unique_ptr<hvtest::Machine> machine_;
    /* the program of the "Database Browser" service */
    std::string browser_ = hvtest::BuiltProgram("hvbrowsedb");
};

TEST_F(CmdRelay, TheSessionTableDecidesTheTargetAndRefusalsCarryTheirReasons) {
    start();
    struct Case {
        int32_t type;
        const char* account;
        const char* password;
        const char* outcome;
    };
    const std::vector<Case> cases = {
        {1, "admin", kAdminPassword, "logon 1"},
        {4, "admin", kAdminPassword, "logon 1"},
        {7, "admin", kAdminPassword, "logon 1"},
        {0, "admin", kAdminPassword, "Failed to logon: 'Failed to start the service of the session'"},
        {8, "admin", kAdminPassword, "Failed to logon: 'Failed to start the service of the session'"},
        {1, "admin", "not-the-password", "Failed to logon: 'Account or password refused by the auditor'"},
        {1, "nobody", "", "Failed to logon: 'Account or password refused by the auditor'"},
    };
    ASSERT_EQ(tool([&] {
                  for (const Case& c : cases) {
                      Session s = openSession(c.type, c.account, c.password);
                      note("case " + std::to_string(c.type) + " " + c.account + " " + s.said);
                      /* the library hands over the channel, and so names the proxy, on a logon only */
                      if (s.channel != nullptr)
                          note("proxy " + std::to_string(s.proxy));
                      closeSession(s);
                  }
                  return 0;
              }),
              0);
    std::vector<std::string> got = noted("case ");
    ASSERT_EQ(got.size(), cases.size());
    for (size_t i = 0; i < cases.size(); i++)
        EXPECT_EQ(got[i],
                  "case " + std::to_string(cases[i].type) + " " + cases[i].account + " " + cases[i].outcome);
    std::string traces = relayTraces();
    for (const char* line : {"Session type is: Auditor", "Session type is: log daemon",
                             "Unknown Session type 8", "Unknown Session type 0", "Task started successfully"})
        EXPECT_NE(traces.find(line), std::string::npos) << line;
    /* Every proxy ends with its tool's channel, with status 0. */
    for (const std::string& line : noted("proxy ")) {
        int32_t id = std::stoi(line.substr(6));
        ASSERT_GT(id, 0);
        EXPECT_TRUE(exited(id, 0)) << id;
    }
    /* The log file names: "cmdrelay", ten digits, ".log". */
    regex_t pattern;
    ASSERT_EQ(regcomp(&pattern, "^cmdrelay[0-9]{10}\\.log$", REG_EXTENDED | REG_NOSUB), 0);
    int logs = 0;
    for (const std::string& dir : {machine_->home.file("trace"), machine_->home.file("logs")}) {
        DIR* d = opendir(dir.c_str());
        for (dirent* e = d != nullptr ? readdir(d) : nullptr; e != nullptr; e = readdir(d))
            if (std::string(e->d_name).rfind("cmdrelay", 0) == 0) {
                EXPECT_EQ(regexec(&pattern, e->d_name, 0, nullptr, 0), 0) << e->d_name;
                ++logs;
            }
        if (d != nullptr)
            closedir(d);
    }
    regfree(&pattern);
    EXPECT_GT(logs, 0);
}

TEST_F(CmdRelay, ALogDaemonSessionReadsWhatADirectReadReadsAndNothingBeforeTheLogon) {
    start();
    ASSERT_EQ(tool([] {
                  LogSetAddress(MsgLocalAddress());
                  LogSetClass("Relayed");
                  for (int i = 0; i < 150; i++)
                      LogMessage(100002, 32, nullptr, "record %d", i);
                  MsgAddressO* daemon = hvtest::LocalProcess(MSG_LOGDAEMON_PROCESS_ID);
                  /* the records are stored once a direct read sees them all */
                  std::vector<std::string> direct;
                  hvtest::WaitFor(
                      [&] {
                          requestClass(daemon, "Relayed");
                          direct = readUntilEnd(daemon, 30);
                          return direct.size() == 150;
                      },
                      30s);
                  RawSession s;
                  if (!rawStart(s, 4))
                      return 1;
                  requestClass(s.channel, "Relayed");
                  note("logon " + rawLogon(s.channel, "admin", kAdminPassword));
                  requestClass(s.channel, "Relayed");
                  std::vector<std::string> relayed = readUntilEnd(s.channel, 60);
                  note(std::string("same ") + (relayed == direct ? "yes" : "no") + " " +
                       std::to_string(relayed.size()) + " " + std::to_string(direct.size()));
                  /* The early request was never relayed: no second answer follows. */
                  std::vector<std::string> more = readUntilEnd(s.channel, 3);
                  note("more " + std::to_string(more.size()) + " " + (more.empty() ? "" : more.back()));
                  rawClose(s);
                  ObjRelease(&daemon);
                  return 0;
              }),
              0);
    EXPECT_EQ(noted("logon "), std::vector<std::string>{"logon logon 1"});
    EXPECT_EQ(noted("same "), std::vector<std::string>{"same yes 150 150"});
    EXPECT_EQ(noted("more "), std::vector<std::string>{"more 1 (no end)"});
    EXPECT_NE(relayTraces().find("Message is not meant for us"), std::string::npos);
}

/* The media manager's and the scheduler's ids are played by a target of the test (this machine
 * runs neither daemon), which sees what those daemons would see. */
TEST_F(CmdRelay, TheTargetGetsTheLogonAndTheToolAndEveryMessagePassesUnchanged) {
    start();
    for (auto [type, id] : {std::pair{CLI_SESSION_MEDIA_MANAGER, 4}, std::pair{CLI_SESSION_SCHEDULER, 5}})
        relayThrough(type, id);
}

void CmdRelay::relayThrough(int32_t sessionType, int32_t id) {
    SCOPED_TRACE("session type " + std::to_string(sessionType));
    hvtest::WriteFile(gNotes, "");
    int daemon = hvtest::StartChild([id] { return target(id); });
    ASSERT_TRUE(hvtest::WaitFor([] { return !hvtest::LinesStartingWith(gNotes, "target up").empty(); }, 30s));
    ASSERT_EQ(tool([sessionType] {
                  note("tool at " + self());
                  Session s = openSession(sessionType, "admin", kAdminPassword);
                  note("logon " + s.said);
                  if (s.channel == nullptr)
                      return 1;
                  ObjStringO* text = ObjStringNew("a text, with\ttabs and \xc3\xa9");
                  ListO* list = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
                  /* an object of its own: one held twice is written with a share mark */
                  ObjStringO* item = ObjStringNew("in a list");
                  ListAddLastItem(list, item);
                  ObjRelease(&item);
                  ObjIntegerO* number = ObjIntegerNew(-7);
                  const std::vector<std::pair<int32_t, void*>> sent = {
                      {PLUGIN_DO_ACTION_MSG, text},
                      {LOGD_LOG_MSG, list},
                      {AUD_LOGON_REQUEST_MSG, number},
                      {CLI_PERMISSION_ALLOWED_REQUEST_MSG, nullptr},
                  };
                  for (const auto& [type, body] : sent) {
                      MsgSendObject(s.channel, type, body);
                      TimeTimeoutO* limit = nullptr;
                      TimeCreateAndSetTimeout(&limit, 30, 0);
                      MsgMessageO* back = nullptr;
                      bool got =
                          MsgWaitMessageWithTimeout(&back, s.channel, type, limit) == 1 && back != nullptr;
                      ObjRelease(&limit);
                      note("echo " + std::to_string(type) + " " +
                           (got && serial(back->body) == serial(body) ? "equal" : "differs"));
                      note("sent " + std::to_string(type) + " " + hex(serial(body)));
                      ObjRelease(&back);
                  }
                  ObjRelease(&text);
                  ObjRelease(&list);
                  ObjRelease(&number);
                  note("proxy " + std::to_string(s.proxy));
                  /* The target closes its channel: the proxy ends, and so does the tool's channel. */
                  MsgSendObject(s.channel, PLUGIN_CANCEL_MSG, nullptr);
                  MsgMessageO* down = hvtest::AwaitMessage(MSG_CHANNEL_DOWN_MSG, 60s);
                  note(std::string("tool channel ") + (down != nullptr ? "down" : "open"));
                  ObjRelease(&down);
                  closeSession(s);
                  return 0;
              }),
              0)
        << ::testing::PrintToString(noted(""));
    EXPECT_EQ(hvtest::WaitExit(daemon, 60s), 0) << ::testing::PrintToString(noted("target"));
    EXPECT_EQ(noted("logon "), std::vector<std::string>{"logon logon 1"});
    std::vector<std::string> toolLine = noted("tool at ");
    ASSERT_EQ(toolLine.size(), 1u);
    const std::string behind = toolLine[0].substr(8);
    std::vector<std::string> sent = noted("sent ");
    std::vector<std::string> got = noted("target got ");
    ASSERT_EQ(got.size(), sent.size());
    for (size_t i = 0; i < sent.size(); i++)
        EXPECT_EQ(got[i], "target got " + sent[i].substr(5) + " auth AUD_COOKIE user admin behind " + behind);
    for (const std::string& line : noted("echo "))
        EXPECT_NE(line.find(" equal"), std::string::npos) << line;
    EXPECT_EQ(noted("tool channel "), std::vector<std::string>{"tool channel down"});
    std::vector<std::string> proxy = noted("proxy ");
    ASSERT_EQ(proxy.size(), 1u);
    EXPECT_TRUE(exited(std::stoi(proxy[0].substr(6)), 0));
}

TEST_F(CmdRelay, ALogonFromOutsideTheToolChannelIsRefusedAndEndsTheProxy) {
    start();
    ASSERT_EQ(tool([] {
                  RawSession early;
                  if (!rawStart(early, 1))
                      return 1;
                  /* the same request, straight to the proxy's process */
                  note("proxy " + std::to_string(MsgGetProcessId(early.proxy)));
                  CliProxyLogonRequestO* request = nullptr;
                  ObjCreate(&request, CliProxyLogonRequestO, CLI_PROXY_LOGON_REQUEST_MAGIC,
                            CLI_PROXY_LOGON_REQUEST_FORMAT, MemGetDefaultPoolId());
                  request->account = ObjStringNew("admin");
                  request->password = ObjStringNew(kAdminPassword);
                  MsgSendObject(early.proxy, CLI_PROXY_LOGON_REQUEST_MSG, request);
                  ObjRelease(&request);
                  /* Not a wait on the proxy's address: the loss of the channel, when
                   * the proxy ends, may overtake the reply and would end such a wait. */
                  MsgMessageO* reply = hvtest::AwaitMessage(CLI_PROXY_LOGON_REPLY_MSG, 30s);
                  if (reply != nullptr && !MsgIsFrom(reply, early.proxy))
                      ObjRelease(&reply);
                  auto* body = reply != nullptr ? static_cast<CliProxyLogonReplyO*>(reply->body) : nullptr;
                  if (!ObjCheckType(body, CLI_PROXY_LOGON_REPLY_MAGIC))
                      note("direct no reply");
                  else
                      note("direct " + std::to_string(body->success) + " " +
                           (ObjCheckType(body->reason, OBJ_STRING_MAGIC)
                                ? static_cast<ObjStringO*>(body->reason)->text
                                : "none"));
                  ObjRelease(&reply);
                  note("channel " + rawLogon(early.channel, "admin", kAdminPassword));
                  rawClose(early);
                  return 0;
              }),
              0);
    EXPECT_EQ(noted("direct "), std::vector<std::string>{std::string("direct 0 ") + kForeignLogonText});
    std::vector<std::string> proxy = noted("proxy ");
    ASSERT_EQ(proxy.size(), 1u);
    EXPECT_TRUE(exited(std::stoi(proxy[0].substr(6)), 1)) << machine_->TraceText();
    EXPECT_NE(relayTraces().find("Received a CLI_PROXY_KILL_YOURSELF_MSG"), std::string::npos);
}

/* The forged-launch case: a local process (the forger) keeps telling the proxy that a task
 * started it and that it is ready, while a Database Browser session starts. The Database
 * Browser is played by a role of this program, which the process manager starts for the
 * proxy's task and which holds each step of the launch open until the forger has sent a round
 * that the proxy has provably received: the forger pings the proxy behind each round, and the
 * proxy's answer comes only after it has read what the forger sent before it.
 *
 *   1. The role, started, is not yet alive: the process manager keeps the proxy's task return
 *      until it is, so two rounds reach the proxy while it waits for that return.
 *   2. The role is alive and has its task: the return has gone out before the task, so a third
 *      round reaches the proxy while it waits for the readiness of the process it started.
 *   3. The role pings the proxy. A proxy still waiting for that readiness answers; a proxy that
 *      took a forged readiness has already opened its channel to the role, and its connect
 *      comes first. Only then does the role say it is ready.
 * A proxy that took a forged task return would open its channel to the forger instead. */
constexpr char kForgerPrefix[] = "forger round ";
constexpr char kRoundAsk[] = "ask round";

/* askRounds - asks the forger for more rounds and waits until it has noted that many in all */
bool askRounds(size_t more) {
    size_t want = hvtest::LinesStartingWith(gNotes, kForgerPrefix).size() + more;
    for (size_t i = 0; i < more; i++)
        note(kRoundAsk);
    return hvtest::WaitFor([want] { return hvtest::LinesStartingWith(gNotes, kForgerPrefix).size() >= want; },
                           120s);
}

/* heldBrowser - the Database Browser that holds its launch (above); its exit status */
int heldBrowser(const hvtest::Role& role) {
    gNotes = role.home + "/notes";
    note("browser started");
    if (!askRounds(2))
        return 20;
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_NEW_STYLE_TASKS, 1, PROC_TAG_WAITS_FOR_TASK, 1,
                            PROC_TAG_ID_TEXT, role.id.c_str(), PROC_TAG_TITLE, "Database Browser",
                            PROC_TAG_END))
        return 21;
    hv::ScopedObject<MsgMessageO> task(hvtest::AwaitOneOf({PMGR_TASK_MSG, MSG_CONNECT_MSG}, 60s));
    auto* body = task.p != nullptr ? static_cast<PmgrTaskExtO*>(task.p->body) : nullptr;
    if (task.p != nullptr && task.p->type == MSG_CONNECT_MSG) {
        note("browser got a channel before its task");
        return 22;
    }
    if (!ObjCheckType(body, PMGR_TASK_EXT_MAGIC) || !ObjCheckType(body->requester, MSG_ADDRESS_MAGIC))
        return 23;
    MsgAddressO* proxy = body->requester;
    if (!askRounds(1) || !hvtest::SendPing(proxy))
        return 24;
    hv::ScopedObject<MsgMessageO> connect(hvtest::AwaitOneOf({MSG_PONG_MSG, MSG_CONNECT_MSG}, 60s));
    if (connect.p == nullptr) {
        note("browser got no pong");
        return 25;
    }
    if (connect.p->type == MSG_PONG_MSG) {
        note("browser ready");
        MsgSendObject(proxy, CLI_PROCESS_READY_MSG, nullptr);
        ObjRelease(&connect.p);
        connect.p = hvtest::AwaitMessage(MSG_CONNECT_MSG, 60s);
    } else {
        /* taken so that the session ends at once and the case fails on what was noted */
        note("browser got a channel before its readiness");
    }
    MsgAddressO* channel = nullptr;
    if (connect.p == nullptr || MsgChannelCompleteInternal(&channel, connect.p, 1, 1, 1) != 1)
        return 26;
    note("browser channel open");
    /* The tool's close ends the proxy, and the proxy's end the channel. */
    hv::ScopedObject<MsgMessageO> down(hvtest::AwaitMessage(MSG_CHANNEL_DOWN_MSG, 120s));
    MsgChannelClose(&channel);
    ProcCleanup(0);
    return down.p != nullptr ? 0 : 27;
}

/* forgeRound - one round of forgeries to the proxy and the proxy's answer to the ping behind
 * it: "answered", "unanswered", or "offered a channel" when the proxy connected to the forger */
std::string forgeRound(MsgAddressO* proxy) {
    for (int32_t id = 0; id < 16; id++) {
        PmgrGiveServiceATaskReturnO* forged = nullptr;
        ObjCreate(&forged, PmgrGiveServiceATaskReturnO, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC,
                  PMGR_GIVE_SERVICE_A_TASK_RETURN_FORMAT, MemGetDefaultPoolId());
        forged->success = 1;
        forged->taskId = id;
        MsgCreateAddress(&forged->started, SysLocalMachineName(), MsgGetProcessId(MsgLocalAddress()));
        MsgSendObject(proxy, PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, forged);
        ObjRelease(&forged);
    }
    MsgSendObject(proxy, CLI_PROCESS_READY_MSG, nullptr);
    if (!hvtest::SendPing(proxy))
        return "unanswered";
    /* A proxy that opened its channel to the forger waits for it and answers no ping. */
    hv::ScopedObject<MsgMessageO> answer(hvtest::AwaitOneOf({MSG_PONG_MSG, MSG_CONNECT_MSG}, 30s));
    if (answer.p == nullptr)
        return "unanswered";
    return answer.p->type == MSG_CONNECT_MSG ? "offered a channel" : "answered";
}

/* forger - sends a round each time the held browser asks for one, until the stop file */
int forger(const std::string& stop) {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Forger", PROC_TAG_END))
        return 90;
    note("forger " + std::to_string(MsgGetProcessId(MsgLocalAddress())));
    if (!hvtest::WaitFor([] { return !hvtest::LinesStartingWith(gNotes, "proxy ").empty(); }, 60s))
        return 91;
    std::vector<std::string> line = hvtest::LinesStartingWith(gNotes, "proxy ");
    hv::ScopedObject<MsgAddressO> proxy(hvtest::LocalProcess(std::stoi(line[0].substr(6))));
    bool connected = false;
    size_t sent = 0;
    for (;;) {
        hvtest::WaitFor(
            [&] {
                return access(stop.c_str(), F_OK) == 0 ||
                       hvtest::LinesStartingWith(gNotes, kRoundAsk).size() > sent;
            },
            180s);
        if (hvtest::LinesStartingWith(gNotes, kRoundAsk).size() <= sent)
            break;
        std::string said = forgeRound(proxy.p);
        connected = connected || said == "offered a channel";
        note(kForgerPrefix + std::to_string(++sent) + " " + said);
    }
    note(std::string("forger ") + (connected ? "got a channel" : "got no channel") + " " +
         (sent > 1 ? "after rounds" : "too soon"));
    ProcCleanup(0);
    return 0;
}

struct RoleHook {
    RoleHook() {
        hvtest::Role role = hvtest::PlayedRole();
        if (role.name == "heldbrowser")
            _exit(heldBrowser(role));
    }
};
RoleHook gRoleHook;

TEST_F(CmdRelay, AForgedTaskReturnOrReadinessDuringTheLaunchIsIgnored) {
    browser_ = "bin/heldbrowser.sh";
    start();
    hvtest::RoleScript(machine_->home, "heldbrowser", "heldbrowser");
    const std::string stop = gNotes + ".stop";
    int forgerPid = hvtest::StartChild([stop] { return forger(stop); });
    ASSERT_TRUE(hvtest::WaitFor([] { return !hvtest::LinesStartingWith(gNotes, "forger ").empty(); }, 30s));
    ASSERT_EQ(tool([] {
                  RawSession s;
                  if (!rawStart(s, CLI_SESSION_BROWSE_DB))
                      return 1;
                  note("proxy " + std::to_string(MsgGetProcessId(s.proxy)));
                  note("logon " + rawLogon(s.channel, "admin", kAdminPassword));
                  rawClose(s);
                  return 0;
              }),
              0)
        << ::testing::PrintToString(noted(""));
    hvtest::WriteFile(stop, "");
    EXPECT_EQ(hvtest::WaitExit(forgerPid, 60s), 0);
    EXPECT_EQ(noted("logon "), std::vector<std::string>{"logon logon 1"});
    EXPECT_EQ(noted("forger got"), std::vector<std::string>{"forger got no channel after rounds"});
    EXPECT_EQ(noted(kForgerPrefix),
              (std::vector<std::string>{"forger round 1 answered", "forger round 2 answered",
                                        "forger round 3 answered"}));
    EXPECT_EQ(noted("browser "),
              (std::vector<std::string>{"browser started", "browser ready", "browser channel open"}));
    std::string traces = relayTraces();
    EXPECT_NE(traces.find("Task started successfully"), std::string::npos);
}

/* The same session with the real plug-in, which says it is ready and takes the channel. */
TEST_F(CmdRelay, ADatabaseBrowserSessionLogsOnThroughThePlugIn) {
    start();
    ASSERT_EQ(tool([] {
                  RawSession s;
                  if (!rawStart(s, CLI_SESSION_BROWSE_DB))
                      return 1;
                  note("logon " + rawLogon(s.channel, "admin", kAdminPassword));
                  rawClose(s);
                  return 0;
              }),
              0);
    EXPECT_EQ(noted("logon "), std::vector<std::string>{"logon logon 1"});
    EXPECT_NE(relayTraces().find("Task started successfully"), std::string::npos);
    EXPECT_NE(hvtest::TraceTextIn(machine_->home.path(), "hvbrowsedb").find("Msg channel to proxy open"),
              std::string::npos);
}

/* No auditor runs: the test gives "Cli Proxy" the task the auditor would have given it. */
TEST_F(CmdRelay, WithoutItsAuditorTheLogonIsDeniedWithTheReason) {
    start(false);
    ASSERT_EQ(tool([] {
                  CliProxyTaskArgsO* args = nullptr;
                  ObjCreate(&args, CliProxyTaskArgsO, CLI_PROXY_TASK_ARGS_MAGIC, CLI_PROXY_TASK_ARGS_FORMAT,
                            MemGetDefaultPoolId());
                  args->number = CLI_SESSION_AUDITOR;
                  MsgCreateAddress(&args->origin, SysLocalMachineName(), MsgGetProcessId(MsgLocalAddress()));
                  MsgAddressO* proxy = hvtest::StartService(SysLocalMachineName(), AUD_CLI_PROXY_SERVICE,
                                                            PROC_INTERFACE_CLI_PROXY, args);
                  ObjRelease(&args);
                  MsgMessageO* connect =
                      proxy != nullptr ? hvtest::AwaitMessage(MSG_CONNECT_MSG, 60s) : nullptr;
                  MsgAddressO* channel = nullptr;
                  if (connect == nullptr || MsgChannelCompleteInternal(&channel, connect, 1, 1, 1) != 1)
                      return 1;
                  ObjRelease(&connect);
                  note("logon " + rawLogon(channel, "admin", kAdminPassword));
                  MsgChannelClose(&channel);
                  ObjRelease(&proxy);
                  return 0;
              }),
              0);
    EXPECT_EQ(noted("logon "), std::vector<std::string>{"logon logon 0 'Logon Denied '"});
}

} // namespace
