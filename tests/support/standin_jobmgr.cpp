/*
 * NAME
 *      standin_jobmgr - the stand-in job manager: records its task, then ends or lingers
 *
 * DESCRIPTION
 *      The record line is appended in one write, so that the lines of job managers that run
 *      at the same time never mix.
 */
#include "standin_jobmgr.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>

#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "core/unique.h"
#include "hvtest.h"
#include "core/list.h"
#include "core/memory.h"
#include "messages/jobfetch.h"
#include "messages/jobstatus.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"

namespace hvtest {
namespace {

/* SCHED_JOB_INTERFACE_ARGS and the kinds it carries, as the scheduler sends them */
struct InstanceO {
    // The fields of this and the following structs must keep the order and types of the format
    // string that goes with each magic, since the objects are exchanged with the scheduler in that
    // layout.
    int32_t jobId, phase, instance;
    // May be null; the task line then shows "-" for the session.
    void* sessionId;
    int32_t flag;
};
struct OwnerO {
    int32_t uid;
    char* name;
    void* extension;
};
// Only the instance is needed to talk to the scheduler. The owner and the instructions serve the
// task line alone.
struct ArgsO {
    InstanceO* instance;
    OwnerO* owner;
    void* instructions;
};

// Filled at the start of RunStandinJobManager, before the first line can be recorded, as every
// record path is built from it.
std::string& home() {
    static std::string value;
    return value;
}

// Set for any well-formed task message, even when its arguments are bad. It ends the wait for the
// task and permits lingering, but not the conversation with the scheduler.
bool gTaken = false;
MsgAddressO* gScheduler = nullptr; /* who gave the task */
// Set together with gScheduler and with a reference of its own, so a non-null scheduler means the
// instance can be used too.
InstanceO* gInstance = nullptr;

struct InstanceDataO {
    int32_t id, jobId, instance;
    void* backups;
    void* pluginData;
    void* extension;
};

// The newline is joined to the text first so that one write carries the whole line. If the file
// cannot be opened, the line is dropped and the run goes on.
void record(const std::string& text) {
    std::string line = text + "\n";
    int fd = open((home() + "/standin-jobmgr.rec").c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
    if (fd >= 0) {
        ssize_t written = write(fd, line.data(), line.size());
        (void)written;
        close(fd);
    }
}

// The size comes from T and the layout from the format, so the struct, the magic and the format
// must belong together.
template <typename T> T* make(uint32_t magic, const char* format) {
    T* object = nullptr;
    ObjCreateInternal(reinterpret_cast<void**>(&object), int32_t(sizeof(T)), magic, format, nullptr,
                      MemGetDefaultPoolId());
    return object;
}

/* ask - sends the body (taken) to the scheduler and waits for the answer of the type; its body
 * (one reference) or null */
MsgMessageO* ask(int32_t type, void* body, int32_t answerType, int32_t seconds = 30) {
    // The caller's reference is given up right after sending, so a caller must not touch the body
    // after this call. An answer type of 0 means send only and returns null at once.
    MsgSendObject(gScheduler, type, body);
    ObjRelease(&body);
    if (answerType == 0)
        return nullptr;
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, seconds, 0);
    MsgMessageO* answer = nullptr;
    // The answer is matched by sender and type, not by any number in the body. Each call has its
    // own limit, so a conversation with several unanswered questions waits that long for each. A
    // failed wait leaves a "wait" line with the result code before the caller's own line.
    int32_t got = MsgWaitExclusiveWithTimeout(&answer, gScheduler, answerType, limit);
    if (got != eMsgWaitResultSuccess) {
        record("wait " + std::to_string(got));
        ObjRelease(&answer);
    }
    ObjRelease(&limit);
    return answer;
}

void* instanceCopy() {
    auto* copy = make<InstanceO>(JOB_INSTANCE_MAGIC, JOB_INSTANCE_FORMAT);
    *copy = *gInstance;
    // The assignment above also copied the session pointer without taking a reference. Clearing it
    // keeps the release of the copy from dropping a reference that belongs to gInstance.
    copy->sessionId = nullptr;
    return copy;
}

/* SCHED_GET_SET_REQUEST and its reply, as the scheduler reads them */
struct GetSetRequestO {
    int32_t reference;
    char* table;
    char* name;
};
struct GetSetReplyO {
    int32_t reference;
    int32_t success;
    char* error;
    void* record;
};

/* fetchSet - asks for the selection set of the name: "set 1 NAME" or "set 0 NAME" */
void fetchSet(const std::string& name) {
    auto* request = make<GetSetRequestO>(SCHED_GET_SET_REQUEST_MAGIC, SCHED_GET_SET_REQUEST_FORMAT);
    request->reference = 6;
    // The strings are copied into the pool because they become part of the request and go when it
    // is released.
    request->table = StrDuplicateIntoPool("BackupSelectionSets", MemGetDefaultPoolId());
    request->name = StrDuplicateIntoPool(name.c_str(), MemGetDefaultPoolId());
    MsgMessageO* answer = ask(SCHED_GET_SET_REQUEST_MSG, request, SCHED_GET_SET_REPLY_MSG);
    auto* reply = answer != nullptr ? static_cast<GetSetReplyO*>(answer->body) : nullptr;
    // The kind is checked first, which also covers the null reply of an unanswered question. A
    // reply that reports success but carries no record still counts as 0.
    bool got =
        ObjCheckType(reply, SCHED_GET_SET_REPLY_MAGIC) && reply->success != 0 && reply->record != nullptr;
    record(std::string("set ") + (got ? "1 " : "0 ") + name);
    ObjRelease(&answer);
}

/* play - the job manager's conversation, as the knobs say */
void play(const std::string& knobs) {
    // Finds the word anywhere in the knobs, also inside another word: a selection set named
    // "diets" would switch on "die" as well. New knob words must not contain one another.
    auto has = [&](const char* word) { return knobs.find(word) != std::string::npos; };
    auto* request = make<SchedGetJobRequestO>(SCHED_GET_JOB_REQUEST_MAGIC, SCHED_GET_JOB_REQUEST_FORMAT);
    request->tag = 5;
    request->jobId = gInstance->jobId;
    // The questions run strictly one after the other, each answer released before the next is
    // asked, so the record lines keep this order.
    MsgMessageO* answer = ask(SCHED_GET_JOB_REQUEST_MSG, request, SCHED_GET_JOB_REPLY_MSG);
    auto* job = answer != nullptr ? static_cast<SchedGetJobReplyO*>(answer->body) : nullptr;
    record(std::string("job ") +
           (ObjCheckType(job, SCHED_GET_JOB_REPLY_MAGIC) && job->success != 0 ? "1" : "0"));
    ObjRelease(&answer);
    size_t setAt = knobs.find("set ");
    // The name ends at the next space or newline. In "report set Nightly" with a newline after it,
    // "set " is found at 7, the name starts at 11 and the newline is at 18, which gives 7
    // characters. Without an end mark the length is huge and substr stops at the end of the text.
    if (setAt != std::string::npos)
        fetchSet(knobs.substr(setAt + 4, knobs.find_first_of(" \n", setAt + 4) - (setAt + 4)));
    auto* wanted = make<SchedRequestInstanceDataO>(SCHED_REQUEST_INSTANCE_DATA_MAGIC,
                                                   SCHED_REQUEST_INSTANCE_DATA_FORMAT);
    wanted->instance = instanceCopy();
    answer = ask(SCHED_REQUEST_INSTANCE_DATA_MSG, wanted, SCHED_INSTANCE_DATA_MSG);
    auto* data = answer != nullptr ? static_cast<SchedInstanceDataReplyO*>(answer->body) : nullptr;
    // "none" means no answer came, "null" an answer without data, "some" an answer with data. It
    // is asked before the store below, so it shows what the scheduler held beforehand.
    record(std::string("data ") + (data == nullptr ? "none" : data->data != nullptr ? "some" : "null"));
    ObjRelease(&answer);
    if (has("store")) {
        auto* stored = make<InstanceDataO>(JOB_INSTANCE_DATA_MAGIC, JOB_INSTANCE_DATA_FORMAT);
        stored->jobId = gInstance->jobId;
        stored->instance = gInstance->instance;
        ListO* backups = ListNewFromPool(0, MemGetDefaultPoolId());
        // The stored data is a list with the phase number as its single item, so phase 2 stores a
        // list holding 2.
        ObjIntegerO* item = ObjIntegerNew(gInstance->phase);
        ListAddLastItem(backups, item);
        ObjRelease(&item);
        // The list's only reference passes to the stored object, so it is not released here.
        stored->backups = backups;
        answer = ask(SCHED_STORE_INSTANCE_DATA_MSG, stored, SCHED_STORED_INSTANCE_DATA_MSG);
        // Tells only that the confirmation arrived; its body is not looked at.
        record(answer != nullptr ? "stored" : "not stored");
        ObjRelease(&answer);
    }
    // Leaves without any status report, so the scheduler gets no word of how the job ended. Data
    // stored above stays sent.
    if (has("die"))
        return;
    if (has("abort")) {
        // The request has no body, and its confirmation comes back under the same message type.
        answer = ask(JMGR_ABORT_JOB_MSG, nullptr, JMGR_ABORT_JOB_MSG);
        record(answer != nullptr ? "abort confirmed" : "abort unanswered");
        ObjRelease(&answer);
    }
    int32_t status = 0;
    size_t at = knobs.find("status ");
    // The number starts 7 characters after the match: "status 3" gives 3. Without the knob the job
    // finishes with 0.
    if (at != std::string::npos)
        status = int32_t(strtol(knobs.c_str() + at + 7, nullptr, 10));
    // Builds a new object for each report, because ask gives up the body it is handed.
    auto report = [&](const char* text, int32_t exitStatus, bool finished) {
        auto* r = make<SchedReportJobStatusO>(SCHED_REPORT_JOB_STATUS_MAGIC, SCHED_REPORT_JOB_STATUS_FORMAT);
        r->instance = instanceCopy();
        r->text = StrDuplicateIntoPool(text, MemGetDefaultPoolId());
        r->exitStatus = exitStatus;
        r->finished = finished ? 1 : 0;
        return r;
    };
    ask(SCHED_REPORT_JOB_STATUS_MSG, report("working", 0, false), 0);
    std::string last = "finished " + std::to_string(status);
    // With "ignore1408" the final report is sent without waiting, so the answer is null and the
    // line below reads "not released".
    answer = ask(SCHED_REPORT_JOB_STATUS_MSG, report(last.c_str(), status, true),
                 has("ignore1408") ? 0 : SCHED_JOB_FINISHED_MSG);
    record(answer != nullptr ? "released" : "not released");
    ObjRelease(&answer);
}

// Gives seven words in fixed places: job 12, phase 1, instance 3 of owner root with uid 0, without
// instructions or session, is "12 1 3 0 root - -". A missing owner gives "- -" so the later words
// keep their places.
std::string describe(void* data) {
    auto* args = static_cast<ArgsO*>(data);
    if (!ObjCheckType(args, SCHED_JOB_INTERFACE_ARGS_MAGIC) ||
        !ObjCheckType(args->instance, JOB_INSTANCE_MAGIC))
        return "bad-args";
    InstanceO* i = args->instance;
    std::string session = i->sessionId != nullptr ? UniqueToString(ObjGetUnique(i->sessionId)) : "-";
    std::string owner = ObjCheckType(args->owner, JOB_OWNER_MAGIC)
                            ? std::to_string(args->owner->uid) + " " +
                                  (args->owner->name != nullptr ? args->owner->name : "-")
                            : "- -";
    std::string extra = args->instructions != nullptr ? ObjNameFromObject(args->instructions) : "-";
    return std::to_string(i->jobId) + " " + std::to_string(i->phase) + " " + std::to_string(i->instance) +
           " " + owner + " " + extra + " " + session;
}

int32_t onTask(MsgMessageO* message, void*) {
    auto* task = static_cast<PmgrTaskExtO*>(message->body);
    // A body of another kind is reported as not handled and leaves all state as it was.
    if (!ObjCheckType(task, PMGR_TASK_EXT_MAGIC))
        return eMsgWaitResultNotHandled;
    std::string line = "task " + std::to_string(task->interfaceType) + " " + std::to_string(task->taskId) +
                       " " + describe(task->taskData) + "\n";
    int fd = open((home() + "/standin-jobmgr.rec").c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
    if (fd >= 0) {
        ssize_t written = write(fd, line.data(), line.size());
        (void)written;
        close(fd);
    }
    gTaken = true;
    auto* args = static_cast<ArgsO*>(task->taskData);
    if (ObjCheckType(args, SCHED_JOB_INTERFACE_ARGS_MAGIC) &&
        ObjCheckType(args->instance, JOB_INSTANCE_MAGIC) && task->requester != nullptr) {
        // Both objects belong to the message, so references are taken to use them after this
        // handler returns. RunStandinJobManager releases them.
        ObjIncRefCount(task->requester);
        gScheduler = task->requester;
        ObjIncRefCount(args->instance);
        gInstance = args->instance;
    }
    return eMsgWaitResultHandled;
}

} // namespace

std::string StandinJobManagerProgram(const std::string& script) {
    // The blank line at the end lets further stanzas be appended directly.
    return "[Job Manager]\nunix=" + script + "\n\n";
}

// The knobs are read once, after the wait for the task, so they must be written before the job
// manager gets its task.
void SetStandinJobManagerKnobs(const std::string& home, const std::string& knobs) {
    WriteFile(home + "/standin-jobmgr.knobs", knobs);
}

// The prefix leaves out the lines of the conversation, which share the same file.
std::vector<std::string> StandinJobManagerTasks(const std::string& home) {
    return LinesStartingWith(home + "/standin-jobmgr.rec", "task ");
}

// Only the existence of the file counts, not its content. It ends every lingering job manager of
// this home, and later ones at once for as long as it is there.
void ReleaseStandinJobManagers(const std::string& home) {
    WriteFile(home + "/standin-jobmgr.release", "");
}

int RunStandinJobManager(const std::string& id) {
    const char* dir = getenv("HVHOME");
    home() = dir != nullptr ? dir : ".";
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_ID_TEXT, id.c_str(), PROC_TAG_NEW_STYLE_TASKS, 1,
                            PROC_TAG_WAITS_FOR_TASK, 1, PROC_TAG_TITLE, "Stand-in job manager",
                            PROC_TAG_TRACE_FILE, "standin-jobmgr.log", PROC_TAG_END))
        return 10;
    MsgWaitAddHandler(PMGR_TASK_MSG, onTask, nullptr);
    TimeTimeoutO* limit = nullptr;
    // If no task comes within 60 seconds, both the conversation and the lingering are skipped and
    // the process ends.
    TimeCreateAndSetTimeout(&limit, 60, 0);
    MsgWaitOnCallbackWithTimeout([](int32_t*, void*) -> int32_t { return gTaken ? 1 : 0; }, nullptr, limit);
    ObjRelease(&limit);
    /* "linger" alone on its line: the knob has no words after it. */
    std::string knobs = ReadFile(home() + "/standin-jobmgr.knobs");
    bool linger = knobs.find("linger") != std::string::npos;
    if (gTaken && gScheduler != nullptr && knobs.find("report") != std::string::npos)
        play(knobs);
    ObjRelease(&gScheduler);
    ObjRelease(&gInstance);
    if (gTaken && linger) {
        auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        // The steady clock keeps the two minutes independent of changes to the system time.
        while (access((home() + "/standin-jobmgr.release").c_str(), F_OK) != 0 &&
               std::chrono::steady_clock::now() < end) {
            TimeTimeoutO* tick = nullptr;
            TimeCreateAndSetTimeout(&tick, 0, 200);
            // The callback never reports success, so each round lasts until its short tick
            // expires. Waiting for messages instead of sleeping lets the task handler still serve
            // while it lingers.
            MsgWaitOnCallbackWithTimeout([](int32_t*, void*) -> int32_t { return 0; }, nullptr, tick);
            ObjRelease(&tick);
        }
    }
    ProcCleanup(0);
    return 0;
}

} // namespace hvtest
