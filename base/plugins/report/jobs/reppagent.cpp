/*
 * NAME
 *      reppagent - agent mode: report output taken from another machine
 *
 * DESCRIPTION
 *      Paths arrive as lists of components from another machine; each component must be a
 *      leaf name (not empty, no "/" or "\", not "." or ".."), so nothing is ever made or
 *      written outside reports directory/output. One file transfer runs at a time: the
 *      get-file handler waits for its end (the message loop runs the transfer) before it
 *      replies.
 */
#include "reppagent.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "core/file.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/path.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "plugin/plgfilexfer.h"
#include "reports/repoutput.h"
#include "reports/reputil.h"

HV_TRACE_MODULE("REPPAGNT")

namespace {

// Set by onShoot and watched by the wait in RepPAgent. Nothing here sets it back, so the process
// can serve one requester and then has to end.
bool gShot = false;
int32_t gTransfer = -1; /* the result of the transfer in progress, -1 while it runs */

/* relativePath - the components joined, or "" when one is not a leaf name */
std::string relativePath(ListO* components) {
    // An empty result means refusal to both callers, so a missing or empty list can never stand
    // for the output area itself.
    if (!ObjCheckType(components, LIST_MAGIC) || components->count == 0)
        return "";
    std::string path;
    for (ListNodeO* node = components->first; node != nullptr; node = node->next) {
        // An item that is not a string object gives a null name and is refused like a bad one.
        const char* name = ObjCheckType(node->item, OBJ_STRING_MAGIC) ? ObjGetString(node->item) : nullptr;
        // One bad component spoils the whole path: "rep1", "output.txt" gives "rep1/output.txt",
        // while "rep1", "..", "x" gives "". The check is made on each component before joining,
        // because a slash inside a name could not be told from a separator afterwards.
        if (name == nullptr || *name == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 ||
            std::strpbrk(name, "/\\") != nullptr)
            return "";
        path += (path.empty() ? "" : "/") + std::string(name);
    }
    return path;
}

std::string outputArea() {
    char* reports = nullptr;
    // Without a reports directory the area is "", and the callers must check for it; otherwise "/"
    // plus the relative path would be a path from the root.
    if (RepGetReportsDir(&reports) != 1)
        return "";
    // The path is copied into a std::string before the pool string is freed.
    std::string out = std::string(reports) + "/output";
    MemFree(&reports);
    /* a machine that never made an output of its own has no output area yet */
    if (mkdir(out.c_str(), 0755) == 0)
        FileChangeMode(out.c_str(), 0755);
    // A failed mkdir is not reported here, as the usual cause is that the directory already
    // exists. Any other cause shows when the caller tries to make something below it. The mode is
    // set only on a directory just made, where the umask may have taken bits away.
    return out;
}

// Both replies share one body type and one format; the message type and the magic in kind tell
// them apart. If the body cannot be created, no reply goes out.
void reply(MsgMessageO* message, int32_t type, uint32_t kind, bool success) {
    hv::ScopedObject<ReppAgentReplyO> body;
    if (ObjCreate(body.out(), ReppAgentReplyO, kind, REPP_MAKE_DIR_REPLY_FORMAT, MemGetDefaultPoolId()) != 1)
        return;
    body.p->success = success ? 1 : 0;
    if (MsgSendReply(message, type, body.p) == 1)
        ModuleTrace(1, 0, TRACE_NORMAL, "Sent %s reply msg. Success = %s.",
                    type == REPP_MAKE_DIR_REPLY_MSG ? "make dir" : "get file", success ? "TRUE" : "FALSE");
    else
        ModuleTrace(2, 0, TRACE_NORMAL, "Warning - failed to send %s reply msg.",
                    type == REPP_MAKE_DIR_REPLY_MSG ? "make dir" : "get file");
}

// A message from another sender is consumed without effect, so only the requester can end the
// agent. The handler just sets the flag, and the wait in RepPAgent notices it.
int32_t onShoot(MsgMessageO* message, void* requester) {
    if (!MsgIsFrom(message, static_cast<MsgAddressO*>(requester)))
        return eMsgWaitResultHandled;
    gShot = true;
    return eMsgWaitResultHandled;
}

} // namespace

