/*
 * NAME
 *      hvavp - the auditor: start-up, the handler table, main loop and clean-up
 *
 * SYNOPSIS
 *      hvavp INSTANCE
 *
 * DESCRIPTION
 *      Process 8 of every server, started by the process manager at start of day with its
 *      instance argument (passed on to ProcInitializeTags and not otherwise read). It
 *      connects to itself as an auditor client, loads its stores, initialises the audit
 *      trail (start-of-day clean-up and the first purge check), registers the handler
 *      table, reports ready and serves messages until PMGR_KILL_YOURSELF_MSG.
 *
 *      The users are loaded at step 4 (avpusers.cpp), the client groups at step 5
 *      (clientgroups.cpp), the operator messages at step 6 (operatormessages.cpp), the event
 *      unit at step 7 (events.cpp).
 *
 *      Nothing is written at shutdown: every store is written when it changes.
 *
 * DIAGNOSTICS
 *      "Auditor: Could not connect to HV process manager." on standard error when the
 *      process cannot join its machine; any failed start-up step ends the process after
 *      reporting start of day 0. The program always ends with status 0.
 */
#include <stdio.h>
#include <string.h>

#include <string>

#include "auditor/audconnect.h"
#include "core/context.h"
#include "core/log.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/procbase.h"
#include "core/sys.h"
#include "core/timeconv.h"
#include "core/trace.h"
#include "messages/msgtypes.h"
#include "hv/killwait.h"
#include "hv/tracemodule.h"

#include "auditor.h"
#include "avpadmin.h"
#include "mediagroups.h"
#include "clientgroups.h"
#include "cliproxy.h"
#include "eventinform.h"
#include "eventraise.h"
#include "events.h"
#include "eventstats.h"
#include "notify.h"
#include "operatormessages.h"

HV_TRACE_MODULE("AVP")

