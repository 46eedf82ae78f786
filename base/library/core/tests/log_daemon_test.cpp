// Log records to the log daemon: on a running machine, a logger process (adopted by the
// process manager) sends its records through the communications manager to a small
// responder that the process manager starts as the "Logging Daemon" (process 7), which
// reads every record back from the raw bytes as it arrives.
#include <gtest/gtest.h>
#include <signal.h>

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
#include "messages/msgtypes.h"

namespace {

std::string gNotes; /* one line per fact of the children */

void note(const std::string& line) {
    hvtest::AppendLine(gNotes, line);
}

std::string take(char* text) {
    std::string out = text != nullptr ? text : "<absent>";
    if (text != nullptr)
        MemFree(&text);
    return out;
}

/* ---- The log daemon's part ---- */

/* One line for a record: its fields through the accessors, and the layout facts the
 * accessors take for granted (length word = bytes carried, where the client field starts). */
std::string describe(void* record, int32_t from) {
    const uint8_t* p = LogGetRawImage(record);
    if (p == nullptr)
        return "bad record";
    auto* message = static_cast<LogdMessageO*>(record);
    std::string client = take(LogGetClientString(record));
    size_t clientAt = 11 + p[11];
    std::ostringstream line;
    line << "record from " << from << " id " << LogGetLogId(record) << " level " << LogGetWarnLevel(record)
         << " operator " << LogIsOperatorMsg(record) << " length-ok "
         << (LogGetRecordSize(record) == message->data.size) << " session-field " << int(p[11]) << " job "
         << LogGetJobId(record) << " client-ok " << (p[clientAt] == client.size() + 1 && client == "testhost")
         << " class " << take(LogGetClassString(record)) << " text '"
         << take(LogGetLogString(record, nullptr)) << "'";
    if (void* object = LogGetObject(record)) {
        line << " object '" << (ObjCheckType(object, OBJ_STRING_MAGIC) ? ObjGetString(object) : "?") << "'";
        ObjRelease(&object);
    }
    return line.str();
}

int32_t onLog(MsgMessageO* message, void*) {
    note(describe(message->body, message->source != nullptr ? message->source->processId : -1));
    return eMsgWaitResultHandled;
}

int logDaemon(const std::string& id) {
    return hvtest::ServeMessages(id.c_str(), "Log daemon stand-in", {{LOGD_LOG_MSG, onLog}},
                                 [] { note("ready " + std::to_string(ProcGetId())); });
}

/* The process manager starts bin/logd.sh, this program with HVTEST_ROLE=logd and the id it
 * gives as argument: it plays the log daemon instead of running the tests. */
struct RoleHook {
    RoleHook() {
        hvtest::Role role = hvtest::PlayedRole();
        if (role.name != "logd")
            return;
        gNotes = role.home + "/notes.log";
        _exit(logDaemon(role.id));
    }
};
RoleHook gRoleHook;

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
        options.programs = hvtest::ProgramStanza("Logging Daemon", "bin/logd.sh");
        options.procmgr = hvtest::StartOfDayStanza("Logging Daemon", 1, false);
        machine_ = std::make_unique<hvtest::Machine>(options);
        hvtest::RoleScript(machine_->home, "logd", "logd");
        gNotes = machine_->home.file("notes.log");
        ASSERT_TRUE(machine_->IpcReady()) << "no IPC namespace of the test's own";
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    }
    void TearDown() override { machine_.reset(); }
    static std::vector<std::string> lines(const std::string& prefix) {
        return hvtest::LinesStartingWith(gNotes, prefix);
    }

    std::unique_ptr<hvtest::Machine> machine_;
};

TEST_F(LogDaemon, RecordsArriveAtProcessSevenAsBuilt) {
    ASSERT_TRUE(hvtest::WaitFor([&] { return !lines("ready").empty(); })) << hvtest::ReadFile(gNotes);
    EXPECT_EQ(lines("ready "), std::vector<std::string>{"ready 7"}) << "the process manager's id for it";
    EXPECT_EQ(
        0, hvtest::WaitExit(hvtest::StartChild(logger), std::chrono::seconds(60))); /* ProcCleanup ends it */
    EXPECT_EQ(lines("unaddressed "), std::vector<std::string>{"unaddressed 0"});
    EXPECT_EQ(lines("sent "), std::vector<std::string>{"sent 1 1 1"});
    int id = hvtest::NotedNumber(gNotes, "logger ");
    ASSERT_GE(id, 100) << "adopted under a counter id";
    std::string from = "record from " + std::to_string(id) + " ";
    ASSERT_TRUE(hvtest::WaitFor([&] { return lines(from).size() >= 3; })) << hvtest::ReadFile(gNotes);
    EXPECT_EQ(lines(from), (std::vector<std::string>{
                               from + "id 100001 level 80 operator 1 length-ok 1 session-field 33 job 4711 "
                                      "client-ok 1 class Media text 'Copied 12 files from /home'",
                               from + "id 100002 level 32 operator 0 length-ok 1 session-field 1 job 0 "
                                      "client-ok 1 class Media text 'with 3 and ??????"
                                      "' object 'context text'",
                               from + "id 100003 level 16 operator 0 length-ok 1 session-field 1 job 0 "
                                      "client-ok 1 class Media text 'locally yes'",
                           }));
}

} // namespace
