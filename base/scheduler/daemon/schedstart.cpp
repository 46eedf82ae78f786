/*
 * NAME
 *      schedstart - the handler table of the schedule manager, the task messages held
 *      during start-up, the stop handler, the submission translator and the GUI channels
 *
 * DESCRIPTION
 *      The handler table binds each of the 56 message types the scheduler serves to one
 *      routine; the family of policy, set and filter requests goes to schedpolicy.
 *
 *      The start-up queue keeps the task messages that arrive before the table is
 *      installed. MsgPushMessages puts each message of its list in front of the receive
 *      queue in turn, so the queue is handed over newest first and the held messages come
 *      out in their order of arrival, ahead of everything that arrived after them.
 */
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <vector>

#include "core/cfg.h"
#include "core/list.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgchannel.h"
#include "core/msgconnect.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"
#include "plugin/plgscreen.h"
#include "scheduler/schedcomplete.h"
#include "scheduler/schedfetch.h"
#include "scheduler/schedgui.h"
#include "scheduler/schedguimulti.h"
#include "scheduler/schedjobs.h"
#include "scheduler/schedlists.h"
#include "scheduler/schedfilters.h"
#include "scheduler/schedpolicy.h"
#include "scheduler/schedpoljobs.h"
#include "scheduler/schedpoltree.h"
#include "scheduler/schedstart.h"
#include "scheduler/schedsubmit.h"
#include "scheduler/schedcli.h"
#include "scheduler/schedpurge.h"
#include "scheduler/schedreq.h"
#include "scheduler/schedtasks.h"

// Routes the scheduler's messages and tracks the GUI channels connected to it. During start-up,
// task messages go into a held list; installing the table feeds them back to the receive queue,
// where the task handler passes each to the task interfaces and answers a connect error if it
// isn't served. Channel-connected and channel-down messages maintain a shared list of GUI
// addresses, whose first entry and last removal decide when the GUI tables are created and
// released. The stop handler and the submission translator stand apart from that state and work
// only on what they are handed.
HV_TRACE_MODULE("SCHEDMGR")