namespace {

struct HandlerEntry {
    int32_t type;
    MsgWaitHandlerT handler;
};

/* THE handler table, in the order of registration (and of removal). */
const HandlerEntry kHandlers[] = {
    {PMGR_TASK_MSG, AudTaskHandler},
    {AUD_HELLO_MSG, AudHelloHandler},
    {PMGR_PROCESS_DIED_MSG, AudProcessDiedHandler},
    {AUD_EVENT_RAISED_MSG, AudInformOnEventHandler},
    {PLUGIN_DO_ACTION_MSG, AudDoActionHandler},
    {AUD_ADD_CLIENTGROUP_REQUEST_MSG, AudAddClientGroupHandler},
    {AUD_GET_CLIENTGROUP_LIST_REQUEST_MSG, AudGetClientGroupListHandler},
    {AUD_FILTER_CLIENTS_REQUEST_MSG, AudFilterClientsHandler},
    {AUD_ALLOWED_CLIENTS_REQUEST_MSG, AudAllowedClientsHandler},
    {AUD_PUT_CLIENTS_IN_GROUPS_REQUEST_MSG, AudPutClientsInGroupsHandler},
    {AUD_ASSIGN_CLIENT_TO_GROUPS_REQUEST_MSG, AudAssignClientToGroupsHandler},
    {AUD_LOGON_REQUEST_MSG, AudLogonHandler},
    {AUD_USER_ID_REQUEST_MSG, AudUserIdHandler},
    {AUD_REGISTER_SESSION_ID_MSG, AudRegisterSessionHandler},
    {AUD_REGISTER_MULTIPLE_SESSION_IDS_MSG, AudRegisterSessionsHandler},
    {AUD_GET_SESSION_OWNER_REQUEST_MSG, AudSessionOwnerHandler},
    {AUD_GET_PRIVILEGES_REQUEST_MSG, AudGetPrivilegesHandler},
    {AUD_CHECK_PRIVILEGE_REQUEST_MSG, AudCheckPrivilegeHandler},
    {AUD_CHECK_PRIVILEGE_FOR_UID_REQUEST_MSG, AudCheckPrivilegeForUidHandler},
    {AUD_GET_PRIV_PRESETS_REQUEST_MSG, AudGetPresetsHandler},
    {AUD_SAVE_PRIV_PRESET_REQUEST_MSG, AudSavePresetHandler},
    {AUD_LOAD_PRIV_PRESET_REQUEST_MSG, AudLoadPresetHandler},
    {AUD_REGISTER_EVENT_REQUEST_MSG, AudHandleRegisterEventRequest},
    {AUD_UNREGISTER_EVENT_REQUEST_MSG, AudHandleUnregisterEventRequest},
    {AUD_INFORM_ON_EVENT_REQUEST_MSG, AudHandleInformOnEventRequest},
    {AUD_CANCEL_EVENT_INFORM_REQUEST_MSG, AudHandleCancelEventInformRequest},
    {AUD_RAISE_EVENT_REQUEST_MSG, AudHandleRaiseEventRequest},
    {AUD_LAUNCH_ON_EVENT_REQUEST_MSG, AudHandleLaunchOnEventRequest},
    {AUD_CANCEL_EVENT_LAUNCH_REQUEST_MSG, AudHandleCancelEventLaunchRequest},
    {AUD_CHECK_REGISTERED_FOR_LAUNCH_REQUEST_MSG, AudHandleCheckRegisteredForLaunchRequest},
    {AUD_GET_EVENT_LIST_REQUEST_MSG, AudHandleGetEventListRequest},
    {NOT_METHOD_LIST_RESULTS_MSG, AudHandleMethodListResults},
    {AUD_GET_GLOBAL_NOTIFICATION_REQUEST_MSG, AudHandleGetGlobalNotificationRequest},
    {AUD_SET_GLOBAL_NOTIFICATION_REQUEST_MSG, AudHandleSetGlobalNotificationRequest},
    {AUD_OPERATOR_MSG_REQ_MSG, AudHandleOperatorMsgReqMsg},
    {AUD_DELETE_OP_MSGS_MSG, AudHandleDeleteOpMsgsMsg},
    {AUD_HISTORIZE_OP_MSGS_MSG, AudHandleHistorizeOpMsgsMsg},
    {AUD_FLAG_OP_MSGS_MSG, AudHandleFlagOpMsgsMsg},
    {AUD_UNFLAG_OP_MSGS_MSG, AudHandleUnflagOpMsgsMsg},
    {AUD_START_CLI_SESSION_REQUEST_MSG, AudStartCliSessionHandler},
    {AUD_ADD_USER_REQUEST_MSG, AudAddUserHandler},
    {AUD_GET_USER_DETAILS_REQUEST_MSG, AudGetUserDetailsHandler},
    {AUD_SET_USER_DETAILS_REQUEST_MSG, AudSetUserDetailsHandler},
    {AUD_GET_USER_MEMBERSHIPS_REQUEST_MSG, AudGetUserMembershipsHandler},
    {AUD_SET_USER_MEMBERSHIPS_REQUEST_MSG, AudSetUserMembershipsHandler},
    {AUD_GET_USER_PRIVILEGES_REQUEST_MSG, AudGetUserPrivilegesHandler},
    {AUD_SET_USER_PRIVILEGES_REQUEST_MSG, AudSetUserPrivilegesHandler},
    {AUD_GET_USER_NOTIFICATION_REQUEST_MSG, AudGetUserNotificationHandler},
    {AUD_SET_USER_NOTIFICATION_REQUEST_MSG, AudSetUserNotificationHandler},
    {AUD_GET_USER_MEDIA_INFO_REQUEST_MSG, AudGetUserMediaInfoHandler},
    {AUD_GET_USER_JOB_QUOTA_REQUEST_MSG, AudGetUserJobQuotaHandler},
    {AUD_GET_MEDIAGROUP_LIST_REQUEST_MSG, AudHandleGetMediaGroupListRequest},
    {AUD_START_BACKUP_REQUEST_MSG, AudStartBackupHandler},
    {AUD_FINISHED_BACKUP_MSG, AudFinishedBackupHandler},
    {AUD_START_RESTORE_REQUEST_MSG, AudStartRestoreHandler},
    {AUD_FINISHED_RESTORE_MSG, AudFinishedRestoreHandler},
};

int32_t registerHandlers() {
    for (const HandlerEntry& entry : kHandlers)
        if (!MsgWaitAddHandler(entry.type, entry.handler, nullptr))
            return 0;
    return 1;
}

void removeHandlers() {
    for (const HandlerEntry& entry : kHandlers)
        MsgWaitRemoveHandler(entry.type, entry.handler, nullptr);
}

/* logFileName - "hvavp" + ten digits of the start's date and time + ".log" */
std::string logFileName() {
    char digits[32] = "";
    TimeToDateAndTimeNumericString(digits, int32_t(sizeof digits), TimeNow());
    return std::string("hvavp") + std::string(digits).substr(0, 10) + ".log";
}

int32_t loadUsers() {
    return AudLoadUsers();
}

int32_t loadClientGroups() {
    return AudLoadClientGroups();
}

int32_t initOperatorMessages() {
    return OpMsgInit();
}
int32_t initEvents() {
    return AudEventsInit();
}

int run(const char* instance) {
    std::string logName = logFileName();
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_NEW_STYLE_TASKS, 1, PROC_TAG_WAITS_FOR_TASK, 1,
                            PROC_TAG_TRACE_FILE, logName.c_str(), PROC_TAG_ID_TEXT, instance, PROC_TAG_END)) {
        fputs("Auditor: Could not connect to HV process manager.\n", stderr);
        return 0;
    }
    ProcSetTitle("Auditor");
    LogSetClass("System");
    LogSetAddress(MsgLocalAddress());
    AudConnect(SysLocalMachineName());

    bool users = false, groups = false, handlers = false, ready = false;
    do {
        if (!(users = loadUsers() == 1))
            break;
        if (!(groups = loadClientGroups() == 1))
            break;
        if (initOperatorMessages() != 1 || initEvents() != 1 || AudAuditStartOfDay() != 1)
            break;
        if (!(handlers = registerHandlers() == 1)) {
            ModuleTrace(1, 1, TRACE_ALWAYS, "Failed to install msg handlers. Quitting.");
            removeHandlers();
            break;
        }
        ModuleTrace(2, 0, TRACE_ALWAYS, "Auditor started OK. Waiting for msgs...");
        ProcSendSODReady(1);
        ready = true;
        /* Served until a kill from a sender entitled to it; another's is dropped, traced. */
        hv::AwaitEntitledKill();
    } while (false);

    if (handlers)
        removeHandlers();
    if (groups)
        AudUnloadClientGroups();
    AudEventStatsCleanup();
    AudEventsCleanup();
    OpMsgCleanup();
    if (users)
        AudUnloadUsers();
    ModuleTrace(3, 0, TRACE_ALWAYS, "Auditor exiting...");
    if (!ready)
        ProcSendSODReady(0);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    ContextInitialize();
    run(argc > 1 ? argv[1] : "");
    ProcCleanup(0);
    return 0;
}
