/*
 * NAME
 *      guischedkit - what the job management and policy management screens share: a stored
 *                    job opened after the auditor's privilege check, and the reports plug-in's
 *                    answers to their own report actions
 *
 * SYNOPSIS
 *      void    gsched::CheckThenOpen(int32_t index, const char* server, const char* privilege,
 *                                    int32_t jobId, GuiPrivilegeCallbackT answer, Widget* shell,
 *                                    int32_t* busy);
 *      void    gsched::OpenAllowedJob(const LoadJobDetailsO* job, int32_t allowed,
 *                                     const char* privilege, Widget shell, int32_t* busy,
 *                                     const Texts& texts, void (*openRestore)(int32_t, const char*));
 *      void    gsched::ShowReportReply(int32_t type, void* body, Widget shell, int32_t* busy,
 *                                      const Texts& texts);
 *
 * DESCRIPTION
 *      CheckThenOpen asks the auditor for the privilege ("VIEW_BACKUP_JOBS" or
 *      "VIEW_RESTORE_JOBS") on the server, the answer called with the screen's index and a
 *      LOAD_JOB_DETAILS of the job and a copy of the server. OpenAllowedJob takes that answer:
 *      refused, the screen's warning for the privilege; a backup job opens in the backup
 *      screen, a restore job goes to openRestore.
 *
 *      ShowReportReply shows a report run's (REPP_RUN_JOB_REPLY) or a historic output's
 *      (REPP_OUTPUT_HISTORIC_JOB_REPLY) produced report, or the screen's failure text followed
 *      by the returned error (noError when there is none); a cancelled run shows nothing.
 *      Every text is looked up in the locale with its number; each dialog is of the screen's
 *      dialog kind.
 */
#ifndef HV_GUI_MOTIF_GUISCHEDKIT_H
#define HV_GUI_MOTIF_GUISCHEDKIT_H

#include <stdint.h>

#include <cstring>
#include <string>

#include <X11/Intrinsic.h>

#include "core/locale.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "guibackup.h"
#include "guireportshow.h"
#include "guiscreenkit.h"
#include "guiservices.h"
#include "messages/msgrepp.h"
#include "xcontrols/xcontrols.h"

namespace gsched {

/* A locale text and its number. */
struct Text {
    const char* text;
    int32_t id;
    const char* Get() const { return LocaleGetStaticString(text, id); }
};

/* The dialog kind and texts a screen shows. */
struct Texts {
    int32_t dialogKind;
    Text backupDenied;
    Text restoreDenied;
    Text runFailed;
    Text outputFailed;
    const char* noError;
};

inline void CheckThenOpen(int32_t index, const char* server, const char* privilege, int32_t jobId,
                          GuiPrivilegeCallbackT answer, Widget* shell, int32_t* busy) {
    LoadJobDetailsO* job = nullptr;
    if (!ObjCreate(&job, LoadJobDetailsO, LOAD_JOB_DETAILS_MAGIC, LOAD_JOB_DETAILS_FORMAT,
                   MemGetDefaultPoolId()))
        return;
    job->jobId = jobId;
    job->server = gsk::Copy(server);
    GuiCheckPrivilege(index, server, privilege, job, answer, shell, busy);
}

inline void OpenAllowedJob(const LoadJobDetailsO* job, int32_t allowed, const char* privilege, Widget shell,
                           int32_t* busy, const Texts& texts, void (*openRestore)(int32_t, const char*)) {
    const bool backup = privilege != nullptr && strcmp(privilege, "VIEW_BACKUP_JOBS") == 0;
    if (!allowed) {
        GuiDisplayDialogBox(texts.dialogKind, shell,
                            backup ? texts.backupDenied.Get() : texts.restoreDenied.Get(), busy);
        return;
    }
    if (backup)
        GuiOpenBackupScreenForJob(job->jobId, job->server);
    else
        openRestore(job->jobId, job->server);
}

/* Failed - the failure text, the returned error after it, in a dialog */
inline void Failed(const Text& failure, const char* error, Widget shell, int32_t* busy, const Texts& texts) {
    std::string text = failure.Get();
    text += error != nullptr ? error : texts.noError;
    GuiDisplayDialogBox(texts.dialogKind, shell, text.c_str(), busy);
}

inline void ShowReportReply(int32_t type, void* body, Widget shell, int32_t* busy, const Texts& texts) {
    if (type == REPP_RUN_JOB_REPLY_MSG && ObjCheckType(body, REPP_RUN_JOB_REPLY_MAGIC)) {
        auto* reply = static_cast<GuiRunJobReplyO*>(body);
        if (reply->success == 1) {
            if (reply->directory != nullptr)
                GuiShowReportOutput(shell, reply->directory, reply->html);
        } else if (reply->cancelled == 0) {
            Failed(texts.runFailed, reply->error, shell, busy, texts);
        }
    } else if (type == REPP_OUTPUT_HISTORIC_JOB_REPLY_MSG &&
               ObjCheckType(body, REPP_OUTPUT_HISTORIC_JOB_REPLY_MAGIC)) {
        auto* reply = static_cast<ReppOutputHistoricJobReplyO*>(body);
        if (reply->success == 1)
            GuiShowReportOutput(shell, reply->directory, reply->html);
        else
            Failed(texts.outputFailed, reply->error, shell, busy, texts);
    }
}

} // namespace gsched

#endif
