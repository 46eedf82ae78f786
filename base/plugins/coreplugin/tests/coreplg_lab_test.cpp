// The core plug-in of the server s1 with a real client c1 in the network lab: adding c1 asks
// c1's process manager, which then names s1 among its servers; the client list shows c1 up but
// not accepting s1 (no cookies exchanged), and not up once it is stopped; and a local GUI's
// hello task given from c1 ends at once. A GUI of another server, and a local process of a
// client that makes up a logon, get no privileged work done.
#include <gtest/gtest.h>
#include <sys/random.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/timeout.h"
#include "core/tree.h"
#include "core/unique.h"
#include "auditor/audconnect.h"
#include "auditor/audlogon.h"
#include "hv/scoped.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "netmachines.h"
#include "messages/plgaction.h"
#include "plugin/plggui.h"
#include "plugin/plgpath.h"
#include "privseed.h"
#include "servicetask.h"
#include "guiscript.h"

namespace {

using namespace std::chrono_literals;

std::string gNotes;

std::string text(const char* t) {
    return t != nullptr ? t : "";
}

void* listClients(void*) {
    PluginDoActionO* body = nullptr;
    ObjCreate(&body, PluginDoActionO, PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT, MemGetDefaultPoolId());
    body->action = 2;
    return body;
}

/* forceRemoveC1 - action 20 on the client node c1 */
void* forceRemoveC1(void*) {
    auto* body = static_cast<PluginDoActionO*>(listClients(nullptr));
    body->action = 20;
    GuiTreeDataO* node = nullptr;
    ObjCreate(&node, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId());
    node->view.value = 2;
    node->view.text = StrDuplicateIntoPool("c1", MemGetDefaultPoolId());
    body->node = node;
    return body;
}

/* noteAnswer - "TAG TYPE [text|true|false|name/type/state ...]" */
std::function<void(int32_t, void*, int64_t)> noteAnswer(const std::string& tag) {
    return [tag](int32_t type, void* body, int64_t) {
        std::string line = tag + " " + std::to_string(type);
        if (ObjCheckType(body, OBJ_STRING_MAGIC))
            line += " " + text(ObjGetString(body));
        else if (ObjCheckType(body, OBJ_BOOLEAN_MAGIC))
            line += static_cast<ObjBooleanO*>(body)->value ? " true" : " false";
        else if (auto* update = static_cast<PluginUpdateTreeO*>(body);
                 ObjCheckType(update, PLUGIN_UPDATE_TREE_MAGIC))
            for (TreeNodeO* n = update->tree != nullptr ? update->tree->first : nullptr; n != nullptr;
                 n = n->next) {
                auto* data = static_cast<GuiTreeDataO*>(n->object);
                line += " " + text(data->view.text) + "/" + std::to_string(data->view.value) + "/" +
                        std::to_string(data->integer);
            }
        hvtest::AppendLine(gNotes, line);
    };
}

hvtest::GuiScriptStep step(int32_t type, std::function<void*(void*)> body, const std::string& tag,
                           int replies = 1) {
    hvtest::GuiScriptStep s(type, std::move(body), replies);
    s.seen = noteAnswer(tag);
    s.interim = {PLUGIN_PROGRESS_MSG};
    return s;
}

/* A logon cookie of the auditor's kind (AUD_COOKIE "u;s;s;s;i;") made up by its sender */
struct ForgedCookieO {
    UniqueT id;
    char* account;
    char* password;
    char* machine;
    int32_t uid;
};

/* forgedAdminCookie - a cookie for the admin of the machine with a fresh random id, as a
 * process that knows the cookie's layout but was never given one could make it */
void* forgedAdminCookie(const char* machine) {
    ForgedCookieO* cookie = nullptr;
    if (!ObjCreate(&cookie, ForgedCookieO, AUD_COOKIE_MAGIC, "u;s;s;s;i;", MemGetDefaultPoolId()))
        return nullptr;
    UniqueCreate(&cookie->id);
    getrandom(cookie->id.bytes + 4, 16, 0);
    cookie->account = StrDuplicateIntoPool("admin", MemGetDefaultPoolId());
    cookie->machine = StrDuplicateIntoPool(machine, MemGetDefaultPoolId());
    cookie->uid = 1;
    return cookie;
}

/* askToAddC7 - in a local process of c1: c1's core plug-in started for it, a logon sent on
 * the channel it opens back (made up, or the admin's from c1's auditor), and adding "c7"
 * asked; the answer noted under "forged" or "real" */
int askToAddC7(bool forged) {
    const std::string tag = forged ? "forged" : "real";
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, tag.c_str(), PROC_TAG_END))
        return 10;
    hv::ScopedObject<void> cookie;
    if (forged)
        cookie.p = forgedAdminCookie("c1");
    else if (!AudConnect("c1") || !AudValidateLogon("admin", hvtest::kAdminPassword, cookie.out()))
        return 16;
    hv::ScopedObject<MsgAddressO> plugin(hvtest::StartService("c1", "Core Plugin", 1, nullptr));
    if (plugin.p == nullptr)
        return 11;
    hv::ScopedObject<TimeTimeoutO> limit;
    TimeCreateAndSetTimeout(limit.out(), 60, 0);
    hv::ScopedObject<MsgAddressO> channel(hvtest::AcceptChannelFrom(plugin.p, limit.p));
    if (channel.p == nullptr)
        return 12;
    if (cookie.p == nullptr || MsgSendObject(channel.p, MSG_CHANNEL_AUTH_MSG, cookie.p) != 1)
        return 13;
    hv::ScopedObject<void> name(ObjStringNew("c7"));
    if (MsgSendObject(channel.p, CORE_PLG_ADD_CLIENT_MSG, name.p) != 1)
        return 14;
    const int32_t answers[] = {CORE_PLG_ADD_CLIENT_REPLY_MSG, PLUGIN_ERROR_MSG, -1};
    hv::ScopedObject<MsgMessageO> answer;
    const int32_t got = MsgWaitMultipleMessagesWithTimeout(answer.out(), channel.p, answers, limit.p);
    if ((got != 1 && got != eMsgWaitResultSuccess) || answer.p == nullptr)
        return 15;
    noteAnswer(tag)(answer.p->type, answer.p->body, 0);
    return 0;
}

