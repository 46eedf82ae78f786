// A raise to every server: two machines of the network lab, each with the stand-in auditor
// as process 8, and servers.cfg on the raising machine naming both. The raise needs no
// connection, gives 0, and each auditor records the one request with its message first and
// its file second.
#include <gtest/gtest.h>

#include <memory>

#include "audtest.h"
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

/* prepare - the stand-in auditor as the machine's process 8, and servers.cfg */
void prepare(nettest::NetMachine& machine) {
    hvtest::AppendLine(machine.File("config/programs.cfg"), hvtest::StandinAuditorProgram());
    hvtest::WriteFile(machine.File("config/procmgr.cfg"), hvtest::StandinAuditorStartOfDay());
    hvtest::WriteFile(machine.File("config/servers.cfg"), "[ostrale servers]\nall servers=alpha,beta\n");
    hvtest::RoleScript(machine.Home(), "auditor", "auditor");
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
    std::string notes = alpha.File("client.notes");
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
    EXPECT_EQ(hvtest::LinesStartingWith(notes, ""), std::vector<std::string>{"raise 0"});

    for (nettest::NetMachine* m : {&alpha, &beta}) {
        SCOPED_TRACE(m->Name());
        // The process managers raise their own events to every server too (the domain time's):
        // only the client's raise is counted.
        std::vector<std::string> raises;
        auto clients = [&] {
            raises.clear();
            for (const std::string& r :
                 hvtest::StandinAuditorReceived(m->Home(), AUD_RAISE_EVENT_REQUEST_MSG))
                if (r.find(" | Library down | ") != std::string::npos)
                    raises.push_back(r);
            return !raises.empty();
        };
        EXPECT_TRUE(hvtest::WaitFor(clients, std::chrono::seconds(30)));
        ASSERT_EQ(raises.size(), 1u);
        EXPECT_EQ(raises[0].rfind("4045 from alpha:", 0), 0u) << raises[0];
        EXPECT_EQ(raises[0].substr(raises[0].find(" | ")),
                  " | Library down | Devices | flag 0 | none | AUD_EVENT_MSG:tape library offline, "
                  "AUD_EVENT_FILE:/var/log/changer.log");
    }
    std::string trace = hvtest::TraceTextIn(alpha.Home(), "");
    EXPECT_NE(trace.find("Raising event to server 'alpha'"), std::string::npos);
    EXPECT_NE(trace.find("Raising event to server 'beta'"), std::string::npos);
}

} // namespace
