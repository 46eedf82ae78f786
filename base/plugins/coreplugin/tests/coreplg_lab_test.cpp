// The core plug-in of the server s1 with a real client c1 in the network lab: adding c1 asks
// c1's process manager, which then names s1 among its servers; the client list shows c1 up but
// not accepting s1 (no cookies exchanged), and not up once it is stopped; and a local GUI's
// hello task given from c1 ends at once.
#include <gtest/gtest.h>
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
#include "core/timeout.h"
#include "core/tree.h"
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
    nettest::NetMachineOptions serverOptions("s1");
    serverOptions.programs = hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) +
                             hvtest::ProgramStanza("Core Plugin", hvtest::BuiltProgram("hvcoreplg")) +
                             hvtest::GuiProxyStanza();
    serverOptions.procmgr = hvtest::StartOfDayStanza("Auditor", 1, true);
    nettest::NetMachine s1(lab, 0, serverOptions);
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
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            return hvtest::TraceTextIn(s1.Home(), "hvavp").find("Auditor started OK.") != std::string::npos;
        },
        30s));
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
    nettest::NetMachineOptions serverOptions("s1");
    serverOptions.programs = hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) +
                             hvtest::ProgramStanza("Core Plugin", hvtest::BuiltProgram("hvcoreplg")) +
                             hvtest::GuiProxyStanza();
    serverOptions.procmgr = hvtest::StartOfDayStanza("Auditor", 1, true);
    nettest::NetMachine s1(lab, 0, serverOptions);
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
        ASSERT_TRUE(hvtest::WaitFor(
            [&] {
                return hvtest::TraceTextIn(m->Home(), "hvavp").find("Auditor started OK.") !=
                       std::string::npos;
            },
            30s));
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

} // namespace
