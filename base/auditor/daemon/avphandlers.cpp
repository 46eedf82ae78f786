/*
 * NAME
 *      avphandlers - the auditor's own requests: hello, tasks, GUI tree actions and the
 *      events it asked to be told of
 *
 * SYNOPSIS
 *      int32_t AudHelloHandler(MsgMessageO* message, void* cookie);
 *      int32_t AudTaskHandler(MsgMessageO* message, void* cookie);
 *      int32_t AudInformOnEventHandler(MsgMessageO* message, void* cookie);
 *      int32_t AudDoActionHandler(MsgMessageO* message, void* cookie);
 *
 * DESCRIPTION
 *      AUD_HELLO_MSG (4000) is echoed, whatever its source, with an empty AUD_HELLO_MSG:
 *      the answer AudConnect waits for.
 *
 *      PMGR_TASK_MSG (1010) carries report-table tasks: interface type 21 asks for a table,
 *      22 for a table's fields (tables.h). A task of any other type is left to the wait
 *      loop's default handling (1).
 *
 *      PLUGIN_DO_ACTION_MSG (1701) is dispatched on its action number through kActions;
 *      an action without a routine (numbers 1 to 28 whose screens are not built yet, 20,
 *      and every number outside 1 to 28) and a message without the action object get the
 *      do-nothing reply: PLUGIN_UPDATE_TREE_MSG (1706) with action 0 and no tree.
 *
 *      AUD_EVENT_RAISED_MSG (4047) brings the events the auditor asked to be told of; the
 *      handler always answers 0.
 */
#include <strings.h>

#include "auditor/audevent.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/task.h"
#include "core/trace.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"
#include "plugin/plggui.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

#include "auditor.h"
#include "avpadmin.h"
#include "clientgroups.h"
#include "events.h"
#include "eventstats.h"
#include "notify.h"
#include "opmsgguiops.h"
#include "tables.h"

HV_TRACE_MODULE("AVPHNDLR")

namespace {

using hv::ScopedObject;

struct ActionEntry {
    int32_t action;
    AudActionRoutineT routine;
};

/* The GUI actions; each Part's screens add their rows here as they are built. */
const ActionEntry kActions[] = {
    {0, nullptr},
    /* user accounts */
    {1, AudListUsersAction},
    {2, AudRemoveUserAction},
    {3, AudSetPasswordAction},
    {4, AudShowUserInfoAction},
    {27, AudResetPasswordAction},
    /* client groups */
    {5, AudListClientGroupsAction},
    {6, AudRenameClientGroupAction},
    {7, AudRemoveClientGroupAction},
    {8, AudAddClientsToGroupAction},
    {9, AudRemoveClientsFromGroupAction},
    {10, AudOpenClientGroupAction},
    {11, AudCloseClientGroupAction},
    {12, AudRemoveClientFromGroupAction},
    {13, AudSetClientGroupDescriptionAction},
    {14, AudBrowseEventClasses},
    {15, AudBrowseEventsInClass},
    {16, AudCloseNotificationNode},
    {17, AudListNotificationMethods},
    {18, AudCloseNotificationNode},
    {19, AudShowMethodEnvScreen},
    {21, AudShowEventTypeScreen},
    /* operator messages */
    {22, AudHandleViewOpMessages},
    {23, AudHandleFlagOpMessage},
    {24, AudHandleunflagOpMessage},
    {25, AudHandleHistorizeOpMessage},
    {26, AudHandleDeleteOpMessage},
    {28, AudHandleDeleteAllOpMessages},
};

AudActionRoutineT routineOf(int32_t action) {
    if (action < 1 || action > 28 || action == 20)
        return nullptr;
    for (const ActionEntry& entry : kActions)
        if (entry.action == action)
            return entry.routine;
    return nullptr;
}

/* replyDoNothing - PLUGIN_UPDATE_TREE {action 0, no tree} */
void replyDoNothing(MsgMessageO* message) {
    ScopedObject<PluginUpdateTreeO> update;
    if (!ObjCreateInternal(reinterpret_cast<void**>(&update.p), int32_t(sizeof(PluginUpdateTreeO)),
                           PLUGIN_UPDATE_TREE_MAGIC, PLUGIN_UPDATE_TREE_FORMAT, nullptr,
                           MemGetDefaultPoolId()))
        return;
    update.p->action = 0;
    MsgSendReply(message, PLUGIN_UPDATE_TREE_MSG, update.p);
}

} // namespace

