/*
 * fakebatchpeers - stand-in device and changer managers for the media manager's batches:
 * each request is noted and answered as its script says (see fakebatchpeers.h).
 */
#include "fakebatchpeers.h"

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
#include "hvtest.h"
#include "messages/msgdevmgr.h"
#include "messages/msgtypes.h"

namespace hvtest {

namespace {

/* The request types whose replies the batch engine routes (reply type less one). */
const int32_t kDeviceRequests[] = {2440, 2455, 2524, 2541, 2543, 2545, 2547, 2549, 2551, 2553, 2554,
                                   2555, 2557, 2559, 2561, 2563, 2575, 2578, 2585, 2588, 2594};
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

void answer(MsgMessageO* message, const DevMgrRequestHeaderO* request, const Scripted& script) {
    int32_t type = message->type + (script.action == "wrongtype" ? 3 : 1);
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

} // namespace hvtest
