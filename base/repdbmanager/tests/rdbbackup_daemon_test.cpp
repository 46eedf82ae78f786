// The database backup agent, in the role of the database plug-in, backs up a table of the
// real hvrepdbmngr and restores it: the backup asks for the table in another case and keeps
// each storage file as one s-record block; a restore that blanks the table first leaves
// exactly the records backed up, none of the storage files that were there before, while a
// restore that keeps them adds the records once more. A table the manager does not have is
// refused. A sender killed in the middle of a restore leaves the records it had sent, each
// once, and the table free for a backup. Between two machines of the network lab, a backup or restore asked
// for from the other machine is refused and leaves the table as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "messages/msgtypes.h"
#include "repdbmanager/rdbbackup.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "netmachines.h"
#include "rdbtestkit.h"
#include "storedtable.h"

namespace {

using namespace std::chrono_literals;

/* The python3 reader of whole records: every s-record of the storage files, in hex. */
const char* kRecords = R"PY(
import struct, sys
for name in sys.argv[1:]:
    data = open(name, 'rb').read()
    head, kind = struct.unpack_from('<iI', data, 0)
    assert kind == 0 and 8 <= head <= len(data), 'bad header in ' + name
    at = head
    while at < len(data):
        (length,) = struct.unpack_from('<i', data, at)
        assert length >= 8 and at + length <= len(data), 'bad record at %d of %s' % (at, name)
        print(data[at:at + length].hex())
        at += length
)PY";

/* records - the table's records as the files of its index hold them, sorted; "error" when
 * the reader refuses a file */
