/*
 * NAME
 *      standin_admpeers - the stand-in scheduler (see standin_admpeers.h)
 */
#include "standin_admpeers.h"

#include <stdlib.h>

#include <fstream>
#include <initializer_list>

#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/timeout.h"
#include "hvtest.h"
#include "messages/msgtypes.h"

namespace hvtest {
namespace {

/* SCHED_REASSIGN_JOB_OWNERS "i;i;s;o;" */
struct ReassignO {
    // The message body is read straight through this layout, so the order and types of the members
    // must follow the format above.
    int32_t removedUid;
    int32_t ownerUid;
    char* ownerAccount;
    void* spare;
};

/* Function statics: a role runs from a static constructor of the test program. */
std::string& home() {
    static std::string value;
    return value;
}

// Opened once by serve and kept open while the process runs.
std::ofstream& recordFile() {
    static std::ofstream stream;
    return stream;
}

void record(const std::string& line) {
    // The test reads the file from another process while this one still runs, so a line left in
    // the buffer would be missed.
    recordFile() << line << "\n";
    recordFile().flush();
}

int32_t onReassign(MsgMessageO* message, void*) {
    auto* r = static_cast<ReassignO*>(message->body);
    // A body of another kind is recorded too, so the test sees that a message came, and none of
    // its fields are read.
    if (!ObjCheckType(r, SCHED_REASSIGN_JOB_OWNERS_MAGIC)) {
        record("reassign bad-body");
        return eMsgWaitResultHandled;
    }
    // A missing account is written as "-", which keeps four words in the line, as in "reassign 501
    // 502 -".
    record("reassign " + std::to_string(r->removedUid) + " " + std::to_string(r->ownerUid) + " " +
           (r->ownerAccount != nullptr ? r->ownerAccount : "-"));
    return eMsgWaitResultHandled;
}

struct Handler {
    int32_t type;
    MsgWaitHandlerT handler;
};

int serve(const std::string& id, const char* title, const char* trace,
          std::initializer_list<Handler> handlers) {
    const char* dir = getenv("HVHOME");
    home() = dir != nullptr ? dir : ".";
    // Appending keeps the lines of an earlier run in the same home directory.
    recordFile().open(home() + "/standin-peers.rec", std::ios::app);
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_ID_TEXT, id.c_str(), PROC_TAG_TITLE, title,
                            PROC_TAG_TRACE_FILE, trace, PROC_TAG_END))
        return 10;
    // The handlers are in place before readiness is reported, so a process that waits for it can
    // send at once.
    for (const Handler& h : handlers)
        MsgWaitAddHandler(h.type, h.handler, nullptr);
    ProcSendSODReady(1);
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 300, 0);
    // The callback keeps answering 0, so only the limit of 300 seconds ends the wait; until then
    // messages go to the handlers.
    MsgWaitOnCallbackWithTimeout([](int32_t*, void*) -> int32_t { return 0; }, nullptr, limit);
    ObjRelease(&limit);
    ProcCleanup(0);
    return 0;
}

} // namespace

std::string StandinSchedulerProgram(const std::string& script) {
    return "[Schedule Manager]\nunix=" + script + "\n\n";
}

// "Wait for Ready" relies on serve calling ProcSendSODReady. The name must be that of a configured
// program section, such as "Schedule Manager".
std::string StandinPeerStartOfDay(const std::string& program) {
    return "[Start of Day:" + program +
           "]\nRun Order=1\nRun on Server=true\nRun on Client=true\nWait for Ready=true\nOptional=false\n\n";
}

// A prefix with its closing space, such as "reassign ", selects one kind of record.
std::vector<std::string> StandinPeersReceived(const std::string& home, const std::string& prefix) {
    return LinesStartingWith(home + "/standin-peers.rec", prefix);
}

int RunStandinScheduler(const std::string& id) {
    return serve(id, "Stand-in scheduler", "standin-sched.log",
                 {{SCHED_REASSIGN_JOB_OWNERS_MSG, onReassign}});
}

} // namespace hvtest
