// Log records to the log daemon: on a running server, a logger process (adopted by the
// process manager) sends its records through the communications manager to the real log
// daemon (process 7, started after the auditor), and every record is read back from the
// daemon's pages as it was built.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/timeout.h"
#include "core/unique.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "logread.h"
#include "messages/msgtypes.h"

namespace {

std::string gNotes; /* one line per fact of the children */

void note(const std::string& line) {
    hvtest::AppendLine(gNotes, line);
}

/* One line for a stored record: its fields through the accessors, and the layout facts the
 * accessors take for granted (the client field where the session field says). */
std::string describe(const hvtest::LoggedRecord& r) {
    const std::string& p = r.raw;
    size_t clientAt = 11 + uint8_t(p[11]);
    std::ostringstream line;
    line << "id " << r.logId << " level " << r.level << " operator " << ((uint8_t(p[10]) & 0x80) != 0)
         << " session-field " << int(uint8_t(p[11])) << " job "
         << (r.hasSession ? UniqueGetSessionJobId(&r.session) : 0u) << " client-ok "
         << (uint8_t(p[clientAt]) == r.client.size() + 1 && r.client == "testhost") << " class "
         << r.recordClass << " text '" << r.text << "'";
    LogdMessageO* record = nullptr;
    if (ObjCreate(&record, LogdMessageO, LOGD_MESSAGE_MAGIC, LOGD_MESSAGE_FORMAT, MemGetDefaultPoolId())) {
        record->data.data = MemAllocateFromPool(int32_t(p.size()), MemGetDefaultPoolId());
        record->data.size = int32_t(p.size());
        memcpy(record->data.data, p.data(), p.size());
        if (void* object = LogGetObject(record)) {
            line << " object '" << (ObjCheckType(object, OBJ_STRING_MAGIC) ? ObjGetString(object) : "?")
                 << "'";
            ObjRelease(&object);
        }
        ObjRelease(&record);
    }
    return line.str();
}

/* ---- The logger ---- */

int logger() {
    /* No id of its own: started outside, the process manager adopts it under the next id. */
    if (!ProcInitializeTags(-2, 9, "Logger", -1))
        return 20;
    note("logger " + std::to_string(ProcGetId()));
    LogSetClass("Media");
    // No destination chosen yet: the record is lost and the caller told so.
    note("unaddressed " + std::to_string(LogMessage(100000, 32, nullptr, "lost")));
    if (LogSetAddress(MsgLocalAddress()) != 1)
        return 21;
    UniqueT session;
    if (UniqueCreateSessionId(&session, 4711, 2, 1) != 1)
        return 22;
    int32_t first = LogMessage(100001, 80 | 0x80, &session, "Copied %ld files from %s", 12L, "/home");
    ObjStringO* context = ObjStringNew("context text");
    int32_t second = LogMessageWithContext(100002, 32, nullptr, context, "with %d and %x", 3, 0xffu);
    ObjRelease(&context);
    // This machine is a server, so "log locally" means its own log daemon.
    LogLocally();
    int32_t third = LogMessage(100003, 16, nullptr, "locally %s", "yes");
    note("sent " + std::to_string(first) + " " + std::to_string(second) + " " + std::to_string(third));
    ProcCleanup(0); /* exits 0 */
    return 99;
}

class LogDaemon : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::MachineOptions options;
        options.configureExtra = "[Details]\nServer=TRUE\n";
        options.programs = hvtest::LogDaemonPrograms();
        options.procmgr = hvtest::LogDaemonStartOfDay(1);
        machine_ = std::make_unique<hvtest::Machine>(options);
        mkdir(machine_->home.file("db").c_str(), 0700);
        gNotes = machine_->home.file("notes.log");
        ASSERT_TRUE(machine_->IpcReady()) << "no IPC namespace of the test's own";
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    }
    void TearDown() override { machine_.reset(); }
    static std::vector<std::string> lines(const std::string& prefix) {
        return hvtest::LinesStartingWith(gNotes, prefix);
    }
    /* The stored records of the logger's class, described. */
    std::vector<std::string> stored() const {
        std::vector<std::string> out;
        for (const hvtest::LoggedRecord& r : hvtest::ReadLoggedRecords(machine_->home.path()))
            if (r.recordClass == "Media")
                out.push_back(describe(r));
        return out;
    }

    std::unique_ptr<hvtest::Machine> machine_;
};

TEST_F(LogDaemon, RecordsAreStoredByProcessSevenAsBuilt) {
    EXPECT_EQ(
        0, hvtest::WaitExit(hvtest::StartChild(logger), std::chrono::seconds(60))); /* ProcCleanup ends it */
    EXPECT_EQ(lines("unaddressed "), std::vector<std::string>{"unaddressed 0"});
    EXPECT_EQ(lines("sent "), std::vector<std::string>{"sent 1 1 1"});
    int id = hvtest::NotedNumber(gNotes, "logger ");
    ASSERT_GE(id, 100) << "adopted under a counter id";
    ASSERT_TRUE(hvtest::WaitFor([&] { return stored().size() >= 3; })) << hvtest::ReadFile(gNotes);
    EXPECT_EQ(stored(), (std::vector<std::string>{
                            "id 100001 level 80 operator 1 session-field 33 job 4711 "
                            "client-ok 1 class Media text 'Copied 12 files from /home'",
                            "id 100002 level 32 operator 0 session-field 1 job 0 "
                            "client-ok 1 class Media text 'with 3 and ??????"
                            "' object 'context text'",
                            "id 100003 level 16 operator 0 session-field 1 job 0 "
                            "client-ok 1 class Media text 'locally yes'",
                        }));
}

} // namespace