extern "C" {

/* RepPAgentMakeDir - REPP_MAKE_DIR_REQUEST_MSG (2916) */
int32_t RepPAgentMakeDir(MsgMessageO* message, void* requester) {
    ModuleTrace(10, 0, TRACE_NORMAL, "Make directory handler called");
    // An unexpected sender gets no reply at all, in contrast to a bad request from the requester,
    // which is answered with failure.
    if (!MsgIsFrom(message, static_cast<MsgAddressO*>(requester))) {
        ModuleTrace(11, 0, TRACE_ALWAYS, "Error - Make dir msg from unexpected source ");
        return eMsgWaitResultHandled;
    }
    auto* request = static_cast<ReppMakeDirRequestO*>(message->body);
    // This stays false on each path that refuses or fails, so the single reply at the end is right
    // for all of them.
    bool made = false;
    if (!ObjCheckType(request, REPP_MAKE_DIR_REQUEST_MAGIC)) {
        ModuleTrace(12, 0, TRACE_NORMAL, "Bad/NULL request object attached to make dir request msg.");
    } else {
        const std::string relative = relativePath(request->path);
        ModuleTrace(13, 0, TRACE_NORMAL, "Output dir relative path is '%s'", relative.c_str());
        const std::string area = outputArea();
        // Both parts must be there: without the relative path the request would mean the output
        // area itself, and without the area the path would start at the root.
        if (relative.empty() || area.empty()) {
            ModuleTrace(14, 0, TRACE_NORMAL, "Refuse to create directory with relative path");
        } else {
            const std::string path = area + "/" + relative;
            struct stat seen;
            // A directory that is already there counts as made, so a repeated request succeeds. A
            // file of that name is a failure and is left alone.
            if (stat(path.c_str(), &seen) == 0) {
                made = S_ISDIR(seen.st_mode);
                if (made)
                    ModuleTrace(15, 0, TRACE_NORMAL, "Made directory OK");
                else
                    ModuleTrace(16, 0, TRACE_NORMAL, "Cannot make dir '%s' - allready a file there",
                                path.c_str());
            } else if (PathCreateDirectory(path.c_str()) == 1 && FileChangeMode(path.c_str(), 0755) == 1) {
                ModuleTrace(17, 0, TRACE_NORMAL, "Created directory '%s'", path.c_str());
                made = true;
            } else {
                ModuleTrace(18, 0, TRACE_NORMAL, "Failed to create directory '%s'", path.c_str());
            }
        }
    }
    reply(message, REPP_MAKE_DIR_REPLY_MSG, REPP_MAKE_DIR_REPLY_MAGIC, made);
    return eMsgWaitResultHandled;
}

/* RepPAgentGetFileDone - the end of the file transfer */
void RepPAgentGetFileDone(int32_t result, int32_t bytes, void*) {
    ModuleTrace(20, 0, TRACE_NORMAL, "Get file done callback invoked - result %ld, bytes %ld", long(result),
                long(bytes));
    // Storing the result is what ends the wait in RepPAgentGetFile, which goes on while the value
    // is negative. Only 1 counts as success there.
    gTransfer = result;
}

/* RepPAgentGetFile - REPP_GET_FILE_REQUEST_MSG (2978) */
int32_t RepPAgentGetFile(MsgMessageO* message, void* cookie) {
    auto* requester = static_cast<MsgAddressO*>(cookie);
    ModuleTrace(21, 0, TRACE_NORMAL, "Get file handler called");
    if (!MsgIsFrom(message, requester)) {
        ModuleTrace(22, 0, TRACE_ALWAYS, "Error - Get file msg from unexpected source ");
        return eMsgWaitResultHandled;
    }
    auto* request = static_cast<ReppGetFileRequestO*>(message->body);
    bool fetched = false;
    // The source is a path on the requester's side and is passed on as it came; it only has to be
    // present. The leaf name rule applies to the destination, which is on this machine.
    if (!ObjCheckType(request, REPP_GET_FILE_REQUEST_MAGIC) || request->source == nullptr) {
        ModuleTrace(23, 0, TRACE_NORMAL, "Bad/NULL request object attached to get file request.");
    } else {
        const std::string relative = relativePath(request->path);
        ModuleTrace(24, 0, TRACE_NORMAL, "Output dir relative path is '%s'", relative.c_str());
        const std::string area = outputArea();
        if (relative.empty() || area.empty()) {
            ModuleTrace(25, 0, TRACE_NORMAL, "Refuse to get file with relative path '%s'", relative.c_str());
        } else {
            const std::string destination = area + "/" + relative;
            // This must be set before the transfer is requested. The result of an earlier file,
            // such as 1, would otherwise end the wait at once and be taken for this one.
            gTransfer = -1;
            // The peer and the destination are allowed before the request, since the transfer
            // depends on both permissions.
            PlgFileXferAllowPeer(requester);
            PlgFileXferAllow(destination.c_str());
            const int32_t started = PlgFileXferRequest(requester, "GET", request->source, destination.c_str(),
                                                       RepPAgentGetFileDone, nullptr);
            if (started != 1) {
                ModuleTrace(26, 0, TRACE_NORMAL, "Failed to transfer file '%s' - error %ld", request->source,
                            long(started));
            } else {
                ModuleTrace(27, 0, TRACE_NORMAL, "File transfer started OK");
                // The callback returns 0 to go on waiting and 1 when the result is in. A shoot
                // message handled in the meantime only sets gShot, so this request is still
                // answered before the agent ends.
                MsgWaitOnCallbackWithTimeout(
                    [](int32_t* result, void*) -> int32_t {
                        if (gTransfer < 0)
                            return 0;
                        *result = eMsgWaitResultSuccess;
                        return 1;
                    },
                    nullptr, nullptr);
                fetched = gTransfer == 1;
                ModuleTrace(28, 0, TRACE_NORMAL, fetched ? "File transfer suceeded" : "File transfer failed");
            }
            // The peer's permission is taken back only after the wait, because the transfer still
            // needs it until then. This line is also reached when the transfer could not be
            // started.
            PlgFileXferDisallowPeer(requester);
        }
    }
    reply(message, REPP_GET_FILE_REPLY_MSG, REPP_GET_FILE_REPLY_MAGIC, fetched);
    return eMsgWaitResultHandled;
}

/* RepPAgent - serves the requester until it sends REPP_SHOOT_AGENT_MSG */
void RepPAgent(MsgAddressO* requester, void*) {
    if (requester == nullptr)
        return;
    // The handlers are registered before the ready message is sent, because the requester may send
    // its first request as soon as it sees that message. The requester is passed as the cookie,
    // and each handler compares the sender with it.
    MsgWaitAddHandler(REPP_MAKE_DIR_REQUEST_MSG, RepPAgentMakeDir, requester);
    MsgWaitAddHandler(REPP_GET_FILE_REQUEST_MSG, RepPAgentGetFile, requester);
    MsgWaitAddHandler(REPP_SHOOT_AGENT_MSG, onShoot, requester);
    MsgSendObject(requester, REPP_READY_MSG, nullptr);
    // The agent's work is done by the handlers while this wait runs; it ends when onShoot has set
    // the flag.
    MsgWaitOnCallbackWithTimeout(
        [](int32_t* result, void*) -> int32_t {
            if (!gShot)
                return 0;
            *result = eMsgWaitResultSuccess;
            return 1;
        },
        nullptr, nullptr);
    ModuleTrace(30, 0, TRACE_NORMAL, "Received 'SHOOT_AGENT' message. Going to exit.");
    // Each handler is removed with the same function and cookie it was added with, so none is left
    // holding the requester's address after the return.
    MsgWaitRemoveHandler(REPP_MAKE_DIR_REQUEST_MSG, RepPAgentMakeDir, requester);
    MsgWaitRemoveHandler(REPP_GET_FILE_REQUEST_MSG, RepPAgentGetFile, requester);
    MsgWaitRemoveHandler(REPP_SHOOT_AGENT_MSG, onShoot, requester);
}

} // extern "C"
