/*
 * fakebatchpeers - stand-in device and changer managers for the media manager's batches:
 * each request is noted and answered as its script says (see fakebatchpeers.h).
 */
#include "fakebatchpeers.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgdevmgr.h"
#include "messages/msgtypes.h"

namespace hvtest {

namespace {

/* The request types whose replies the batch engine routes (reply type less one). */
const int32_t kDeviceRequests[] = {2440, 2455, 2524, 2541, 2543, 2545, 2547, 2549, 2551, 2553, 2554,
                                   2555, 2557, 2559, 2561, 2563, 2575, 2578, 2585, 2588, 2594, 2522};
const int32_t kChangerRequests[] = {2563, 2440};

struct Scripted {
    int32_t status = 0;
    std::string action = "reply";
};

Scripted scriptFor(const std::string& file, int32_t type) {
    Scripted found;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        int32_t t = 0, status = 0;
        std::string action;
        if (fields >> t >> status && t == type) {
            found.status = status;
            found.action = fields >> action ? action : "reply";
        }
    }
    return found;
}

bool served(BatchPeer kind, int32_t type) {
    if (kind == BatchPeer::Changer)
        return std::find(std::begin(kChangerRequests), std::end(kChangerRequests), type) !=
               std::end(kChangerRequests);
    return std::find(std::begin(kDeviceRequests), std::end(kDeviceRequests), type) !=
           std::end(kDeviceRequests);
}

/* bodyText - what the request carried, as the NAME.bodies line shows it */
std::string bodyText(const DevMgrRequestHeaderO* request) {
    void* body = request->body;
    if (ObjCheckType(body, OBJ_INTEGER_MAGIC))
        return "int " + std::to_string(static_cast<ObjIntegerO*>(body)->value);
    if (ObjCheckType(body, OBJ_BOOLEAN_MAGIC))
        return "bool " + std::to_string(static_cast<ObjBooleanO*>(body)->value);
    if (ObjCheckType(body, DEVMGR_POSITION_MAGIC)) {
        auto* p = static_cast<DevMgrPositionO*>(body);
        return "pos " + std::to_string(p->valid) + " " + std::to_string(p->segment) + " " +
               std::to_string(p->block) + " " + std::to_string(p->blockSize);
    }
    return body != nullptr ? ObjNameFromObject(body) : "none";
}

/* The reply type of a request: its type plus one, except for an open at a position. */
int32_t replyType(int32_t type) {
    return type == DEVMGR_OPEN_WITH_POSITION_MSG ? DEVMGR_OPEN_DEVICE_RETURN_MSG : type + 1;
}

void answer(MsgMessageO* message, const DevMgrRequestHeaderO* request, const Scripted& script) {
    int32_t type = script.action == "wrongtype" ? message->type + 3 : replyType(message->type);
    if (script.action == "badbody") {
        ObjIntegerO* wrong = ObjIntegerNew(request->batchId);
        MsgSendReply(message, type, wrong);
        ObjRelease(&wrong);
        return;
    }
    DevMgrReturnO* reply = nullptr;
    if (!ObjCreate(&reply, DevMgrReturnO, DEVMGR_RETURN_MAGIC, DEVMGR_RETURN_FORMAT, MemGetDefaultPoolId()))
        return;
    reply->batchId = script.action == "batch0" ? 0 : request->batchId;
    reply->status = script.status;
    reply->text = StrDuplicateIntoPool("fake peer", MemGetDefaultPoolId());
    if (script.action == "position") {
        DevMgrPositionO* at = nullptr;
        ObjCreate(&at, DevMgrPositionO, DEVMGR_POSITION_MAGIC, DEVMGR_POSITION_FORMAT, MemGetDefaultPoolId());
        *at = DevMgrPositionO{1, 4, 9, 65536, nullptr};
        reply->result = at;
    }
    MsgSendReply(message, type, reply);
    ObjRelease(&reply);
}

} // namespace

int ServeBatchRequests(const std::string& home, const std::string& name, BatchPeer kind) {
    std::string title =
        (kind == BatchPeer::Changer ? "Fake changer manager " : "Fake device manager ") + name;
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_WAITS_FOR_TASK, 1, PROC_TAG_TITLE, title.c_str(),
                            PROC_TAG_END))
        return 10;
    std::string notes = home + "/" + name + ".notes";
    std::string got = home + "/" + name + ".got";
    std::string bodies = home + "/" + name + ".bodies";
    std::string script = home + "/" + name + ".script";
    AppendLine(notes, "id " + std::to_string(MsgGetProcessId(MsgLocalAddress())));
    AppendLine(notes, "pid " + std::to_string(getpid()));
    auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    bool stop = false;
    while (!stop && std::chrono::steady_clock::now() < end) {
        TimeTimeoutO* limit = nullptr;
        TimeCreateAndSetTimeout(&limit, 1, 0);
        MsgMessageO* message = nullptr;
        if (MsgReceive(&message, limit) == 1 && message != nullptr) {
            if (message->type == PMGR_KILL_YOURSELF_MSG) {
                AppendLine(got, "1000");
                stop = true;
            } else if (message->type == MSG_PING_MSG) {
                MsgPong(message);
            } else if (ObjCheckType(message->body, DEVMGR_REQUEST_HEADER_MAGIC) &&
                       served(kind, message->type)) {
                auto* request = static_cast<DevMgrRequestHeaderO*>(message->body);
                AppendLine(got, std::to_string(message->type) + " " + std::to_string(request->batchId));
                AppendLine(bodies, std::to_string(message->type) + " " + bodyText(request));
                Scripted scripted = scriptFor(script, message->type);
                if (scripted.action == "die") {
                    ObjRelease(&message);
                    ObjRelease(&limit);
                    _exit(0);
                }
                if (scripted.action != "silent")
                    answer(message, request, scripted);
            }
        }
        ObjRelease(&message);
        ObjRelease(&limit);
    }
    ProcCleanup(0);
    return 0;
}

void ScriptBatchReply(const std::string& home, const std::string& name, int32_t type, int32_t status,
                      const std::string& action) {
    AppendLine(home + "/" + name + ".script",
               std::to_string(type) + " " + std::to_string(status) + " " + action);
}

std::vector<std::string> BatchRequestsGot(const std::string& home, const std::string& name) {
    std::vector<std::string> lines;
    std::ifstream in(home + "/" + name + ".got");
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

void ServeBatchRoles() {
    std::vector<std::string> args;
    std::string role = TestRole(&args);
    const char* home = getenv("HVHOME");
    if (args.empty() || home == nullptr)
        return;
    if (role == "fakedev")
        _exit(ServeBatchRequests(home, args[0], BatchPeer::Device));
    if (role == "fakechg")
        _exit(ServeBatchRequests(home, args[0], BatchPeer::Changer));
}

} // namespace hvtest
