// Log records to the log daemon: a logger process sends its records through the
// communications-manager stand-in to a small responder registered as process 7, which
// reads every record back from the raw bytes as it arrives.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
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
#include "hvtest.h"
#include "standins.h"
#include "messages/msgtypes.h"

namespace {

std::string gNotes; /* one line per fact of the children */

void note(const std::string& line) {
    std::ofstream(gNotes, std::ios::app) << line << "\n";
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

int logDaemon() {
    return hvtest::ServeMessages("7", "Log daemon stand-in", {{LOGD_LOG_MSG, onLog}}, [] { note("ready"); });
}

/* ---- The logger ---- */

int logger() {
    if (!ProcInitializeTags(-2, 7, "104", 9, "Logger", -1))
        return 20;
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
        ASSERT_TRUE(standIns_.start("[Details]\nServer=TRUE\n"));
        gNotes = standIns_.home.file("notes.log");
    }
    static std::vector<std::string> lines(const std::string& prefix) {
        return hvtest::LinesStartingWith(gNotes, prefix);
    }

    hvtest::StandIns standIns_;
};

TEST_F(LogDaemon, RecordsArriveAtProcessSevenAsBuilt) {
    standIns_.StartChild(logDaemon);
    ASSERT_TRUE(hvtest::WaitFor([&] { return !lines("ready").empty(); })) << hvtest::ReadFile(gNotes);
    EXPECT_EQ(0, standIns_.Wait(standIns_.StartChild(logger))); /* ProcCleanup ends it */
    EXPECT_EQ(lines("unaddressed "), std::vector<std::string>{"unaddressed 0"});
    EXPECT_EQ(lines("sent "), std::vector<std::string>{"sent 1 1 1"});
    ASSERT_TRUE(hvtest::WaitFor([&] { return lines("record ").size() >= 3; })) << hvtest::ReadFile(gNotes);
    EXPECT_EQ(lines("record "),
              (std::vector<std::string>{
                  "record from 104 id 100001 level 80 operator 1 length-ok 1 session-field 33 job 4711 "
                  "client-ok 1 class Media text 'Copied 12 files from /home'",
                  "record from 104 id 100002 level 32 operator 0 length-ok 1 session-field 1 job 0 "
                  "client-ok 1 class Media text 'with 3 and ??????"
                  "' object 'context text'",
                  "record from 104 id 100003 level 16 operator 0 length-ok 1 session-field 1 job 0 "
                  "client-ok 1 class Media text 'locally yes'",
              }));
}

} // namespace
