/*
 * NAME
 *      standin_reportsproducer - a stand-in for the reports plug-in ("Reports Producer")
 *
 * DESCRIPTION
 *      One task per run: a registration ends the program at once, an agent-mode task keeps
 *      it until its requester tells it to end.
 */
#include "standin_reportsproducer.h"

#include <stdlib.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objkinds.h"
#include "core/procbase.h"
#include "core/timeout.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"
#include "reports/reptables.h"
#include "reports/reptabprov.h"

namespace hvtest {
namespace {

std::string& home() {
    static std::string value;
    return value;
}

MsgAddressO*& requester() {
    static MsgAddressO* value = nullptr;
    return value;
}

bool gDone = false;

void note(const std::string& line) {
    AppendLine(home() + "/standin-producer.rec", line);
}

std::string orDash(const char* text) {
    return text != nullptr && *text != '\0' ? text : "-";
}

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
        ObjIncRefCount(task->requester);
        requester() = task->requester;
        MsgSendObject(task->requester, REPP_READY_MSG, nullptr);
    }
    return eMsgWaitResultHandled;
}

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