/* serverOptions - a server whose start of day runs its auditor, with the core plug-in and the
 * GUI proxy among its programs */
nettest::NetMachineOptions serverOptions(const char* name) {
    nettest::NetMachineOptions options(name);
    options.programs = hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) +
                       hvtest::ProgramStanza("Core Plugin", hvtest::BuiltProgram("hvcoreplg")) +
                       hvtest::GuiProxyStanza();
    options.procmgr = hvtest::StartOfDayStanza("Auditor", 1, true);
    return options;
}

/* auditorStarted - whether m's auditor says it started, within 30 s */
bool auditorStarted(const nettest::NetMachine& m) {
    return hvtest::WaitFor(
        [&] {
            return hvtest::TraceTextIn(m.Home(), "hvavp").find("Auditor started OK.") != std::string::npos;
        },
        30s);
}

hvtest::GuiScript script(const std::string& machine, std::vector<hvtest::GuiScriptStep> steps) {
    hvtest::GuiScript s;
    s.machine = machine;
    s.service = "Core Plugin";
    s.notes = gNotes;
    s.replies = "/nonexistent";
    s.account = "admin";
    s.password = hvtest::kAdminPassword;
    s.steps = std::move(steps);
    return s;
}

TEST(CorePluginLab, AClientIsAddedThroughItsProcessManagerAndAHelloFromItEndsAtOnce) {
    nettest::NetLab lab(2);
    ASSERT_TRUE(lab.Ok()) << lab.Error();
    nettest::NetMachine s1(lab, 0, serverOptions("s1"));
    nettest::NetMachineOptions clientOptions("c1");
    clientOptions.server = false;
    nettest::NetMachine c1(lab, 1, clientOptions);
    ASSERT_TRUE(s1.Ok() && c1.Ok());
    mkdir(s1.File("db").c_str(), 0755);
    ASSERT_TRUE(hvtest::seed(s1.Home()));
    hvtest::WriteFile(s1.File("config/clientlist.txt"), "s1\n");
    /* The machines have not exchanged their cookies: security off stands for that, so that
     * c1's process manager takes s1's request and s1's takes a task from c1; c1 lets itself
     * be added. */
    for (nettest::NetMachine* m : {&s1, &c1})
        hvtest::WriteFile(m->File("config/security.cfg"),
                          "[Security]\nDisabled=true\nAllow addition as client=true\n");
    ASSERT_TRUE(s1.Start());
    ASSERT_TRUE(c1.Start());
    ASSERT_TRUE(auditorStarted(s1));
    gNotes = lab.Dir() + "/notes";
    hvtest::WriteFile(gNotes, "");
    auto coreTrace = [&] { return hvtest::TraceTextIn(s1.Home(), "hvcoreplg"); };

    hvtest::GuiScript adding =
        script("s1", {step(
                          CORE_PLG_ADD_CLIENT_MSG, [](void*) -> void* { return ObjStringNew("c1"); }, "add"),
                      step(PLUGIN_DO_ACTION_MSG, listClients, "up")});
    int gui = s1.Spawn([adding] {
        return nettest::WaitMachineId("c1", std::chrono::seconds(60)) != 0 ? hvtest::RunGuiScript(adding)
                                                                           : 30;
    });
    ASSERT_EQ(hvtest::WaitExit(gui, 180s), 0) << hvtest::ReadFile(gNotes) << coreTrace();
    EXPECT_NE(coreTrace().find("Sending add request to client c1"), std::string::npos) << coreTrace();
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "add "), (std::vector<std::string>{"add 2122 true"}));
    EXPECT_EQ(hvtest::ReadFile(s1.File("config/clientlist.txt")), "s1\nc1\n");
    std::string servers = hvtest::ReadFile(c1.File("config/servers.cfg"));
    EXPECT_NE(servers.find("s1"), std::string::npos) << servers;
    /* c1 is up, but the network manager does not see it accept s1 (the machines hold no cookie
     * of each other): state 3. */
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "up 1706"),
              (std::vector<std::string>{"up 1706 s1/2/1 c1/2/3"}));

    /* The local GUI's service: a hello task given from c1 ends without a channel. */
    gui = c1.Spawn([] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Hello", PROC_TAG_END))
            return 10;
        MsgAddressO* plugin = hvtest::StartService("s1", "Core Plugin", 5, nullptr);
        if (plugin == nullptr)
            return 11;
        TimeTimeoutO* limit = nullptr;
        TimeCreateAndSetTimeout(&limit, 15, 0);
        MsgAddressO* channel = hvtest::AcceptChannelFrom(plugin, limit);
        const int result = channel == nullptr ? 12 : 13;
        if (channel != nullptr)
            MsgChannelClose(&channel);
        ObjRelease(&limit);
        ObjRelease(&plugin);
        return result;
    });
    EXPECT_EQ(hvtest::WaitExit(gui, 60s), 12);
    EXPECT_NE(coreTrace().find("Received request on PROC_INTERFACE_HELLO not from local machine."),
              std::string::npos);

    ASSERT_TRUE(c1.Stop());
    gui = s1.Spawn([down = script("s1", {step(PLUGIN_DO_ACTION_MSG, listClients, "down"),
                                         step(PLUGIN_DO_ACTION_MSG, forceRemoveC1, "force", 2)})] {
        return hvtest::RunGuiScript(down);
    });
    ASSERT_EQ(hvtest::WaitExit(gui, 180s), 0) << hvtest::ReadFile(gNotes);
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "down 1706"),
              (std::vector<std::string>{"down 1706 s1/2/1 c1/2/2"}));
    /* A client that is switched off is removed by force all the same. */
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "force "),
              (std::vector<std::string>{"force 1724 c1", "force 1706"}));
    EXPECT_EQ(hvtest::ReadFile(s1.File("config/clientlist.txt")), "s1\n");
}

