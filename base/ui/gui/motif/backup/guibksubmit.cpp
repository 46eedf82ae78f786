/*
 * guibksubmit - Save and Submit of a backup screen and the submit reply (see guibksubmit.h).
 * Ownership: BACKUP_ARGS, the job record, the submission and the request live for one call
 * of GuiBackupSubmitJob; the request queue keeps what it needs of the request.
 */
#include "guibksubmit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include "core/locale.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "gui/guicfg.h"
#include "gui/guijob.h"
#include "guibackup.h"
#include "guibktabs.h"
#include "guisetsbackup.h"
#include "hv/tracemodule.h"
#include "jobs/jobrecord.h"
#include "messages/msgtypes.h"
#include "plugin/plgloop.h"
#include "scheduler/schedstart.h"
#include "scheduler/schedsubmit.h"
#include "xcontrols/xcontrols.h"

HV_TRACE_MODULE("GUI")

namespace {

const size_t kReplyTextLimit = 1024;

char* Copy(const char* text) {
    return text != nullptr && text[0] != '\0' ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
}

int32_t JobIdOf(Widget title) {
    XtPointer data = nullptr;
    XtVaGetValues(title, XmNuserData, &data, nullptr);
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(data));
}

void SetJobId(Widget title, int32_t id) {
    XtVaSetValues(title, XmNuserData, reinterpret_cast<XtPointer>(static_cast<intptr_t>(id)), nullptr);
}

/* Ask - the overwrite or modify question over the screen, or the job sent at once */
void Ask(XtPointer client, int32_t saveOnly) {
    auto slot = static_cast<int32_t>(reinterpret_cast<intptr_t>(client));
    GuiBackupScreen* s = GuiBackupScreenAt(slot);
    if (s == nullptr)
        return;
    if (JobIdOf(s->widgets[BK_jobTitleInput]) == -1) {
        GuiBackupSubmitJob(slot, saveOnly);
        return;
    }
    ConfirmJobOverwriteContextO* context = nullptr;
    if (!ObjCreate(&context, ConfirmJobOverwriteContextO, CONFIRM_JOB_OVERWRITE_CONTEXT_MAGIC,
                   CONFIRM_JOB_OVERWRITE_CONTEXT_FORMAT, MemGetDefaultPoolId()))
        return;
    context->slot = slot;
    context->saveOnly = saveOnly;
    const char* question = saveOnly
                               ? LocaleGetStaticString("Current job exists\nDo you wish to overwrite ?", 3910)
                               : LocaleGetStaticString("Current job exists\nDo you wish to modify it "
                                                       "?\n\nSelecting Cancel will not submit the job\n",
                                                       3909);
    /* Each answer releases the context; Cancel sends nothing. */
    GuiDisplayOkCancelBox(
        question, GuiBackupConfirmOverwriteCB, [](void* data) { ObjRelease(&data); }, context,
        s->widgets[BK_backupShell], &s->busy);
}

/* TitleText - the title field's text, null when empty */
char* TitleText(Widget field) {
    char* text = XmTextFieldGetString(field);
    char* title = Copy(text);
    XtFree(text);
    return title;
}

/* SetSelectionOptionsSet - the options set's name into the job's extension */
void SetSelectionOptionsSet(BackupArgsO* job, const char* name) {
    void* item = nullptr;
    if (ListGetExtensionItem(&item, job->extensions, SELECTION_OPTIONS_SET_MAGIC) == 1 && item != nullptr) {
        auto* set = static_cast<SelectionOptionsSetO*>(item);
        if (set->name != nullptr)
            MemFree(&set->name);
        set->name = Copy(name);
        ObjRelease(&item);
        return;
    }
    SelectionOptionsSetO* set = nullptr;
    if (!ObjCreate(&set, SelectionOptionsSetO, SELECTION_OPTIONS_SET_MAGIC, SELECTION_OPTIONS_SET_FORMAT,
                   MemGetDefaultPoolId()))
        return;
    set->name = Copy(name);
    ListSetExtensionItem(&job->extensions, set);
    ObjRelease(&set);
}