extern "C" {

/* AudHelloHandler - the echo of AudConnect */
int32_t AudHelloHandler(MsgMessageO* message, void*) {
    const char* machine = message->source != nullptr ? MsgGetMachineName(message->source) : nullptr;
    ModuleTrace(1, 0, TRACE_NORMAL, "Hello! (%ld:'%s')",
                long(message->source != nullptr ? MsgGetProcessId(message->source) : -1),
                machine != nullptr ? machine : "");
    MsgSendReply(message, AUD_HELLO_MSG, nullptr);
    return eMsgWaitResultHandled;
}

/* AudTaskHandler - report-table tasks; the rest goes to the default handling */
int32_t AudTaskHandler(MsgMessageO* message, void*) {
    if (!ObjCheckType(message->body, PMGR_TASK_EXT_MAGIC)) {
        ModuleTrace(2, 1, TRACE_NORMAL, "No valid task attached to task msg");
        return eMsgWaitResultNotHandled;
    }
    auto* task = static_cast<PmgrTaskExtO*>(message->body);
    if (ObjCheckType(task->taskContext, TASK_CONTEXT_MAGIC))
        TaskSetTaskContext(static_cast<TaskContextO*>(task->taskContext));
    if (task->interfaceType == PROC_INTERFACE_GET_TABLE) {
        AudHandleGetTableTask(task);
        return eMsgWaitResultHandled;
    }
    if (task->interfaceType == PROC_INTERFACE_GET_TABLE_FIELDS) {
        AudHandleGetTableFieldsTask(task);
        return eMsgWaitResultHandled;
    }
    ModuleTrace(4, 1, TRACE_NORMAL, "Unknown interface type!");
    return eMsgWaitResultNotHandled;
}

/* AudInformOnEventHandler - events the auditor itself asked to be informed of */
int32_t AudInformOnEventHandler(MsgMessageO* message, void*) {
    if (!ObjCheckType(message->body, AUD_EVENT_RAISED_MAGIC)) {
        ModuleTrace(5, 1, TRACE_NORMAL, "Munged event raised object");
        return eMsgWaitResultHandled;
    }
    auto* event = static_cast<AudEventRaisedO*>(message->body);
    if (event->name != nullptr && (strcasecmp(event->name, "Client Removed") == 0 ||
                                   strcasecmp(event->name, "Virtual Client Removed") == 0)) {
        AudClientRemoved(event);
        return eMsgWaitResultHandled;
    }
    if (event->name != nullptr && strcasecmp(event->name, "Stats Manager Ready") == 0) {
        AudSetupEventStats();
        return eMsgWaitResultHandled;
    }
    ModuleTrace(6, 0, TRACE_NORMAL, "Unexpected event '%s' in inform on event handler",
                event->name != nullptr ? event->name : "");
    return eMsgWaitResultHandled;
}

/* AudDoActionHandler - a GUI tree action, dispatched on its number */
int32_t AudDoActionHandler(MsgMessageO* message, void*) {
    if (!ObjCheckType(message->body, PLUGIN_DO_ACTION_MAGIC)) {
        ModuleTrace(7, 1, TRACE_NORMAL,
                    "No valid PluginDoActionO attached to DoAction message. Sending do nothing reply.");
        replyDoNothing(message);
        return eMsgWaitResultHandled;
    }
    auto* action = static_cast<AudDoActionO*>(message->body);
    AudActionRoutineT routine = routineOf(action->action);
    if (routine == nullptr) {
        ModuleTrace(8, 1, TRACE_NORMAL,
                    "Unrecognised action type in PLUGIN_DO_ACTION message. Sending do nothing reply.");
        replyDoNothing(message);
        return eMsgWaitResultHandled;
    }
    routine(action, message);
    return eMsgWaitResultHandled;
}

} /* extern "C" */