/* A GUI on x1, a server of its own that is not one of s1's servers, logged on to x1's auditor
 * only: nothing it asks of s1's plug-in that needs a privilege is done (s1's GUI proxy holds no
 * logon of it, and x1's auditor is never asked). */
TEST(CorePluginLab, AGuiOfAMachineThatIsNotOneOfTheServersServersGetsEveryPrivilegeRefused) {
    nettest::NetLab lab(2);
    ASSERT_TRUE(lab.Ok()) << lab.Error();
    nettest::NetMachine s1(lab, 0, serverOptions("s1"));
    nettest::NetMachineOptions otherOptions("x1");
    otherOptions.programs =
        hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) + hvtest::GuiProxyStanza();
    otherOptions.procmgr = hvtest::StartOfDayStanza("Auditor", 1, true);
    nettest::NetMachine x1(lab, 1, otherOptions);
    ASSERT_TRUE(s1.Ok() && x1.Ok());
    for (nettest::NetMachine* m : {&s1, &x1}) {
        mkdir(m->File("db").c_str(), 0755);
        ASSERT_TRUE(hvtest::seed(m->Home()));
        hvtest::WriteFile(m->File("config/security.cfg"), "[Security]\nDisabled=true\n");
    }
    hvtest::WriteFile(s1.File("config/clientlist.txt"), "s1\n");
    ASSERT_TRUE(s1.Start());
    ASSERT_TRUE(x1.Start());
    for (nettest::NetMachine* m : {&s1, &x1})
        ASSERT_TRUE(auditorStarted(*m)) << m->Name();
    gNotes = lab.Dir() + "/notes";
    hvtest::WriteFile(gNotes, "");
    hvtest::GuiScript gui =
        script("s1", {step(
                          CORE_PLG_ADD_CLIENT_MSG, [](void*) -> void* { return ObjStringNew("c7"); }, "add"),
                      step(PLUGIN_DO_ACTION_MSG, listClients, "list")});
    gui.logonMachine = "x1";
    int pid = x1.Spawn([gui] {
        return nettest::WaitMachineId("s1", std::chrono::seconds(60)) != 0 ? hvtest::RunGuiScript(gui) : 30;
    });
    ASSERT_EQ(hvtest::WaitExit(pid, 180s), 0)
        << hvtest::ReadFile(gNotes) << hvtest::TraceTextIn(s1.Home(), "hvcoreplg");
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "logon "), (std::vector<std::string>{"logon 1"}));
    EXPECT_EQ(
        hvtest::LinesStartingWith(gNotes, "add "),
        (std::vector<std::string>{"add 1715 Permission denied - 'Add / Remove clients' privilege required"}));
    EXPECT_EQ(hvtest::ReadFile(s1.File("config/clientlist.txt")), "s1\n");
}