namespace {

// Null until the first message is held, and null again once the handlers are installed, so null
// means there is nothing to hand back.
ListO* gStartupQueue = nullptr;
// The vector holds plain pointers and releases nothing itself: whoever adds an entry takes the
// reference, and whoever erases one must release it first. An empty list also means that no GUI
// tables are wanted.
std::vector<MsgAddressO*> gGuis; /* one reference each */
ObjCountsT* gBaseline = nullptr;

/* failStoppedJobs - 1434: its answer says whether it acted; the message is handled either way */
int32_t failStoppedJobs(MsgMessageO* message, void* cookie) {
    SchedGuiFailStoppedJobs(message, cookie);
    return eMsgWaitResultHandled;
}

// No cookie is kept in a row, because installing and removing both pass null for it.
struct HandlerRow {
    int32_t type;
    MsgWaitHandlerT handler;
};

/* THE handler table, in table order. */
const HandlerRow kHandlers[SCHED_HANDLER_COUNT] = {
    {PMGR_TASK_MSG, SchedTaskHandler},
    {PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, SchedTaskReturnHandler},
    {PMGR_PROCESS_DIED_MSG, SchedProcessDiedHandler},
    {PMGR_KILL_YOURSELF_MSG, SchedStopHandler},
    {MSG_LOST_RECEIVE_QUEUE_MSG, SchedStopHandler},
    {MSG_LOST_SEND_QUEUE_MSG, SchedStopHandler},
    {MSG_UNEXPECTED_RECEIVE_ERROR_MSG, SchedStopHandler},
    {MSG_UNEXPECTED_SEND_ERROR_MSG, SchedStopHandler},
    {MSG_FATAL_SELECT_ERROR_MSG, SchedStopHandler},
    {SCHED_SUBMIT_JOB_MSG, SchedSubmitJobHandler},
    {SCHED_SUBMIT_PHASE_MSG, SchedSubmitPhaseHandler},
    {SCHED_RUN_JOB_NOW_REQUEST_MSG, SchedRunJobNowHandler},
    {SCHED_REPORT_JOB_STATUS_MSG, SchedReportJobStatusHandler},
    {SCHED_GET_SET_REQUEST_MSG, SchedGetSet},
    {SCHED_MODIFY_SET_REQUEST_MSG, SchedModifySet},
    {SCHED_DELETE_SET_REQUEST_MSG, SchedDeleteSet},
    {SCHED_GET_JOB_LIST_REQUEST_MSG, SchedGetJobListHandler},
    {SCHED_GET_JOB_LIST_V2_REQUEST_MSG, SchedGetJobListV2Handler},
    {SCHED_GET_JOB_REQUEST_MSG, SchedGetJobHandler},
    {SCHED_STORE_INSTANCE_DATA_MSG, SchedStoreInstanceDataHandler},
    {SCHED_REQUEST_INSTANCE_DATA_MSG, SchedRequestInstanceDataHandler},
    {SCHED_GET_STATUS_LIST_REQUEST_MSG, SchedGetStatusListHandler},
    {SCHED_DOES_NAMED_JOB_EXIST_REQUEST_MSG, SchedDoesNamedJobExistHandler},
    {MSG_CHANNEL_DOWN_MSG, SchedChannelDown},
    {JMGR_ABORT_JOB_MSG, SchedJobManagerRequestHandler},
    {JMGR_STOP_JOB_MSG, SchedJobManagerRequestHandler},
    {DB_BACKUP_REQUEST_MSG, SchedDbBackupRequestHandler},
    {SCHED_PAUSE_SCHEDULING_MSG, PauseScheduling},
    {SCHED_RESUME_SCHEDULING_MSG, ResumeScheduling},
    {SCHED_FAIL_STOPPED_JOBS_MSG, failStoppedJobs},
    {PLUGIN_DO_ACTION_MSG, SchedGuiHandleDoAction},
    {PLUGIN_DO_MULTIPLE_ACTION_MSG, SchedGuiHandleDoMultipleAction},
    {SCHED_ACTIVATE_TRIGGER_MSG, SchedActivateTrigger},
    {SCHED_ACTIVATE_TRIGGER_AND_WAIT_MSG, SchedActivateTriggerAndWait},
    {SCHED_GET_SET_LIST_REQUEST_MSG, SchedGetSetList},
    {SCHED_ADD_SET_REQUEST_MSG, SchedAddSet},
    {SCHED_BACKUP_SELECTION_SET_LIST_REQUEST_MSG, SchedGetBackupSelectionSets},
    {SCHED_JOB_FILTER_SCREEN_INFO_MSG, SchedJobFilterScreenInfo},
    {SCHED_DELETE_JOB_FILTERS_REQUEST_MSG, SchedDeleteJobFilters},
    {SCHED_SET_DEFAULT_JOB_FILTER_REQUEST_MSG, SchedSetDefaultJobFilter},
    {SCHED_GET_POLICY_LIST_REQUEST_MSG, SchedPolicyGetList},
    {SCHED_SAVE_POLICY_REQUEST_MSG, SchedPolicySave},
    {SCHED_SET_POLICY_EVENTS_REQUEST_MSG, SchedPolicySetEvents},
    {SCHED_POLICY_APPLY_CLIENTS_REQUEST_MSG, SchedSaveApplyClients},
    {SCHED_POLICY_CUSTOMISED_REQUEST_MSG, SchedPolicyCustomised},
    {SCHED_GET_POLICY_REQUEST_MSG, SchedPolicyGet},
    {SCHED_GET_POLICY_CLIENTS_REQUEST_MSG, SchedPolicyGetClients},
    {SCHED_APPLY_POLICY_FILTER_REQUEST_MSG, SchedPolicyFilterJobList},
    {SCHED_FILTER_FROM_COMPONENTS_REQUEST_MSG, SchedFilterFromComponents},
    {SCHED_POLICY_CHECK_TREE_REQUEST_MSG, SchedPolicyCheckTree},
    {PLUGIN_SCREEN_CALLBACK_MSG, SchedFilterScreenCallback},
    {SCHED_CLI_REQUEST_MSG, SchedHandleCliRequest},
    {SCHED_REFRESH_COOKIE_CHECK_REQUEST_MSG, SchedRefreshCookieCheckRequest},
    {SCHED_REASSIGN_JOB_OWNERS_MSG, SchedReassignJobOwnersHandler},
    {SCHED_DELETE_JOB_MSG, SchedDeleteJobHandler},
    {MSG_CONNECTED_MSG, SchedChannelConnected},
};

/* sendConnectError - tells the requester of a task that no channel will come */
void sendConnectError(PmgrTaskExtO* task) {
    ModuleTrace(10, 0, TRACE_ALWAYS, "Send MSG_CONNECT error reply");
    // Without a requester there is no address to answer, so the task ends with the trace alone.
    if (task->requester == nullptr)
        return;
    MsgConnectO* body = nullptr;
    if (!ObjCreate(&body, MsgConnectO, MSG_CONNECT_MAGIC, MSG_CONNECT_FORMAT, MemGetDefaultPoolId()))
        return;
    body->ready = 0;
    // The code depends on the interface: a progress task (9) that wasn't served gets error 5,
    // while an unsupported interface such as 7 gets error 1.
    body->error = task->interfaceType == 9 ? 5 : 1;
    // The task still holds its own data, so the reply needs a reference of its own before it
    // stores the pointer. If the count can't be raised, the reply goes out without the data.
    if (task->taskData != nullptr && ObjIncRefCount(task->taskData) == 1)
        body->object = task->taskData;
    MsgSendObject(task->requester, MSG_CONNECT_MSG, body);
    // Sending leaves the creator's reference in place, so it is dropped here.
    ObjRelease(&body);
}

// Compares by address value, not by pointer, since the address in a new message is a different
// object from the one kept in the list.
bool isGui(const MsgAddressO* address) {
    return std::any_of(gGuis.begin(), gGuis.end(),
                       [&](MsgAddressO* g) { return MsgAddressEqual(g, address); });
}

} // namespace

