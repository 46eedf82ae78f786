/*
 * NAME
 *      schedguimulti - the GUI's actions on several job rows, with progress at most once a
 *      second and one final report of what was left undone
 *
 * SYNOPSIS
 *      int32_t SchedGuiHandleDoMultipleAction(MsgMessageO* message, void* cookie);          1728
 *      int32_t SchedGuiAbortJobs(char** text, SchedProgressContextO* progress, MsgAddressO* channel,
 *                                MsgMessageO* message);
 *      int32_t SchedGuiRunJobsNow(char** report, SchedProgressContextO* progress, MsgAddressO* channel,
 *                                 MsgMessageO* message, void* authorisation, void* origin);
 *      int32_t SchedProgressCreate(SchedProgressContextO** context);
 *      void    SchedProgressSetStatus(SchedProgressContextO* context, const char* text);
 *      void    SchedProgressAddError(SchedProgressContextO* context, const char* text, int32_t header);
 *      void    SchedProgressFlush(SchedProgressContextO* context);
 *      void    SchedProgressSend(MsgAddressO* address, SchedProgressContextO* context);
 *
 * DESCRIPTION
 *      The request is a PLUGIN_DO_ACTION_EXT whose sixth field lists the selected items, the
 *      second field of each holding the row's GUI_TREE_DATA. Actions as for one row (4 to
 *      10), with the same channel, logon and privilege checks (hold and release need
 *      DELETE_SCHEDULED_PHASE, resume RUN_JOB_NOW). Rows without a phase instance (jobs
 *      rows) are skipped by abort, hold, release and resume. Progress (PLUGIN_PROGRESS_MSG,
 *      a PLG_MULTI_ITEM_PROGRESS) goes to the channel at most once a second and never in
 *      the request's first second. What succeeded stands; the final reply lists the rest.
 *
 *      KIND                     FORMAT        BODY
 *      PLG_PROGRESS_CONTEXT     o;i;s;b;b;    SchedProgressContextO
 *      PLG_MULTI_ITEM_PROGRESS  s;s;o;        SchedMultiItemTextO (status, item text)
 *      PLG_MULTI_ITEM_ERROR     s;s;o;        SchedMultiItemTextO (summary, report)
 */
#ifndef HV_SCHEDULER_SCHEDGUIMULTI_H
#define HV_SCHEDULER_SCHEDGUIMULTI_H

#include <stdint.h>

#include "core/msgbase.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SchedMultiItemTextO {
    char* first;  /* s: status text, or summary */
    char* second; /* s: item text, or report */
    void* spare;  /* o */
} SchedMultiItemTextO;

typedef struct SchedProgressContextO {
    SchedMultiItemTextO* progress; /* o: PLG_MULTI_ITEM_PROGRESS */
    int32_t count;                 /* i: items added */
    char* pending;                 /* s: items not yet moved into the error text */
    int32_t initialised;           /* b */
    int32_t suppressed;            /* b: after the 100th item */
} SchedProgressContextO;

int32_t SchedGuiHandleDoMultipleAction(MsgMessageO* message, void* cookie);
int32_t SchedGuiAbortJobs(char** text, SchedProgressContextO* progress, MsgAddressO* channel,
                          MsgMessageO* message);
int32_t SchedGuiRunJobsNow(char** report, SchedProgressContextO* progress, MsgAddressO* channel,
                           MsgMessageO* message, void* authorisation, void* origin);
int32_t SchedProgressCreate(SchedProgressContextO** context);
void SchedProgressSetStatus(SchedProgressContextO* context, const char* text);
void SchedProgressAddError(SchedProgressContextO* context, const char* text, int32_t header);
void SchedProgressFlush(SchedProgressContextO* context);
void SchedProgressSend(MsgAddressO* address, SchedProgressContextO* context);

#ifdef __cplusplus
}
#endif

#endif