/* A local process on the client c1 has c1's core plug-in started for it, so that the channel
 * it sets a logon on is a direct one from this machine; the logon it sends is made up (an
 * auditor's cookie for the admin with an id of its own choosing). Adding a client, which
 * needs 'Add / Remove clients', is refused and the client list stays as it was: the auditor
 * asked finds no cookie with that id. The same request with a real logon from that auditor
 * is done. */
TEST(CorePluginLab, AForgedLogonFromALocalProcessOfAClientGetsNoPrivilegedWorkDone) {
    nettest::NetLab lab(2);
    ASSERT_TRUE(lab.Ok()) << lab.Error();
    nettest::NetMachine s1(lab, 0, serverOptions("s1"));
    /* c1 runs an auditor of its own, so that its plug-in, given its task from c1, has an
     * auditor to ask and the made-up logon is judged by a real one. */
    nettest::NetMachineOptions clientOptions("c1");
    clientOptions.server = false;
    clientOptions.programs = hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) +
                             hvtest::ProgramStanza("Core Plugin", hvtest::BuiltProgram("hvcoreplg"));
    clientOptions.procmgr = hvtest::StartOfDayStanza("Auditor", 1, true);
    nettest::NetMachine c1(lab, 1, clientOptions);
    ASSERT_TRUE(s1.Ok() && c1.Ok());
    for (nettest::NetMachine* m : {&s1, &c1}) {
        mkdir(m->File("db").c_str(), 0755);
        ASSERT_TRUE(hvtest::seed(m->Home()));
        hvtest::WriteFile(m->File("config/security.cfg"), "[Security]\nDisabled=true\n");
        hvtest::WriteFile(m->File("config/clientlist.txt"), m->Name() + "\n");
    }
    hvtest::WriteFile(c1.File("config/servers.cfg"), "[ostrale servers]\nall servers=s1\n");
    ASSERT_TRUE(s1.Start());
    ASSERT_TRUE(c1.Start());
    for (nettest::NetMachine* m : {&s1, &c1})
        ASSERT_TRUE(auditorStarted(*m)) << m->Name();
    gNotes = lab.Dir() + "/notes";
    hvtest::WriteFile(gNotes, "");
    auto coreTrace = [&] { return hvtest::TraceTextIn(c1.Home(), "hvcoreplg"); };

    int forger = c1.Spawn([] { return askToAddC7(true); });
    ASSERT_EQ(hvtest::WaitExit(forger, 120s), 0) << hvtest::ReadFile(gNotes) << coreTrace();
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "forged "),
              (std::vector<std::string>{
                  "forged 1715 Permission denied - 'Add / Remove clients' privilege required"}))
        << coreTrace();
    /* The made-up logon was taken on the channel; the auditor refused it. */
    EXPECT_NE(coreTrace().find("Got authorisation cookie"), std::string::npos) << coreTrace();
    EXPECT_NE(coreTrace().find("Privilege 'ADDREMOVE_CLIENTS' granted = 'FALSE'"), std::string::npos)
        << coreTrace();
    EXPECT_EQ(coreTrace().find("Sending add request to client c7"), std::string::npos) << coreTrace();
    EXPECT_EQ(hvtest::ReadFile(c1.File("config/clientlist.txt")), "c1\n");

    /* The same road with the admin's real logon from c1's auditor is granted the privilege,
     * and c7 (of no known version, so taken as a legacy client that is not asked) is added. */
    int real = c1.Spawn([] { return askToAddC7(false); });
    ASSERT_EQ(hvtest::WaitExit(real, 120s), 0) << hvtest::ReadFile(gNotes) << coreTrace();
    EXPECT_NE(coreTrace().find("Privilege 'ADDREMOVE_CLIENTS' granted = 'TRUE'"), std::string::npos)
        << coreTrace();
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "real "), (std::vector<std::string>{"real 2122 true"}));
    EXPECT_EQ(hvtest::ReadFile(c1.File("config/clientlist.txt")), "c1\nc7\n");
}

} // namespace
