/*
 * NAME
 *      standin_statsmgr - the stand-in statistics manager: answers announce tasks as its
 *      knobs say and records every announce and post
 *
 * DESCRIPTION
 *      One handler for tasks and one for posts. The record file stays open and is flushed
 *      after every line, so that a test waiting for a line count sees each post as soon as
 *      it was handled.
 */
#include "standin_statsmgr.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "standin_knobs.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"
#include "reports/repvalues.h"
#include "stats/statrecords.h"

namespace hvtest {
namespace {

/* Function statics: the role runs from a static constructor of the test program, before
 * this unit's own statics would be made. */
std::string& home() {
    static std::string value;
    return value;
}

std::ofstream& recordFile() {
    static std::ofstream stream;
    return stream;
}

std::string orDash(const char* text) {
    return text != nullptr && *text != '\0' ? text : "-";
}

void record(const std::string& line) {
    recordFile() << line << "\n";
    recordFile().flush();
}

std::vector<std::string> knob(const std::string& keyword) {
    return KnobWords(home() + "/standin-stats.knobs", keyword);
}

int32_t onTask(MsgMessageO* message, void*) {
    auto* task = static_cast<PmgrTaskExtO*>(message->body);
    if (!ObjCheckType(task, PMGR_TASK_EXT_MAGIC) && !ObjCheckType(task, PMGR_TASK_MAGIC))
        return eMsgWaitResultNotHandled;
    auto* announce = static_cast<StatAnnounceRecordsO*>(task->taskData);
    if (task->interfaceType != 31 || !ObjCheckType(announce, STAT_ANNOUNCE_RECORDS_MAGIC) ||
        task->requester == nullptr)
        return eMsgWaitResultHandled;
    int32_t fields = 0;
    if (ObjCheckType(announce->fields, LIST_MAGIC))
        for (ListNodeO* node = announce->fields->first; node != nullptr; node = node->next)
            fields++;
    record("announce " + orDash(announce->table) + " " + orDash(announce->server) + " " +
           std::to_string(fields) + " " + std::to_string(announce->cacheSize));
    if (std::vector<std::string> stray = knob("stray-return"); !stray.empty()) {
        PmgrGiveServiceATaskReturnO* other = nullptr;
        if (ObjCreate(&other, PmgrGiveServiceATaskReturnO, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC,
                      PMGR_GIVE_SERVICE_A_TASK_RETURN_FORMAT, MemGetDefaultPoolId())) {
            other->success = 1;
            other->errorCode = 1;
            other->taskId = atoi(stray[0].c_str());
            MsgSendObject(task->requester, PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, other);
            ObjRelease(&other);
        }
    }
    std::vector<std::string> answer = knob("answer");
    std::string how = answer.empty() ? "accept" : answer[0];
    void* body = nullptr;
    if (how == "bad-body") {
        body = ObjStringNew("not a reply");
    } else {
        StatAnnounceRecordsReplyO* reply = nullptr;
        if (ObjCreate(&reply, StatAnnounceRecordsReplyO, STAT_ANNOUNCE_RECORDS_REPLY_MAGIC,
                      STAT_ANNOUNCE_RECORDS_REPLY_FORMAT, MemGetDefaultPoolId())) {
            reply->table = StrDuplicateIntoPool(orDash(announce->table).c_str(), MemGetDefaultPoolId());
            reply->accepted = how == "accept" ? 1 : 0;
            reply->announceId = answer.size() > 1 ? atoi(answer[1].c_str()) : 1;
        }
        body = reply;
    }
    MsgSendObject(task->requester, STAT_ANNOUNCE_RECORDS_REPLY_MSG, body);
    ObjRelease(&body);
    return eMsgWaitResultHandled;
}

std::string firstValue(void* object) {
    auto* record = static_cast<RepRecordO*>(object);
    if (!ObjCheckType(record, REP_RECORD_MAGIC) || record->values == nullptr ||
        record->values->first == nullptr)
        return "-";
    auto* field = static_cast<RepRecordFieldO*>(record->values->first->item);
    if (!ObjCheckType(field, REP_RECORD_FIELD_MAGIC) || !ObjCheckType(field->value, OBJ_INTEGER_MAGIC))
        return "-";
    return std::to_string(static_cast<ObjIntegerO*>(field->value)->value);
}

/* allValues - every value of the record, "|" between them: integers (32 or 64 bits) as
 * digits, strings as they are, anything else "?" */
std::string allValues(void* object) {
    auto* record = static_cast<RepRecordO*>(object);
    std::string out;
    if (!ObjCheckType(record, REP_RECORD_MAGIC) || record->values == nullptr)
        return out;
    for (ListNodeO* node = record->values->first; node != nullptr; node = node->next) {
        auto* field = static_cast<RepRecordFieldO*>(node->item);
        void* value = ObjCheckType(field, REP_RECORD_FIELD_MAGIC) ? field->value : nullptr;
        std::string text = ObjCheckType(value, OBJ_INTEGER_MAGIC) ? std::to_string(ObjGetInteger(value))
                           : ObjCheckType(value, OBJ_INT64_MAGIC)
                               ? std::to_string(static_cast<ObjInt64O*>(value)->value)
                           : ObjCheckType(value, OBJ_STRING_MAGIC)
                               ? std::string(ObjGetString(value) != nullptr ? ObjGetString(value) : "")
                               : "?";
        out += (node == record->values->first ? "" : "|") + text;
    }
    return out;
}

int32_t onPost(MsgMessageO* message, void*) {
    auto* post = static_cast<StatPostRecordO*>(message->body);
    if (!ObjCheckType(post, STAT_POST_RECORD_MAGIC)) {
        record("post bad-body");
        return eMsgWaitResultHandled;
    }
    record("post " + std::to_string(post->announceId) + " " + orDash(post->table) + " " +
           orDash(post->server) + " " + firstValue(post->record));
    record("values " + allValues(post->record));
    return eMsgWaitResultHandled;
}

} // namespace

std::string StandinStatsManagerProgram(const std::string& script) {
    return "[Stats Manager]\nunix=" + script + "\n\n";
}

std::string StandinStatsManagerStartOfDay() {
    return "[Start of Day:Stats Manager]\nRun Order=1\nRun on Server=true\nRun on Client=true\nWait for "
           "Ready=true\nOptional=false\n\n";
}

void SetStandinStatsKnobs(const std::string& home, const std::string& knobs) {
    WriteFile(home + "/standin-stats.knobs", knobs);
}

std::vector<std::string> StandinStatsReceived(const std::string& home, const std::string& prefix) {
    return LinesStartingWith(home + "/standin-stats.rec", prefix);
}

int RunStandinStatsManager(const std::string& id) {
    const char* dir = getenv("HVHOME");
    home() = dir != nullptr ? dir : ".";
    recordFile().open(home() + "/standin-stats.rec", std::ios::app);
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_ID_TEXT, id.c_str(), PROC_TAG_TITLE,
                            "Stand-in stats manager", PROC_TAG_TRACE_FILE, "standin-stats.log", PROC_TAG_END))
        return 10;
    MsgWaitAddHandler(PMGR_TASK_MSG, onTask, nullptr);
    MsgWaitAddHandler(STAT_POST_RECORD_MSG, onPost, nullptr);
    ProcSendSODReady(1);
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 600, 0);
    MsgWaitOnCallbackWithTimeout([](int32_t*, void*) -> int32_t { return 0; }, nullptr, limit);
    ObjRelease(&limit);
    ProcCleanup(0);
    return 0;
}

} // namespace hvtest
