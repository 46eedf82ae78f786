/*
 * NAME
 *      avpbackup - the backup state of one of the auditor's store files
 *
 * SYNOPSIS
 *      int32_t AudBackupStateForFile(int32_t state, const char* file, const char* copy);
 *      int32_t AudSetBackupState(int32_t* errorCode, int32_t state);
 *      int32_t AudStartBackupHandler / AudFinishedBackupHandler / AudStartRestoreHandler /
 *              AudFinishedRestoreHandler (MsgMessageO* message, void* cookie);
 *
 * DESCRIPTION
 *      A backup of the auditor's files takes a copy of each store file at the start (state
 *      3) and deletes it at the end (4); a restore (1, then 2) replaces the live files from
 *      outside and only traces here. Every store's own state routine calls this with its
 *      file and its copy (full paths). Result 1 or 0 as the table of states says.
 *
 *      AudSetBackupState applies the state to every store in turn; the code of the last
 *      store that failed is left in the error code (1 audit trail, 2 session map, 3 users,
 *      4 client groups, 5 to 7 the event files, 8 operator messages; the presets have none).
 *
 *      The four messages AUD_START_BACKUP_REQUEST_MSG (4071, answered with 4072),
 *      AUD_FINISHED_BACKUP_MSG (4073), AUD_START_RESTORE_REQUEST_MSG (4074, answered with
 *      4075) and AUD_FINISHED_RESTORE_MSG (4076) are served for processes of this machine
 *      only: a finished restore reloads the stores, so nobody else may announce one. Others
 *      get no reply and change nothing.
 *
 * DIAGNOSTICS
 *      A store file missing at state 3 is logged (100001, Error) as well as traced.
 */
#include <unistd.h>

#include "auditor.h"
#include "avputil.h"
#include "clientgroups.h"
#include "core/file.h"
#include "core/log.h"
#include "core/msgwait.h"
#include "core/objwrappers.h"
#include "events.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgaud.h"
#include "messages/msgtypes.h"
#include "operatormessages.h"

HV_TRACE_MODULE("AUDBACKUP")

namespace {

constexpr int32_t kLogError = 96;
constexpr int32_t kLogMissingFile = 100001;

int32_t applyState(int32_t state, const char* file, const char* copy) {
    switch (state) {
    case 1:
        ModuleTrace(1, 0, TRACE_NORMAL, "Start Restore of the '%s' file ", copy);
        return 1;
    case 2:
        ModuleTrace(2, 0, TRACE_NORMAL, "Restored the '%s' file", file);
        return 1;
    case 3:
        if (access(file, F_OK) == 0) {
            ModuleTrace(3, 0, TRACE_NORMAL, "The file '%s' exists so make a copy to backup '%s'", file, copy);
            return FileCopy(file, copy) == 1 ? 1 : 0;
        }
        ModuleTrace(4, 0, TRACE_ALWAYS, "Failed to find file '%s' file to backup", file);
        LogMessage(kLogMissingFile, kLogError, nullptr, "Failed to find file '%s' file to backup", file);
        return 0;
    case 4:
        ModuleTrace(5, 0, TRACE_NORMAL, "Backed-up the '%s' file", file);
        return FileDelete(copy) == 1 ? 1 : 0;
    default:
        ModuleTrace(6, 0, TRACE_ALWAYS, "Set to Invalid backup state '%ld'", long(state));
        return 0;
    }
}

/* fromThisMachine - a process of this machine, not a channel; others are traced */
bool fromThisMachine(MsgMessageO* message, const char* what) {
    if (AudMsgIsLocal(message) == 1)
        return true;
    ModuleTrace(8, 0, TRACE_ALWAYS, "Will not accept %s from remote source", what);
    return false;
}

void sendStartReply(MsgMessageO* message, uint32_t magic, const char* format, int32_t type, int32_t state,
                    const char* failed) {
    int32_t code = 0;
    int32_t result = AudSetBackupState(&code, state);
    hv::ScopedObject<AudStartReplyO> reply(avp::make<AudStartReplyO>(magic, format));
    if (reply.p != nullptr) {
        reply.p->result = ObjBooleanNew(result);
        reply.p->errorCode = code;
    }
    if (reply.p == nullptr || !MsgSendReply(message, type, reply.p))
        ModuleTrace(9, 0, TRACE_ALWAYS, "%s", failed);
}

} // namespace

