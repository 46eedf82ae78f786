/*
 * NAME
 *      standin_admpeers - the stand-in scheduler and media manager (see standin_admpeers.h)
 */
#include "standin_admpeers.h"

#include <stdlib.h>

#include <fstream>
#include <initializer_list>

#include "standin_knobs.h"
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

std::ofstream& recordFile() {
    static std::ofstream stream;
    return stream;
}

std::vector<MsgMessageO*>& held() {
    static std::vector<MsgMessageO*> messages;
    return messages;
}

void record(const std::string& line) {
    recordFile() << line << "\n";
    recordFile().flush();
}

int32_t onReassign(MsgMessageO* message, void*) {
    auto* r = static_cast<ReassignO*>(message->body);
    if (!ObjCheckType(r, SCHED_REASSIGN_JOB_OWNERS_MAGIC)) {
        record("reassign bad-body");
        return eMsgWaitResultHandled;
    }
    record("reassign " + std::to_string(r->removedUid) + " " + std::to_string(r->ownerUid) + " " +
           (r->ownerAccount != nullptr ? r->ownerAccount : "-"));
    return eMsgWaitResultHandled;
}

void answerGroups(MsgMessageO* request) {
    std::string knobs = home() + "/standin-media.knobs";
    void* body = nullptr;
    if (ReadFile(knobs).find("bad-body") != std::string::npos) {
        body = ObjStringNew("not a list");
    } else {
        ListO* list = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
        for (const std::string& name : KnobWords(knobs, "groups")) {
            void* item = ObjStringNew(name.c_str());
            ListAddLastItem(list, item);
            ObjRelease(&item);
        }
        body = list;
    }
    MsgSendObject(request->source, MMGR_GET_MEDIA_GROUPS_RETURN_MSG, body);
    ObjRelease(&body);
}

int32_t onGroups(MsgMessageO* message, void*) {
    record("groups-request");
    std::string knobs = home() + "/standin-media.knobs";
    if (ReadFile(knobs).find("silent") != std::string::npos)
        return eMsgWaitResultHandled;
    std::vector<std::string> batch = KnobWords(knobs, "batch");
    size_t wanted = batch.empty() ? 1 : size_t(atoi(batch[0].c_str()));
    ObjIncRefCount(message);
    held().push_back(message);
    if (held().size() < wanted)
        return eMsgWaitResultHandled;
    for (MsgMessageO*& request : held()) {
        answerGroups(request);
        ObjRelease(&request);
    }
    held().clear();
    return eMsgWaitResultHandled;
}

/* MEDMGR_USER_SPACE_USED "I;i;i;" */
struct UserSpaceUsedO {
    int64_t bytes;
    int32_t uid;
    int32_t spare;
};

/* onUsage - the usage knob's bytes for each UID asked for, in request order; a UID the knob
 * does not name gets no item */
int32_t onUsage(MsgMessageO* message, void*) {
    auto* uids = static_cast<ListO*>(message->body);
    std::string asked;
    for (ListNodeO* n = ObjCheckType(uids, LIST_MAGIC) ? uids->first : nullptr; n != nullptr; n = n->next)
        asked += " " + std::to_string(ObjGetInteger(n->item));
    record("usage-request" + asked);
    std::string knobs = home() + "/standin-media.knobs";
    if (ReadFile(knobs).find("usage-silent") != std::string::npos)
        return eMsgWaitResultHandled;
    std::vector<std::string> usage = KnobWords(knobs, "usage");
    ListO* list = ListNewFromPool(MEDMGR_USER_SPACE_USED_MAGIC, MemGetDefaultPoolId());
    for (ListNodeO* n = ObjCheckType(uids, LIST_MAGIC) ? uids->first : nullptr; n != nullptr; n = n->next) {
        std::string prefix = std::to_string(ObjGetInteger(n->item)) + "=";
        for (const std::string& word : usage) {
            if (word.rfind(prefix, 0) != 0)
                continue;
            UserSpaceUsedO* item = nullptr;
            ObjCreate(&item, UserSpaceUsedO, MEDMGR_USER_SPACE_USED_MAGIC, MEDMGR_USER_SPACE_USED_FORMAT,
                      MemGetDefaultPoolId());
            item->bytes = strtoll(word.c_str() + prefix.size(), nullptr, 10);
            item->uid = ObjGetInteger(n->item);
            ListAddLastItem(list, item);
            ObjRelease(&item);
        }
    }
    MsgSendObject(message->source, MMGR_MEDIA_USAGE_REPLY_MSG, list);
    ObjRelease(&list);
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
    recordFile().open(home() + "/standin-peers.rec", std::ios::app);
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_ID_TEXT, id.c_str(), PROC_TAG_TITLE, title,
                            PROC_TAG_TRACE_FILE, trace, PROC_TAG_END))
        return 10;
    for (const Handler& h : handlers)
        MsgWaitAddHandler(h.type, h.handler, nullptr);
    ProcSendSODReady(1);
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 300, 0);
    MsgWaitOnCallbackWithTimeout([](int32_t*, void*) -> int32_t { return 0; }, nullptr, limit);
    ObjRelease(&limit);
    ProcCleanup(0);
    return 0;
}

} // namespace

std::string StandinSchedulerProgram(const std::string& script) {
    return "[Schedule Manager]\nunix=" + script + "\n\n";
}

std::string StandinMediaManagerProgram(const std::string& script) {
    return "[Media Manager]\nunix=" + script + "\n\n";
}

std::string StandinPeerStartOfDay(const std::string& program) {
    return "[Start of Day:" + program +
           "]\nRun Order=1\nRun on Server=true\nRun on Client=true\nWait for Ready=true\nOptional=false\n\n";
}

void SetStandinMediaKnobs(const std::string& home, const std::string& knobs) {
    WriteFile(home + "/standin-media.knobs", knobs);
}

std::vector<std::string> StandinPeersReceived(const std::string& home, const std::string& prefix) {
    return LinesStartingWith(home + "/standin-peers.rec", prefix);
}

int RunStandinScheduler(const std::string& id) {
    return serve(id, "Stand-in scheduler", "standin-sched.log",
                 {{SCHED_REASSIGN_JOB_OWNERS_MSG, onReassign}});
}

int RunStandinMediaManager(const std::string& id) {
    return serve(id, "Stand-in media manager", "standin-media.log",
                 {{MMGR_GET_MEDIA_GROUPS_MSG, onGroups}, {MMGR_MEDIA_USAGE_REQUEST_MSG, onUsage}});
}

} // namespace hvtest
