// A raise to every server: two machines of the network lab, each with the real auditor as
// process 8 and a listener informed of the event, and servers.cfg on the raising machine
// naming both. The raise needs no connection, gives 0, and each listener hears the one raise
// with its message first and its file second.
#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>

#include "audtest.h"
#include "auditor/audconnect.h"
#include "auditor/audevent.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "netmachines.h"

namespace {

AudEventMsgO* attached(uint32_t magic, const char* format, const char* text) {
    AudEventMsgO* object = nullptr;
    ObjCreate(&object, AudEventMsgO, magic, format, MemGetDefaultPoolId());
    object->text = StrDuplicateIntoPool(text, MemGetDefaultPoolId());
    return object;
}

/* prepare - the real auditor as the machine's process 8, and servers.cfg */
void prepare(nettest::NetMachine& machine) {
    hvtest::AppendLine(machine.File("config/programs.cfg"),
                       hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")));
    hvtest::WriteFile(machine.File("config/procmgr.cfg"), hvtest::StartOfDayStanza("Auditor", 1, true));
    hvtest::WriteFile(machine.File("config/servers.cfg"), "[ostrale servers]\nall servers=alpha,beta\n");
    mkdir(machine.File("db").c_str(), 0755);
}

/* listen - a listener of the machine informed of the event; it notes what the raise carried */
int listen(nettest::NetMachine& machine, const std::string& notes) {
    std::string name = machine.Name();
    return machine.Spawn([name, notes] {
        if (!nettest::JoinMachine("Listener") || !AudConnect(name.c_str()) ||
            AudRegisterEventType("Library down", 0, "Devices", 0, "A library went down", 0) != 1 ||
            AudInformOnEvent("Library down", "Devices") != 1)
            return 20;
        hvtest::AppendLine(notes, name + " listening");
        MsgMessageO* message = hvtest::AwaitMessage(AUD_EVENT_RAISED_MSG, std::chrono::seconds(120));
        auto* raised = message != nullptr ? static_cast<AudEventRaisedO*>(message->body) : nullptr;
        std::string said = name + " heard";
        auto* objects = raised != nullptr ? static_cast<ListO*>(raised->objects) : nullptr;
        for (ListNodeO* n = objects != nullptr ? objects->first : nullptr; n != nullptr; n = n->next)
            said += std::string(" ") + ObjNameFromObject(n->item) + ":" +
                    static_cast<AudEventMsgO*>(n->item)->text;
        hvtest::AppendLine(notes, raised != nullptr ? said : name + " heard nothing");
        ObjRelease(&message);
        ProcCleanup(0);
        return 0;
    });
}

bool auditorUp(nettest::NetMachine& machine) {
    return hvtest::WaitFor(
        [&] {
            return hvtest::TraceTextIn(machine.Home(), "hvavp").find("Auditor started OK.") !=
                   std::string::npos;
        },
        std::chrono::seconds(60));
}

TEST(AudBroadcast, EveryServerOfServersCfgGetsTheRaise) {
    nettest::NetLab lab(2);
    ASSERT_TRUE(lab.Ok()) << lab.Error();
    nettest::NetMachine alpha(lab, 0, nettest::NetMachineOptions("alpha"));
    nettest::NetMachine beta(lab, 1, nettest::NetMachineOptions("beta"));
    ASSERT_TRUE(alpha.Ok() && beta.Ok());
    prepare(alpha);
    prepare(beta);
    ASSERT_TRUE(alpha.Start());
    ASSERT_TRUE(beta.Start());
    ASSERT_TRUE(auditorUp(alpha) && auditorUp(beta));
    std::string notes = lab.Dir() + "/client.notes";
    std::vector<int> listeners{listen(alpha, notes), listen(beta, notes)};
    ASSERT_TRUE(hvtest::WaitFor([&] { return hvtest::LinesStartingWith(notes, "").size() == 2; },
                                std::chrono::seconds(90)));
    int client = alpha.Spawn([notes] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Broadcasting client", PROC_TAG_TRACE_FILE,
                                "audclient.log", PROC_TAG_END))
            return 20;
        if (nettest::WaitMachineId("beta", std::chrono::seconds(60)) == 0)
            return 21;
        AudEventMsgO* message = attached(AUD_EVENT_MSG_MAGIC, AUD_EVENT_MSG_FORMAT, "tape library offline");
        AudEventMsgO* file = attached(AUD_EVENT_FILE_MAGIC, AUD_EVENT_FILE_FORMAT, "/var/log/changer.log");
        int32_t result = AudRaiseEventVa("Library down", "Devices", 1, 0, nullptr, message, file, nullptr);
        hvtest::AppendLine(notes, "raise " + std::to_string(result));
        ObjRelease(&message);
        ObjRelease(&file);
        ProcCleanup(0);
        return 0;
    });
    EXPECT_EQ(hvtest::WaitExit(client, std::chrono::seconds(90)), 0);
    for (int pid : listeners)
        EXPECT_EQ(hvtest::WaitExit(pid, std::chrono::seconds(150)), 0);
    EXPECT_EQ(hvtest::LinesStartingWith(notes, "raise"), std::vector<std::string>{"raise 0"});
    for (const char* machine : {"alpha", "beta"})
        EXPECT_EQ(hvtest::LinesStartingWith(notes, std::string(machine) + " heard"),
                  std::vector<std::string>{std::string(machine) + " heard AUD_EVENT_MSG:tape library offline "
                                                                  "AUD_EVENT_FILE:/var/log/changer.log"});
    std::string trace = hvtest::TraceTextIn(alpha.Home(), "");
    EXPECT_NE(trace.find("Raising event to server 'alpha'"), std::string::npos);
    EXPECT_NE(trace.find("Raising event to server 'beta'"), std::string::npos);
}

} // namespace