std::vector<std::string> records(const std::string& home, const std::string& tableDir) {
    hvtest::WriteFile(home + "/records.py", kRecords);
    std::vector<std::string> args{home + "/records.py"};
    for (const rdbtest::Entry& e : rdbtest::IndexEntries(tableDir))
        args.push_back(tableDir + "/" + e.name);
    hvtest::RunResult r = hvtest::RunProgram("/usr/bin/python3", args);
    if (r.status != 0)
        return {"error " + r.err};
    std::vector<std::string> out;
    for (size_t at = 0; at < r.out.size();) {
        size_t end = r.out.find('\n', at);
        out.push_back(r.out.substr(at, end - at));
        at = end == std::string::npos ? r.out.size() : end + 1;
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> fileNames(const std::string& tableDir) {
    std::vector<std::string> names;
    for (const rdbtest::Entry& e : rdbtest::IndexEntries(tableDir))
        names.push_back(e.name);
    return names;
}

/* agentStanzas - the agent as "Database Agent", its output in agent.out, its store in store */
std::string agentProgram() {
    return hvtest::ProgramStanza("Database Agent", "bin/agent.sh");
}

void writeAgentScript(const std::string& home) {
    mkdir((home + "/store").c_str(), 0700);
    mkdir((home + "/bin").c_str(), 0755);
    hvtest::WriteFile(home + "/bin/agent.sh", "#!/bin/sh\necho $$ > '" + home + "/agent.pid'\nexec '" +
                                                  hvtest::BuiltProgram("hvdbagent") + "' \"$1\" '" + home +
                                                  "/store' >> '" + home + "/agent.out' 2>&1\n");
    chmod((home + "/bin/agent.sh").c_str(), 0755);
}

/* stopAgent - the agent the process manager started for the test's tasks, by its pid */
void stopAgent(const std::string& home) {
    std::string pid = hvtest::ReadFile(home + "/agent.pid");
    if (!pid.empty() && atoi(pid.c_str()) > 0 && kill(atoi(pid.c_str()), 0) == 0)
        kill(atoi(pid.c_str()), SIGTERM);
}

/* giveAgent - the agent's task of the request, from a process of the machine the caller is in */
int giveAgent(const std::string& machine, const std::string& what) {
    if (ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Agent driver", PROC_TAG_END) != 1)
        return 90;
    ProcAddressO* address = nullptr;
    ObjStringO* data = ObjStringNew(what.c_str());
    bool given = ProcCreateAddress(&address, machine.c_str(), "Database Agent", 12) == 1 &&
                 ProcGiveServiceATask(address, nullptr, nullptr, 0, data, 0) == 1;
    ObjRelease(&data);
    ObjRelease(&address);
    ProcCleanup(0);
    return given ? 0 : 1;
}

struct AgentMachine {
    AgentMachine() {
        hvtest::MachineOptions options;
        options.configureExtra = "[Details]\nServer=TRUE\n";
        options.programs = hvtest::RepDbManagerProgram() + agentProgram();
        options.procmgr = hvtest::RepDbManagerStartOfDay(1);
        machine = std::make_unique<hvtest::Machine>(options);
        writeAgentScript(machine->home.path());
        mkdir(machine->home.file("db").c_str(), 0700); /* the auditor's database */
        machine->home.write("config/timeserver.cfg", "[Time Synch]\nAm Time Server=true\n");
    }
    ~AgentMachine() {
        stopAgent(machine->home.path());
        machine->Shutdown();
    }
    std::string out() const { return hvtest::ReadFile(machine->home.file("agent.out")); }
    std::string trace() const { return hvtest::TraceTextIn(machine->home.path(), "hvrepdbmgr"); }
    /* ask - the agent's task; true once its output has a new line that starts with prefix */
    bool ask(const std::string& what, const std::string& prefix, std::string* line) {
        const size_t before = out().size();
        int pid = hvtest::StartChild([what] { return giveAgent("testhost", what); });
        if (hvtest::WaitExit(pid, 60s) != 0)
            return false;
        return hvtest::WaitFor(
            [&] {
                std::string text = out();
                size_t at = text.find(prefix, before);
                size_t end = at == std::string::npos ? at : text.find('\n', at);
                if (end == std::string::npos)
                    return false;
                *line = text.substr(at, end - at);
                return true;
            },
            150s);
    }
    std::unique_ptr<hvtest::Machine> machine;
};

TEST(RdbBackupDaemon, TheAgentBacksUpATableAndRestoresItBlankedOrAddedTo) {
    AgentMachine m;
    const std::string home = m.machine->home.path();
    const std::string table = home + "/reports/dbmgr/tables/Stored";
    ASSERT_TRUE(hvtest::SeedStoredTable(home, {.count = 3000, .seed = 3, .perFile = 1000}));
    const time_t seededAt = time(nullptr);
    const std::vector<std::string> seeded = records(home, table);
    const std::vector<std::string> seededFiles = fileNames(table);
    ASSERT_EQ(seeded.size(), 3000u);
    ASSERT_EQ(seededFiles.size(), 3u);
    ASSERT_TRUE(m.machine->Start()) << m.machine->TraceText() << m.trace();

    std::string line;
    ASSERT_TRUE(m.ask("rdb-names", "rdb-names", &line)) << m.out();
    EXPECT_EQ(line, "rdb-names: Stored");
    ASSERT_TRUE(m.ask("rdb-backup stored", "rdb-backup stored", &line)) << m.out() << m.trace();
    EXPECT_EQ(line, "rdb-backup stored: stored 3 blocks") << m.trace();
    /* each block is a storage file as it stood */
    for (int n = 0; n < 3; n++)
        EXPECT_EQ(hvtest::ReadFile(home + "/store/stored.rdb/" + std::to_string(n)),
                  hvtest::ReadFile(table + "/" + seededFiles[size_t(n)]));
    ASSERT_TRUE(m.ask("rdb-backup Missing", "rdb-backup Missing", &line)) << m.out();
    EXPECT_EQ(line, "rdb-backup Missing: refused");
    EXPECT_NE(m.trace().find("Error - dont have table 'Missing'!"), std::string::npos);

    /* the blank takes the files older than its moment: the seeded ones must be */
    ASSERT_TRUE(hvtest::WaitFor([&] { return time(nullptr) > seededAt + 1; }, 5s));
    ASSERT_TRUE(m.ask("rdb-restore stored blank", "rdb-restore stored", &line)) << m.out() << m.trace();
    EXPECT_EQ(line, "rdb-restore stored: sent 3 blocks, send 1, finished 1") << m.trace();
    EXPECT_EQ(records(home, table), seeded);
    for (const std::string& name : fileNames(table))
        EXPECT_EQ(std::count(seededFiles.begin(), seededFiles.end(), name), 0) << name;
    EXPECT_NE(m.trace().find("Restore Request asked to blank table 'stored'"), std::string::npos);

    ASSERT_TRUE(m.ask("rdb-restore stored keep", "rdb-restore stored", &line)) << m.out();
    EXPECT_EQ(line, "rdb-restore stored: sent 3 blocks, send 1, finished 1") << m.trace();
    std::vector<std::string> twice;
    for (const std::string& r : seeded)
        twice.insert(twice.end(), {r, r});
    EXPECT_EQ(records(home, table), twice);
}

/* The restore sender that is killed: a block of table Partial, ids 0..kPartial-1, sent in
 * slices of 10 KB, the process ending without a word after kSlices of them. */
constexpr int32_t kPartial = 20000;
constexpr size_t kSlice = 10240, kSlices = 60;
std::string gPartial;
size_t gSlice = 0;

int32_t nextSlice(void** buffer, int32_t* size, void*) {
    if (gSlice == kSlices)
        _exit(9); /* as a kill would end it, mid-transfer */
    const size_t at = gSlice++ * kSlice;
    if (at >= gPartial.size())
        return 6;
    *buffer = gPartial.data() + at;
    *size = int32_t(std::min(kSlice, gPartial.size() - at));
    return at == 0 ? 7 : 1;
}

void sendEnded(int32_t, void*) {
    _exit(8);
}

int32_t never(int32_t*, void*) {
    return 0;
}

int killedSender() {
    if (ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Killed sender", PROC_TAG_TRACE_FILE, "killed.log",
                           PROC_TAG_END) != 1)
        return 20;
    ListO* fields = rdbtest::Fields(true);
    void* head = nullptr;
    int32_t size = 0;
    if (RepSRecordsInfoBytes(&head, &size, "Partial", fields) != 1)
        return 21;
    gPartial.assign(static_cast<char*>(head), size_t(size));
    MemFree(&head);
    for (int32_t id = 0; id < kPartial; id++)
        gPartial += rdbtest::Image(fields, id, true);
    ObjRelease(&fields);
    MsgAddressO* daemon = nullptr;
    RdbRestoreTableRequestO* request = nullptr;
    if (MsgCreateAddress(&daemon, SysLocalMachineName(), 10) != 1 ||
        ObjCreate(&request, RdbRestoreTableRequestO, RDB_RESTORE_TABLE_REQUEST_MAGIC,
                  RDB_RESTORE_TABLE_REQUEST_FORMAT, MemGetDefaultPoolId()) != 1)
        return 22;
    request->blank = ObjBooleanNew(0);
    request->table = ObjStringNew("Partial");
    if (MsgSendObject(daemon, RDB_RESTORE_TABLE_REQUEST_MSG, request) != 1)
        return 23;
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 30, 0);
    MsgMessageO* reply = nullptr;
    MsgWaitMessageWithTimeout(&reply, daemon, RDB_RESTORE_TABLE_REPLY_MSG, limit);
    auto* body = reply != nullptr ? static_cast<RdbRestoreTableReplyO*>(reply->body) : nullptr;
    if (!ObjCheckType(body, RDB_RESTORE_TABLE_REPLY_MAGIC) || body->success != 1)
        return 24;
    ObjStringO* cookie = ObjStringNew("partial");
    if (RepInitSRecordsSendFromMemory(daemon, nextSlice, sendEnded, int32_t(kSlice), cookie) != 1)
        return 25;
    MsgWaitOnCallbackWithTimeout(never, nullptr, limit);
    return 26;
}

TEST(RdbBackupDaemon, ASenderKilledDuringARestoreLeavesWhatItSentOnceAndTheTableFree) {
    AgentMachine m;
    const std::string home = m.machine->home.path();
    ASSERT_TRUE(m.machine->Start()) << m.machine->TraceText() << m.trace();
    std::string line;
    ASSERT_TRUE(m.ask("rdb-names", "rdb-names", &line)) << m.out(); // the manager answers
    EXPECT_EQ(hvtest::WaitExit(hvtest::StartChild(killedSender), 60s), 9)
        << hvtest::TraceTextIn(home, "killed");
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            return m.trace().find("Failed when receiving restore srecords from client") != std::string::npos;
        },
        60s))
        << m.trace();
    ASSERT_TRUE(m.ask("rdb-backup Partial", "rdb-backup Partial", &line)) << m.out() << m.trace();
    EXPECT_EQ(line.compare(0, 27, "rdb-backup Partial: stored "), 0) << line << m.trace();
    const std::string table = home + "/reports/dbmgr/tables/Partial";
    std::vector<std::string> files;
    for (const std::string& name : fileNames(table))
        files.push_back(table + "/" + name);
    bool ok = false;
    std::vector<int32_t> ids;
    for (const auto& in : rdbtest::DecodeStorageFiles(m.machine->home, files, true, &ok))
        ids.insert(ids.end(), in.begin(), in.end());
    ASSERT_TRUE(ok);
    std::sort(ids.begin(), ids.end());
    /* a leading run of what was sent, each once: nothing of the rest, nothing twice */
    ASSERT_FALSE(ids.empty());
    ASSERT_LT(ids.size(), size_t(kPartial));
    for (size_t k = 0; k < ids.size(); k++)
        ASSERT_EQ(ids[k], int32_t(k));
}

