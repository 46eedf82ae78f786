/*
 * NAME
 *      standin_reportsproducer - a stand-in for the reports plug-in ("Reports Producer")
 *
 * DESCRIPTION
 *      One task per run: a registration ends the program at once, an agent-mode task keeps
 *      it until its requester tells it to end. In agent mode only the requester is served;
 *      every path it sends is a list of leaf names below the output area (reports
 *      directory/output), so a component holding "/" or "\", or that is "." or "..", is
 *      refused. A file is pulled from the requester by file transfer before the answer.
 */
#include "standin_reportsproducer.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <string.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objkinds.h"
#include "core/procbase.h"
#include "core/timeout.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"
#include "plugin/plgfilexfer.h"
#include "reports/repoutput.h"
#include "reports/reptables.h"
#include "reports/reptabprov.h"
#include "reports/reputil.h"

namespace hvtest {
namespace {

// Plays a plug-in process that either records and registers a list of tables and ends, or stays on
// as an agent making directories and fetching files for one requester. RunStandinReportsProducer
// installs the task and halt handlers and waits; onTask picks the mode and, for an agent, stores
// the requester and adds the two request handlers. Those handlers check the sender against the
// stored requester, turn the sent list into a path with outputPath and answer with a success flag.
// The wait ends when gDone is set or its limit runs out.
std::string& home() {
    static std::string value;
    return value;
}

// Null until an agent-mode task arrives, and the handlers take null to mean that nobody may be
// served. It returns a reference to the pointer, so that onTask can assign it and the shutdown can
// release it in place.
MsgAddressO*& requester() {
    static MsgAddressO* value = nullptr;
    return value;
}

// Set by the handlers and polled by the wait in RunStandinReportsProducer; nothing resets it.
bool gDone = false;

void note(const std::string& line) {
    AppendLine(home() + "/standin-producer.rec", line);
}

// A missing or empty field becomes a dash, so the words after it keep their place in the record
// line.
std::string orDash(const char* text) {
    return text != nullptr && *text != '\0' ? text : "-";
}

/* outputPath - the output area joined with the leaf names of the list, or "" when refused */
std::string outputPath(ListO* components) {
    char* reports = nullptr;
    if (!ObjCheckType(components, LIST_MAGIC) || components->count == 0 || RepGetReportsDir(&reports) != 1)
        return "";
    std::string path = std::string(reports) + "/output";
    MemFree(&reports);
    mkdir(path.c_str(), 0755);
    for (ListNodeO* node = components->first; node != nullptr; node = node->next) {
        const char* name = ObjGetString(node->item);
        if (name == nullptr || *name == '\0' || strcmp(name, ".") == 0 || strcmp(name, "..") == 0 ||
            strpbrk(name, "/\\") != nullptr)
            return "";
        path += "/" + std::string(name);
    }
    return path;
}

// The message type selects the magic of the body, while both kinds share one format. A type other
// than the make-directory reply is built as a get-file reply.
void reply(MsgMessageO* message, int32_t type, bool success) {
    ReppAgentReplyO* body = nullptr;
    uint32_t kind = type == REPP_MAKE_DIR_REPLY_MSG ? REPP_MAKE_DIR_REPLY_MAGIC : REPP_GET_FILE_REPLY_MAGIC;
    if (ObjCreate(&body, ReppAgentReplyO, kind, REPP_MAKE_DIR_REPLY_FORMAT, MemGetDefaultPoolId()) != 1)
        return;
    body->success = success ? 1 : 0;
    MsgSendReply(message, type, body);
    ObjRelease(&body);
}

int32_t onMakeDir(MsgMessageO* message, void*) {
    // Messages from anyone but the requester are consumed without a reply or a note.
    if (requester() == nullptr || !MsgIsFrom(message, requester()))
        return eMsgWaitResultHandled;
    auto* request = static_cast<ReppMakeDirRequestO*>(message->body);
    const std::string path =
        ObjCheckType(request, REPP_MAKE_DIR_REQUEST_MAGIC) ? outputPath(request->path) : "";
    struct stat seen;
    bool made = false;
    if (!path.empty()) {
        // A directory that already exists counts as made, so a repeated request succeeds, while a
        // plain file of that name is a refusal. For a new one chmod follows because mkdir's mode
        // is cut by the umask: under 077 it would end up as 0700 instead of 0755.
        if (stat(path.c_str(), &seen) == 0)
            made = S_ISDIR(seen.st_mode);
        else
            made = mkdir(path.c_str(), 0755) == 0 && chmod(path.c_str(), 0755) == 0;
    }
    note(std::string(made ? "made " : "refused dir ") + (path.empty() ? "-" : path));
    reply(message, REPP_MAKE_DIR_REPLY_MSG, made);
    return eMsgWaitResultHandled;
}

int gTransfer = -1; /* the final status of the file transfer in progress, -1 while it runs */

void onTransferDone(int32_t status, int32_t, void*) {
    gTransfer = status;
}

// Pulls the file while the requester waits for its answer: the transfer is started, a nested wait
// runs until onTransferDone stores a status, and then the reply goes out. A malformed request, a
// refused path, a transfer that will not start and one that runs out of time all end in the same
// negative reply.
int32_t onGetFile(MsgMessageO* message, void*) {
    if (requester() == nullptr || !MsgIsFrom(message, requester()))
        return eMsgWaitResultHandled;
    auto* request = static_cast<ReppGetFileRequestO*>(message->body);
    const std::string path = ObjCheckType(request, REPP_GET_FILE_REQUEST_MAGIC) && request->source != nullptr
                                 ? outputPath(request->path)
                                 : "";
    bool fetched = false;
    if (!path.empty()) {
        // Reset before the request, since a status left by an earlier transfer would end the wait
        // below at once.
        gTransfer = -1;
        // The peer is allowed just for this request and disallowed again below, whether or not the
        // transfer could start.
        PlgFileXferAllowPeer(requester());
        PlgFileXferAllow(path.c_str());
        if (PlgFileXferRequest(requester(), "GET", request->source, path.c_str(), onTransferDone, nullptr) ==
            1) {
            TimeTimeoutO* limit = nullptr;
            TimeCreateAndSetTimeout(&limit, 120, 0);
            MsgWaitOnCallbackWithTimeout(
                [](int32_t* result, void*) -> int32_t {
                    // Any status from 0 up is final and ends the wait, failures included; success
                    // is judged afterwards.
                    if (gTransfer < 0)
                        return 0;
                    *result = eMsgWaitResultSuccess;
                    return 1;
                },
                nullptr, limit);
            ObjRelease(&limit);
            // Only status 1 counts as fetched. After a timeout the value is still -1, which gives
            // false.
            fetched = gTransfer == 1;
        }
        PlgFileXferDisallowPeer(requester());
    }
    note(std::string(fetched ? "fetched " : "refused file ") + (path.empty() ? "-" : path));
    reply(message, REPP_GET_FILE_REPLY_MSG, fetched);
    return eMsgWaitResultHandled;
}

// A registration sets gDone even when its arguments are malformed, so such a run ends instead of
// sitting out the limit. Other interfaces, or an agent task without a requester, are consumed and
// the program goes on waiting.
int32_t onTask(MsgMessageO* message, void*) {
    auto* task = static_cast<PmgrTaskExtO*>(message->body);
    if (!ObjCheckType(task, PMGR_TASK_EXT_MAGIC) && !ObjCheckType(task, PMGR_TASK_MAGIC))
        return eMsgWaitResultNotHandled;
    if (task->interfaceType == PROC_INTERFACE_REGISTER_TABLES) {
        auto* args = static_cast<ReppRegisterTablesArgsO*>(task->taskData);
        if (ObjCheckType(args, REPP_REGISTER_TABLES_ARGS_MAGIC) && ObjCheckType(args->tables, LIST_MAGIC)) {
            for (ListNodeO* node = args->tables->first; node != nullptr; node = node->next) {
                auto* info = static_cast<RepTableInfoO*>(node->item);
                note("registered " + orDash(info->name) + " " + orDash(info->process) + " " +
                     orDash(info->machine));
            }
            RepRegisterProcessTables(args->tables);
        }
        gDone = true;
    } else if (task->interfaceType == 17 && task->requester != nullptr) {
        // The address is kept beyond the task message it came in, so it needs a reference of its
        // own, which is dropped at shutdown.
        ObjIncRefCount(task->requester);
        requester() = task->requester;
        // The request handlers are added before the ready message, because the requester may send
        // its first request as soon as it reads that.
        MsgWaitAddHandler(REPP_MAKE_DIR_REQUEST_MSG, onMakeDir, nullptr);
        MsgWaitAddHandler(REPP_GET_FILE_REQUEST_MSG, onGetFile, nullptr);
        MsgSendObject(task->requester, REPP_READY_MSG, nullptr);
    }
    return eMsgWaitResultHandled;
}

// This handler is installed before any task has arrived, so the null test makes it ignore a halt
// that comes before an agent-mode task.
int32_t onShoot(MsgMessageO* message, void*) {
    if (requester() == nullptr || !MsgIsFrom(message, requester()))
        return eMsgWaitResultHandled; /* only the process that started the agent ends it */
    note("halted");
    gDone = true;
    return eMsgWaitResultHandled;
}

} // namespace

std::string StandinReportsProducerProgram(const std::string& script) {
    return "[Reports Producer]\nunix=" + script + "\n\n";
}

// Returns 10 when the process cannot be initialised and 0 otherwise, so running into the limit
// looks the same to the caller as a normal end. The home directory is set first because the
// handlers write their notes below it.
int RunStandinReportsProducer(const std::string& id) {
    const char* dir = getenv("HVHOME");
    home() = dir != nullptr ? dir : ".";
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_ID_TEXT, id.c_str(), PROC_TAG_WAITS_FOR_TASK, 1,
                            PROC_TAG_NEW_STYLE_TASKS, 1, PROC_TAG_TITLE, "Stand-in reports producer",
                            PROC_TAG_TRACE_FILE, "standin-producer.log", PROC_TAG_END))
        return 10;
    MsgWaitAddHandler(PMGR_TASK_MSG, onTask, nullptr);
    MsgWaitAddHandler(REPP_SHOOT_AGENT_MSG, onShoot, nullptr);
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 120, 0);
    MsgWaitOnCallbackWithTimeout(
        [](int32_t* result, void*) -> int32_t {
            // The handlers cannot end this wait themselves; they set the flag, and this callback
            // turns it into a result.
            if (!gDone)
                return 0;
            *result = eMsgWaitResultSuccess;
            return 1;
        },
        nullptr, limit);
    ObjRelease(&limit);
    ObjRelease(&requester());
    ProcCleanup(0);
    return 0;
}

} // namespace hvtest
