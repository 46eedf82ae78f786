// The table update tool's client form on machines of the network lab, run from a shell on the
// server s. A client c added to s (its process manager holds s's cookie) hands over its table
// through its real core plug-in, and the cache for c then holds it (a second run, with the cache
// current, gets no table and succeeds all the same); a machine x never added to
// s refuses the task. On a client d whose "Core Plugin" is the test program hvpitpeer, a table
// sent to the tool by a stranger during the exchange is dropped, and a plug-in that opens the
// channel but never answers makes the tool give up once the one deadline of the exchange has
// passed.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/msgbase.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "netmachines.h"
#include "pitseed.h"
#include "plugin/plgpit.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const char kCookie[] = "4817263";

/* fromShell - the tool run from a shell on the machine */
hvtest::RunResult fromShell(const nettest::NetMachine& m, const std::string& client) {
    return m.Run(
        {"/bin/sh", "-c", "exec \"$0\" \"$@\"", hvtest::BuiltProgram("hvpitupdate"), "-client", client});
}

/* known - the machine's machines.dat names every one of the machines */
bool known(const nettest::NetMachine& m, const std::vector<std::string>& names) {
    return hvtest::WaitFor(
        [&] {
            nettest::StanzaText stanzas = nettest::ReadStanzas(m.File("etc/machines.dat"));
            for (const std::string& name : names)
                if (stanzas.count(name) == 0)
                    return false;
            return true;
        },
        60s);
}

hvpack::Package clientTable() {
    hvpack::Package package;
    package.plugins = {{100, "Alpha"}, {200, "Beta"}};
    package.rules = {{1, -1, "alpha", "Alpha", 1}, {2, -1, "beta", "Beta", 1}};
    return package;
}

std::string serverPrograms() {
    return hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) +
           hvtest::ProgramStanza("Core Plugin", hvtest::BuiltProgram("hvcoreplg"));
}

bool auditorUp(const nettest::NetMachine& s) {
    return hvtest::WaitFor(
        [&] {
            return hvtest::TraceTextIn(s.Home(), "hvavp").find("Auditor started OK.") != std::string::npos;
        },
        60s);
}