extern "C" {

/* AudSetBackupState - the state applied to every store; always 1, the code tells the outcome */
int32_t AudSetBackupState(int32_t* errorCode, int32_t state) {
    int32_t code = errorCode != nullptr ? *errorCode : 0;
    if (!AudAuditSetBackupState(state)) {
        ModuleTrace(10, 0, TRACE_ALWAYS, "Failed to audit trail subsystem to backup state '%ld' ",
                    long(state));
        code = 1;
    }
    if (!AudSessionMapBackupState(state)) {
        ModuleTrace(11, 0, TRACE_ALWAYS, "Failed to set session map subsystem to backup state '%ld' ",
                    long(state));
        code = 2;
    }
    if (!AudUsersBackupState(state)) {
        ModuleTrace(12, 0, TRACE_ALWAYS, "Failed to set users sub system backup state to %ld", long(state));
        code = 3;
    }
    AudPresetsBackupState(state);
    if (!AudClientGroupsSetBackupState(state)) {
        ModuleTrace(13, 0, TRACE_ALWAYS, "Failed to set clientgroups backup state to %ld", long(state));
        code = 4;
    }
    if (!AudSetEventsBackupState(&code, state))
        ModuleTrace(14, 0, TRACE_ALWAYS, "Failed to set events backup state to %ld", long(state));
    if (!AudSetOpMsgsBackupState(state)) {
        ModuleTrace(15, 0, TRACE_ALWAYS, "Failed to set operator messages backup state to %ld", long(state));
        code = 8;
    }
    if (errorCode != nullptr)
        *errorCode = code;
    return 1;
}

/* AudStartBackupHandler - AUD_START_BACKUP_REQUEST_MSG (4071): the copies made */
int32_t AudStartBackupHandler(MsgMessageO* message, void*) {
    if (fromThisMachine(message, "START_BACKUP"))
        sendStartReply(message, AUD_START_BACKUP_REPLY_MAGIC, AUD_START_BACKUP_REPLY_FORMAT,
                       AUD_START_BACKUP_REPLY_MSG, 3, "Failed to send the AUD_START_BACKUP_REPLY_MSG");
    return eMsgWaitResultHandled;
}

/* AudFinishedBackupHandler - AUD_FINISHED_BACKUP_MSG (4073): the copies deleted */
int32_t AudFinishedBackupHandler(MsgMessageO* message, void*) {
    int32_t code = 0;
    if (fromThisMachine(message, "FINISHED_BACKUP"))
        AudSetBackupState(&code, 4);
    return eMsgWaitResultHandled;
}

/* AudStartRestoreHandler - AUD_START_RESTORE_REQUEST_MSG (4074) */
int32_t AudStartRestoreHandler(MsgMessageO* message, void*) {
    if (fromThisMachine(message, "START_RESTORE"))
        sendStartReply(message, AUD_START_RESTORE_REPLY_MAGIC, AUD_START_RESTORE_REPLY_FORMAT,
                       AUD_START_RESTORE_REPLY_MSG, 1, "Failed to send the AUD_START_RESTORE_REPLY_MSG");
    return eMsgWaitResultHandled;
}

/* AudFinishedRestoreHandler - AUD_FINISHED_RESTORE_MSG (4076): the stores read again */
int32_t AudFinishedRestoreHandler(MsgMessageO* message, void*) {
    int32_t code = 0;
    if (fromThisMachine(message, "FINISHED_RESTORE"))
        AudSetBackupState(&code, 2); /* the users' routine loads users.bin again at state 2 */
    return eMsgWaitResultHandled;
}

/* AudBackupStateForFile - one state of a backup or restore applied to one store file */
int32_t AudBackupStateForFile(int32_t state, const char* file, const char* copy) {
    int32_t result = 0;
    if (file != nullptr && copy != nullptr)
        result = applyState(state, file, copy);
    ModuleTrace(7, 0, TRACE_NORMAL, "Changed backup state == %s", result ? "TRUE" : "FALSE");
    return result;
}

} // extern "C"