/* Assemble - BACKUP_ARGS of the screen's state and tabs, or null */
BackupArgsO* Assemble(GuiBackupScreen* s) {
    BackupArgsO* job = nullptr;
    if (!ObjCreate(&job, BackupArgsO, BACKUP_ARGS_MAGIC, BACKUP_ARGS_FORMAT, MemGetDefaultPoolId()))
        return nullptr;
    Widget title = s->widgets[BK_jobTitleInput];
    if (s->jobExtensions != nullptr) {
        ObjIncRefCount(s->jobExtensions);
        job->extensions = s->jobExtensions;
    } else {
        job->extensions = ListNewFromPool(0, MemGetDefaultPoolId());
    }
    job->title = TitleText(title);
    job->jobId = JobIdOf(title);
    /* A job with no id yet belongs to no policy. */
    if (job->jobId == -1)
        ListRemoveExtensionItem(job->extensions, POLICY_NAME_EXTENSION_MAGIC);
    char* server = GuiGetComboSelection(s->serverCombo);
    job->server = Copy(server);
    free(server);
    /* The tabs' set rows are not built yet: no set is named, each tab gives its own object. */
    job->selections = GuiBackupTabSelections(s->slot);
    job->schedule = GuiBackupTabSchedule(s->slot);
    job->target = GuiBackupTabTarget(s->slot);
    job->options = GuiBackupTabAdvOptions(s->slot);
    SetSelectionOptionsSet(job, nullptr);
    if (s->optionsScreen != nullptr) {
        ObjIncRefCount(s->optionsScreen);
        job->pluginOptions = s->optionsScreen;
    }
    return job;
}

/* Send - the submission of a job record to the server's scheduler; true when queued */
bool Send(GuiBackupScreen* s, JobRecordO* record, int32_t saveOnly, const char* server) {
    SchedJobSubmissionO* submission = nullptr;
    GuiAsyncRequestO* request = nullptr;
    bool queued = false;
    if (ObjCreate(&submission, SchedJobSubmissionO, SCHED_JOB_SUBMISSION_MAGIC, SCHED_JOB_SUBMISSION_FORMAT,
                  MemGetDefaultPoolId()) &&
        ObjCreate(&request, GuiAsyncRequestO, GUI_ASYNC_REQUEST_MAGIC, GUI_ASYNC_REQUEST_FORMAT,
                  MemGetDefaultPoolId())) {
        submission->storeOnly = saveOnly;
        ObjIncRefCount(record);
        submission->jobRecord = record;
        submission->context = ObjIntegerNew(s->slot);
        request->callback = GuiBackupProcessResults;
        request->context = ObjIntegerNew(s->slot);
        GuiCreatePluginAddress(&request->address, server, server, "Schedule Manager", PROC_INTERFACE_BROWSE,
                               nullptr);
        request->type = SCHED_SUBMIT_JOB_MSG;
        ObjIncRefCount(submission);
        request->body = submission;
        int32_t job = 0;
        queued = GuiGetInfo(&job, request) == 1;
        if (queued)
            GuiBusyWindow(s->widgets[BK_backupShell], &s->busy);
    }
    ObjRelease(&request);
    ObjRelease(&submission);
    return queued;
}

} // namespace