TEST(PitUpdateLab, AnAddedClientsTableIsCachedAndAMachineNeverAddedRefusesTheTask) {
    nettest::NetLab lab(3);
    ASSERT_TRUE(lab.Ok()) << lab.Error();
    nettest::NetMachineOptions serverOptions("s");
    serverOptions.programs = serverPrograms();
    serverOptions.procmgr = hvtest::StartOfDayStanza("Auditor", 1, true);
    nettest::NetMachine s(lab, 0, serverOptions);
    nettest::NetMachineOptions clientOptions("c");
    clientOptions.server = false;
    clientOptions.programs = hvtest::ProgramStanza("Core Plugin", hvtest::BuiltProgram("hvcoreplg"));
    nettest::NetMachine c(lab, 1, clientOptions);
    nettest::NetMachineOptions otherOptions("x");
    otherOptions.server = false;
    otherOptions.programs = clientOptions.programs;
    nettest::NetMachine x(lab, 2, otherOptions);
    ASSERT_TRUE(s.Ok() && c.Ok() && x.Ok());
    mkdir(s.File("db").c_str(), 0755);
    hvtest::WriteFile(s.File("config/clientlist.txt"), "s\nc\n");
    /* Adding c to s left s's cookie on both sides; x holds none and keeps its security on. */
    hvtest::WriteFile(s.File("config/security.cfg"),
                      std::string("[Security]\nDisabled=true\n\n[Client Out Cookies]\nc=") + kCookie + "\n");
    hvtest::WriteFile(c.File("config/security.cfg"),
                      std::string("[Security]\nDisabled=false\n\n[Client In Cookies]\ns=") + kCookie + "\n");
    hvtest::WriteFile(x.File("config/security.cfg"), "[Security]\nDisabled=false\n");
    ASSERT_TRUE(pitseed::SeedTable(c.Home(), clientTable()));
    for (nettest::NetMachine* m : {&s, &c, &x})
        ASSERT_TRUE(m->Start()) << m->Name();
    ASSERT_TRUE(auditorUp(s));
    ASSERT_TRUE(known(s, {"c", "x"}));

    hvtest::RunResult run = fromShell(s, "c");
    EXPECT_EQ(run.err, "PIT Updated\n") << hvtest::TraceTextIn(s.Home(), "hvpitupdate");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    const std::string cached = s.File("gui/CachedPits/c");
    EXPECT_EQ(hvtest::ReadFile(cached + "/TimeStamp"), hvtest::ReadFile(c.File("pit/version")));
    EXPECT_EQ(pitseed::MethodServices(cached + "/PitMethods"), (std::vector<std::string>{"Alpha", "Beta"}));
    EXPECT_NE(hvtest::TraceTextIn(s.Home(), "hvpitupdate").find("validated (stored)"), std::string::npos);
    /* A second run finds the cache current: the plug-in sends no table, only its validation,
     * and that is a success too, long before the deadline. */
    const std::string stamp = hvtest::ReadFile(cached + "/TimeStamp");
    run = fromShell(s, "c");
    EXPECT_EQ(run.err, "PIT Updated\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(hvtest::ReadFile(cached + "/TimeStamp"), stamp);
    EXPECT_NE(hvtest::TraceTextIn(s.Home(), "hvpitupdate").find("validated (unchanged)"), std::string::npos);

    run = fromShell(s, "x");
    EXPECT_EQ(run.err, "Failed starting client coreplg, please check client is added to server\n");
    EXPECT_EQ(run.status, 255);
    struct stat info;
    EXPECT_NE(stat(s.File("gui/CachedPits/x").c_str(), &info), 0);
}

/* stranger - joins s, waits for the tool's address in the notes, sends it a table of its own
 * and notes "sent" once the tool's trace shows it judged that table (the plug-in's own table
 * comes only after "sent", so it cannot overtake the stranger's on the way to the tool) */
int stranger(const std::string& notes, const std::string& tableFile, const std::string& toolHome) {
    if (!nettest::JoinMachine("pit stranger"))
        return 70;
    std::string machine;
    int32_t process = 0;
    bool seen = hvtest::WaitFor(
        [&] {
            std::vector<std::string> lines = hvtest::LinesStartingWith(notes, "requester ");
            if (lines.empty())
                return false;
            std::istringstream in(lines[0].substr(strlen("requester ")));
            in >> machine >> process;
            return process > 0;
        },
        60s);
    if (!seen)
        return 71;
    std::string bytes = hvtest::ReadFile(tableFile);
    MsgAddressO* tool = nullptr;
    RawPitFileO* raw = nullptr;
    if (bytes.empty() || !MsgCreateAddress(&tool, machine.c_str(), process) ||
        !ObjCreate(&raw, RawPitFileO, RAW_PIT_FILE_MAGIC, RAW_PIT_FILE_FORMAT, MemGetDefaultPoolId()))
        return 72;
    raw->data.data = MemTryAllocateFromPool(int32_t(bytes.size()), MemGetDefaultPoolId());
    if (raw->data.data == nullptr)
        return 73;
    memcpy(raw->data.data, bytes.data(), bytes.size());
    raw->data.size = int32_t(bytes.size());
    int sent = MsgSendObject(tool, PLUGIN_UPDATE_PIT_MSG, raw);
    ObjRelease(&raw);
    ObjRelease(&tool);
    if (sent == 1)
        hvtest::WaitFor(
            [&] {
                return hvtest::TraceTextIn(toolHome, "hvpitupdate")
                           .find("Dropped a pit update that is not from the client's core plugin") !=
                       std::string::npos;
            },
            60s);
    hvtest::AppendLine(notes, "sent");
    return sent == 1 ? 0 : 74;
}

TEST(PitUpdateLab, AStrangersTableIsDroppedAndASilentCorePluginEndsTheToolAtTheDeadline) {
    nettest::NetLab lab(2);
    ASSERT_TRUE(lab.Ok()) << lab.Error();
    nettest::NetMachineOptions serverOptions("s");
    nettest::NetMachine s(lab, 0, serverOptions);
    nettest::NetMachineOptions peerOptions("d");
    peerOptions.server = false;
    peerOptions.programs = hvtest::ProgramStanza("Core Plugin", hvtest::BuiltProgram("hvpitpeer"));
    nettest::NetMachine d(lab, 1, peerOptions);
    ASSERT_TRUE(s.Ok() && d.Ok());
    mkdir(s.File("db").c_str(), 0755);
    for (nettest::NetMachine* m : {&s, &d})
        hvtest::WriteFile(m->File("config/security.cfg"), "[Security]\nDisabled=true\n");
    /* the stranger's table: a real one, which the tool would store if it took it */
    const std::string scratch = lab.Dir() + "/scratch";
    mkdir(scratch.c_str(), 0755);
    ASSERT_TRUE(pitseed::SeedTable(scratch, clientTable()));
    for (nettest::NetMachine* m : {&s, &d})
        ASSERT_TRUE(m->Start()) << m->Name();
    ASSERT_TRUE(known(s, {"d"}));
    const std::string notes = lab.Dir() + "/notes";
    const std::string cached = s.File("gui/CachedPits/d");
    struct stat info;

    hvtest::WriteFile(notes, "");
    hvtest::WriteFile(d.File("pitpeer.mode"), "stranger\n" + notes + "\n");
    const std::string toolHome = s.Home();
    int role = s.Spawn(
        [notes, scratch, toolHome] { return stranger(notes, scratch + "/pit/IconsAndMethods", toolHome); });
    hvtest::RunResult run = fromShell(s, "d");
    EXPECT_EQ(hvtest::WaitExit(role, 60s), 0);
    EXPECT_EQ(run.err, "PIT Updated\n")
        << hvtest::ReadFile(notes) << hvtest::TraceTextIn(d.Home(), "hvpitpeer")
        << hvtest::TraceTextIn(s.Home(), "hvpitupdate") << d.PmgrTrace();
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(stat(cached.c_str(), &info), 0) << "a stranger's table was cached";
    EXPECT_NE(hvtest::TraceTextIn(s.Home(), "hvpitupdate")
                  .find("Dropped a pit update that is not from the client's core plugin"),
              std::string::npos);

    /* The silent plug-in: the task, the connect and the channel come at once, the table
     * never; one deadline runs over all the waits. */
    hvtest::WriteFile(notes, "");
    hvtest::WriteFile(d.File("pitpeer.mode"), "silent\n" + notes + "\n");
    Clock::time_point start = Clock::now();
    run = fromShell(s, "d");
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
    EXPECT_EQ(run.err, "Failed to receive a validated pit message from client core plugin\n");
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(hvtest::LinesStartingWith(notes, "requester s ").size(), 1u);
    EXPECT_GE(seconds, 59);
    EXPECT_LT(seconds, 90) << "each wait had a deadline of its own";
    EXPECT_NE(stat(cached.c_str(), &info), 0);
}

} // namespace