TEST(RdbBackupLab, RequestsFromAnotherMachineAreRefusedAndChangeNothing) {
    nettest::NetLab lab(2);
    ASSERT_TRUE(lab.Ok()) << lab.Error();
    nettest::NetMachineOptions near("testhost"), far("beta");
    near.programs = hvtest::RepDbManagerProgram();
    near.procmgr = hvtest::RepDbManagerStartOfDay(1);
    far.programs = agentProgram();
    nettest::NetMachine db(lab, 0, near), other(lab, 1, far);
    ASSERT_TRUE(db.Ok() && other.Ok());
    hvtest::WriteFile(db.File("config/security.cfg"), "[Security]\nDisabled=true\n");
    hvtest::WriteFile(db.File("config/timeserver.cfg"), "[Time Synch]\nAm Time Server=true\n");
    ASSERT_TRUE(hvtest::SeedStoredTable(db.Home(), {.count = 500, .seed = 4, .perFile = 250}));
    const std::string table = db.File("reports/dbmgr/tables/Stored");
    const std::vector<std::string> seeded = records(db.Home(), table);
    const std::vector<std::string> seededFiles = fileNames(table);
    ASSERT_EQ(seeded.size(), 500u);
    /* the agent on beta holds a backup of the table: its storage files as blocks */
    const std::string home = other.Home();
    writeAgentScript(home);
    mkdir((home + "/store/Stored.rdb").c_str(), 0700);
    for (size_t n = 0; n < seededFiles.size(); n++)
        hvtest::WriteFile(home + "/store/Stored.rdb/" + std::to_string(n),
                          hvtest::ReadFile(table + "/" + seededFiles[n]));
    const std::string provider = db.Home();
    auto providerTrace = [provider] { return hvtest::TraceTextIn(provider, "hvrepdbmgr"); };
    ASSERT_TRUE(db.Start()) << providerTrace();
    ASSERT_TRUE(other.Start());
    auto ask = [&](const std::string& what, const std::string& want) {
        int pid = other.Spawn([what] {
            if (nettest::WaitMachineId("testhost", std::chrono::seconds(60)) == 0)
                return 30;
            return giveAgent("beta", what);
        });
        EXPECT_EQ(hvtest::WaitExit(pid, 90s), 0);
        return hvtest::WaitFor(
            [&] { return hvtest::ReadFile(home + "/agent.out").find(want) != std::string::npos; }, 90s);
    };
    EXPECT_TRUE(ask("rdb-restore Stored blank testhost", "rdb-restore Stored: refused"))
        << hvtest::ReadFile(home + "/agent.out") << providerTrace();
    EXPECT_TRUE(ask("rdb-backup Stored testhost", "rdb-backup Stored: refused"))
        << hvtest::ReadFile(home + "/agent.out");
    const std::string trace = providerTrace();
    EXPECT_NE(trace.find("Wont take a restore table request from beta"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Wont take a backup table request from beta"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("Restore Request asked to blank"), std::string::npos);
    stopAgent(home);
    db.Stop();
    EXPECT_EQ(fileNames(table), seededFiles);
    EXPECT_EQ(records(db.Home(), table), seeded);
}

} // namespace