extern "C" {

/* GuiBackupSaveCB - File/Save and the Save tool button */
void GuiBackupSaveCB(Widget, XtPointer client, XtPointer) {
    Ask(client, 1);
}

/* GuiBackupSubmitCB - Accept/Submit backup and the Submit tool button */
void GuiBackupSubmitCB(Widget, XtPointer client, XtPointer) {
    Ask(client, 0);
}

/* GuiBackupConfirmOverwriteCB - OK to the overwrite or modify question */
void GuiBackupConfirmOverwriteCB(void* data) {
    if (!ObjCheckType(data, CONFIRM_JOB_OVERWRITE_CONTEXT_MAGIC))
        return;
    auto* context = static_cast<ConfirmJobOverwriteContextO*>(data);
    GuiBackupSubmitJob(context->slot, context->saveOnly);
    ObjRelease(&context);
}

/* GuiBackupSaveModifiedSets - the sets whose modify check is on, saved again */
void GuiBackupSaveModifiedSets(int32_t slot) {
    GuiBackupSaveModifiedRows(slot);
}

/* GuiBackupSubmitJob - the job of a screen to its server's scheduler */
void GuiBackupSubmitJob(int32_t slot, int32_t saveOnly) {
    GuiBackupScreen* s = GuiBackupScreenAt(slot);
    if (s == nullptr)
        return;
    GuiBackupSaveModifiedSets(slot);
    BackupArgsO* job = Assemble(s);
    if (job == nullptr)
        return;
    Widget shell = s->widgets[BK_backupShell];
    char* message = nullptr;
    if (GuiValidateJob(job, &message) != 1) {
        GuiDisplayDialogBox(1, shell, message != nullptr ? message : "", &s->busy);
        if (message != nullptr)
            MemFree(&message);
        ObjRelease(&job);
        return;
    }
    if (message != nullptr)
        MemFree(&message);
    JobRecordO* record = nullptr;
    int32_t legacy = job->server != nullptr && IsServerLegacy(job->server) == 1 ? 1 : 0;
    if (GuiConvertGuiBackupJobToJobRecord(&record, job, legacy) != 1 || record == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to convert the backup job");
        ObjRelease(&record);
        ObjRelease(&job);
        return;
    }
    void* policy = nullptr;
    if (ListGetExtensionItem(&policy, job->extensions, POLICY_NAME_EXTENSION_MAGIC) == 1 && policy != nullptr)
        ListSetExtensionItem(&record->extensions, policy);
    ObjRelease(&policy);
    if (!Send(s, record, saveOnly, job->server))
        ModuleTrace(1, 0, TRACE_ALWAYS, "The backup job could not be queued");
    ObjRelease(&record);
    ObjRelease(&job);
}

/* GuiHandleSubmitJobReply - the scheduler's SCHED_SUBMIT_JOB_REPLY shown over a screen */
void GuiHandleSubmitJobReply(void* body, int32_t* busy, Widget shell, Widget title) {
    if (!ObjCheckType(body, SCHED_SUBMIT_JOB_REPLY_MAGIC))
        return;
    auto* reply = static_cast<SchedSubmitJobReplyO*>(body);
    if (reply->success) {
        char text[kReplyTextLimit];
        if (reply->storeOnly)
            snprintf(text, sizeof text, "%s %ld", LocaleGetStaticString("Job saved with Job Id", 3930),
                     static_cast<long>(reply->jobId));
        else
            snprintf(text, sizeof text, "%s %ld %s", LocaleGetStaticString("Job", 3931),
                     static_cast<long>(reply->jobId), LocaleGetStaticString("Submitted Successfully", 3932));
        GuiDisplayDialogBox(2, shell, text, busy);
        if (title != nullptr)
            SetJobId(title, reply->jobId);
        return;
    }
    std::string text = reply->storeOnly ? LocaleGetStaticString("Error Saving Job", 3933)
                                        : LocaleGetStaticString("Error Submitting Job", 3934);
    text += " \"";
    text += reply->title != nullptr ? reply->title : "(null)";
    text += "\"\n\n";
    text += reply->error != nullptr ? reply->error : "(null)";
    GuiDisplayDialogBox(1, shell, text.c_str(), busy);
}

/* GuiResetJobIdCB - an edit of a job title: the screen holds no stored job any more */
void GuiResetJobIdCB(Widget widget, XtPointer, XtPointer) {
    SetJobId(widget, -1);
}

/* GuiShowPluginOptionsScreen - a plug-in screen in place of the one the holder held */
void GuiShowPluginOptionsScreen(void* object, PlgScreenO** holder, Widget form, void* context) {
    if (holder == nullptr || !ObjCheckType(object, PLG_SCREEN_MAGIC))
        return;
    auto* screen = static_cast<PlgScreenO*>(object);
    /* the new reference first: the holder may hold this very screen */
    ObjIncRefCount(screen);
    PlgScreenO* old = *holder;
    *holder = nullptr;
    GuiFreeScreenDefAndWidgets(&old);
    /* shrunk, so that the form takes the new screen's size */
    if (form != nullptr)
        XtVaSetValues(form, XmNwidth, 1, XmNheight, 1, nullptr);
    *holder = screen;
    if (form != nullptr)
        GuiCreatePlgScreen(form, screen, context);
}

} // extern "C"