extern "C" {

int32_t SchedHandlerTableType(int32_t n) {
    // Positions count from 1: n = 1 reads kHandlers[0], the task message, while 0 or anything
    // above SCHED_HANDLER_COUNT gives -1.
    return n >= 1 && n <= SCHED_HANDLER_COUNT ? kHandlers[n - 1].type : -1;
}

int32_t SchedHoldTaskMessage(MsgMessageO* message, void*) {
    // The list is made on first use, so a start-up without early tasks allocates nothing.
    if (gStartupQueue == nullptr)
        gStartupQueue = ListNewFromPool(MSG_MESSAGE_MAGIC, MemGetDefaultPoolId());
    if (gStartupQueue == nullptr || ListAddLastItem(gStartupQueue, message) != 1)
        return 1; /* not held: the wait's own handling takes it */
    ModuleTrace(2, 0, TRACE_ALWAYS, "Holding task message until start-up is complete");
    /* Taken: "not handled" would also hand it to the wait's default handling (a browse
     * task would open its GUI channel now) and, in a nested wait, keep it to be served
     * again after the held copy. */
    return 0;
}

int32_t SchedInstallHandlers(void) {
    // Stops at the first row that can't be added and returns 0. Rows added before it stay
    // installed, and the held messages and the holding handler are left as they were.
    for (const HandlerRow& row : kHandlers)
        if (!MsgWaitAddHandler(row.type, row.handler, nullptr))
            return 0;
    if (gStartupQueue != nullptr) {
        ListO* newestFirst = ListNewFromPool(MSG_MESSAGE_MAGIC, MemGetDefaultPoolId());
        // If A, B and C arrived in that order, this list becomes C, B, A. Pushing C, then B, then
        // A to the front of the receive queue leaves A, B, C to be read.
        for (ListNodeO* n = gStartupQueue->first; n != nullptr && newestFirst != nullptr; n = n->next)
            ListAddFirstItem(newestFirst, n->item);
        if (newestFirst != nullptr)
            MsgPushMessages(newestFirst);
        ObjRelease(&newestFirst);
        ObjRelease(&gStartupQueue);
    }
    // The holding handler goes only after the table's own task handler is in place, so there is no
    // moment at which a task message has neither.
    MsgWaitRemoveHandler(PMGR_TASK_MSG, SchedHoldTaskMessage, nullptr);
    return 1;
}

void SchedRemoveHandlers(void) {
    // Type, routine and null cookie are the same as at installation, so a row changed between the
    // two calls would no longer match.
    for (const HandlerRow& row : kHandlers)
        MsgWaitRemoveHandler(row.type, row.handler, nullptr);
}

void SchedStop(void) {
    LogMessage(100534, 32, nullptr, "Stopped Schedule Manager");
    SchedAbortAllActiveJobs();
}

int32_t SchedStopHandler(MsgMessageO* message, void*) {
    // Only the kill message depends on its sender. The five messaging failures bound to this
    // handler stop the scheduler without that check.
    if (message->type == PMGR_KILL_YOURSELF_MSG && !MsgWaitSenderIsEntitled(message))
        return 0; /* traced by the check; the scheduler goes on */
    SchedStop();
    // The same text is traced for all six message types, so it doesn't show by itself that a kill
    // arrived.
    ModuleTrace(3, 0, TRACE_ALWAYS, "Got KILL_YOURSELF - scheduler exiting");
    return 2;
}

// Replaces a submission in the older format by the extended one, in place. Returns 2 when
// *variable holds the new object; on 0 (null input, another format or a failed creation) the
// caller's object is untouched.
int32_t SchedJobSubmissionTranslator(void** variable) {
    if (variable == nullptr || *variable == nullptr)
        return 0;
    // The format comes from the object's header, so it can be compared before the pointer is cast
    // to a concrete type.
    const char* format = ObjHeaderOf(*variable)->objTemplate->db.format;
    ModuleTrace(4, 0, TRACE_LIBNORMAL, "SchedJobSubmissionTranslator called (format '%s')", format);
    if (strcmp(format, SCHED_JOB_SUBMISSION_FORMAT) != 0) {
        ModuleTrace(5, 0, TRACE_ALWAYS, "SchedJobSubmissionTranslator - munged format");
        return 0;
    }
    auto* old = static_cast<SchedJobSubmissionO*>(*variable);
    SchedJobSubmissionExtO* ext = nullptr;
    if (!ObjCreate(&ext, SchedJobSubmissionExtO, SCHED_JOB_SUBMISSION_EXT_MAGIC,
                   SCHED_JOB_SUBMISSION_EXT_FORMAT, MemGetDefaultPoolId()))
        return 0;
    ext->storeOnly = old->storeOnly;
    // The job record and context are shared, not copied. Each needs its own reference here,
    // because the old submission may give up its references when it is released below.
    if (old->jobRecord != nullptr && ObjIncRefCount(old->jobRecord) == 1)
        ext->jobRecord = old->jobRecord;
    if (old->context != nullptr && ObjIncRefCount(old->context) == 1)
        ext->context = old->context;
    // Must come after the fields are taken over: until then the old object is what keeps them
    // alive.
    ObjRelease(variable);
    *variable = ext;
    return 2;
}

int32_t SchedRegisterTranslators(void) {
    // The second translator is tried only if the first was registered, and 1 is returned only when
    // both were.
    return ObjSetTranslatorInternal(OBJ_SIZE_UNSPECIFIED, GUI_SCREEN_ITEM_MAGIC, GUI_SCREEN_ITEM_FORMAT,
                                    nullptr, GuiScreenItemTranslator) == 1 &&
                   ObjSetTranslatorInternal(int32_t(sizeof(SchedJobSubmissionO)), SCHED_JOB_SUBMISSION_MAGIC,
                                            SCHED_JOB_SUBMISSION_FORMAT, nullptr,
                                            SchedJobSubmissionTranslator) == 1
               ? 1
               : 0;
}

void SchedLogObjectUsage(int32_t level) {
    // Starts at 0, so the usage logging stays off unless the configuration supplies a positive
    // value.
    int32_t monitor = 0;
    CfgGetInteger(&monitor, "monitor.cfg", "memory usage", ProcName(), 0);
    if (monitor <= 0)
        return;
    ModuleTrace(6, 0, TRACE_ALWAYS, "Total Object Usage");
    ObjMonitorLog(level, nullptr);
    ModuleTrace(7, 0, TRACE_ALWAYS, "Miscellaneous Object Usage");
    ObjMonitorLog(level, gBaseline);
}

// Completes the browse task, whose channel opens asynchronously and is announced by this message.
// Peers not named "GUI" (in either case) and addresses already listed are ignored, so a repeated
// announcement doesn't add a second entry.
int32_t SchedChannelConnected(MsgMessageO* message, void*) {
    ModuleTrace(8, 0, TRACE_LIBNORMAL, "SchedChannelConnected");
    auto* connected = static_cast<MsgConnectedO*>(message->body);
    if (!ObjCheckType(connected, MSG_CONNECTED_MAGIC) || !ObjCheckType(connected->cookie, OBJ_STRING_MAGIC))
        return 0;
    const char* peer = static_cast<ObjStringO*>(connected->cookie)->text;
    if (peer == nullptr || strcasecmp(peer, "GUI") != 0 || connected->channelAddress == nullptr)
        return 0;
    ModuleTrace(9, 0, TRACE_ALWAYS, "Connected channel to a GUI");
    if (isGui(connected->channelAddress))
        return 0;
    // Tested before the address is added: only the step from no GUI to one creates the tables, and
    // a second GUI finds them ready.
    if (gGuis.empty()) {
        SchedLogObjectUsage(0);
        SchedGuiTablesCreate();
    }
    // The address belongs to the message body, so the list takes a reference to keep it beyond the
    // message.
    ObjIncRefCount(connected->channelAddress);
    gGuis.push_back(connected->channelAddress);
    return 0;
}

int32_t SchedChannelDown(MsgMessageO* message, void*) {
    MsgAddressO* source = nullptr;
    if (!MsgGetSource(&source, message))
        return 0;
    // Set only when an entry was really removed. A non-GUI channel that closes while the list is
    // already empty therefore doesn't release the tables again.
    bool lastWent = false;
    for (auto it = gGuis.begin(); it != gGuis.end(); ++it)
        if (MsgAddressEqual(*it, source)) {
            // Released before the erase, which drops the pointer and invalidates the iterator; the
            // loop must end right after it.
            ObjRelease(&*it);
            gGuis.erase(it);
            lastWent = gGuis.empty();
            break;
        }
    // Done for every channel that goes down, whether or not it was a GUI's.
    MsgChannelClose(&source);
    ObjRelease(&source);
    // Counterpart of the creation on the first connect: with two GUIs, the first to leave changes
    // nothing here and the second releases the tables.
    if (lastWent) {
        SchedGuiTablesRelease();
        SchedLogObjectUsage(0);
    }
    return 0;
}

int32_t SchedGuiChannelCount(void) {
    // A GUI counts from its connected message on, not from the browse task that asked for it.
    return int32_t(gGuis.size());
}

int32_t SchedTaskHandler(MsgMessageO* message, void*) {
    auto* task = static_cast<PmgrTaskExtO*>(message->body);
    // The body is checked before any field is read. A malformed one gets no connect error, since
    // its requester can't be read either.
    if (!ObjCheckType(task, PMGR_TASK_EXT_MAGIC)) {
        ModuleTrace(11, 0, TRACE_ALWAYS, "Malformed task message");
        return 0;
    }
    // Any result but 1 means that the requester is still waiting for a channel, so it is told that
    // none will come.
    if (SchedServeTask(message, task) != 1)
        sendConnectError(task);
    return 0;
}

} /* extern "C" */
