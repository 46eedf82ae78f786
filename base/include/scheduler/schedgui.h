/*
 * NAME
 *      schedgui - the jobs and status views the administration GUI shows, kept in memory
 *      while a GUI is connected, and their maintenance as phases change
 *
 * SYNOPSIS
 *      int32_t SchedGuiInitialize(void);
 *      int32_t SchedGuiTablesCreate(void);
 *      void    SchedGuiTablesRelease(void);
 *      int32_t SchedGuiAddJob(JobRecordO* record, void* entry, const char* owner, const char* policy);
 *      int32_t SchedGuiAddScheduledJob(SchedPhaseInfoO* phase, int32_t nodeType);
 *      int32_t SchedGuiAddScheduledJobs(ListO* phases);
 *      int32_t SchedGuiAddCompletedJob(int32_t jobId, int32_t instance, int32_t phase, const char* text,
 *                                      int32_t time, void* sessionId);
 *      int32_t SchedGetJobRecordColumnInfo(char** client, char** selectionSet, char** selectionOptions,
 *                                          char** scheduleSet, char** targetSet, char** advancedOptions,
 *                                          JobRecordO* record, int32_t phase);
 *      void    SchedGuiUpdateJobNextRun(int32_t jobId, int32_t rowKind, int32_t runTime);
 *      void    SchedGuiUpdateJobsNextRun(ListO* details);
 *      void    SchedGuiMonitorObjects(int32_t level, void* counts, void* argument);
 *
 *      int32_t SchedGuiSetRowStatus(TreeNodeO* node, SchedJobInstanceO* instance, const char* text,
 *                                   int32_t rowKind);
 *      int32_t SchedGuiStatusChange(SchedJobInstanceO* instance, const char* text, int32_t rowKind);
 *      int32_t SchedGuiStatusChangeList(ListO* items);
 *      int32_t SchedGuiFailStoppedJobs(MsgMessageO* message, void* cookie);
 *      void    SchedGuiRemoveJobRows(int32_t jobId);
 *      void    SchedGuiRemoveJobRowsList(ListO* ids);
 *      void    SchedGuiRemoveHeldJob(SchedPhaseInfoO* phase);
 *      void    SchedGuiRemoveRowById(int32_t rowId);
 *      void    SchedGuiRemoveScheduledPhase(SchedJobInstanceO* instance);
 *      void    SchedGuiRemoveRows(ListO* ids);
 *      int32_t SchedPurgeStatus(int32_t days);
 *      void    SchedGuiPurgeHistory(int32_t cutOff);
 *      int32_t SchedGuiCountActiveRows(void);
 *      uint32_t SchedGuiGetRefreshCookie(void);
 *
 *      int32_t SchedGuiHandleDoAction(MsgMessageO* message, void* cookie);                1701
 *      int32_t SchedRefreshCookieCheckRequest(MsgMessageO* message, void* cookie);        1473
 *      int32_t SchedGuiGetViewColumns(ListO** columns, char** title, int32_t viewId);
 *      int32_t SchedGetFilteredClientList(ListO** out, ListO* clients, void* authorisation);
 *      int32_t SchedGuiFilterView(TreeO** out, int32_t viewId, void* allowed, MsgMessageO* message,
 *                                 int32_t method);
 *
 * DESCRIPTION
 *      Three view slots, each {tree, change counter}: status (view ids 1000006, report jobs
 *      1000054), history (1000007, 1000053) and jobs (1000008, 1000052). The history slot is
 *      never built: its tree and counter stay null. A view's tree has one root whose
 *      GUI_TREE_DATA carries the LIST of GUI_SCHED_COLUMN in its second object field; its
 *      children are the rows, each a GUI_TREE_DATA (node type, client name, "SortLevel"
 *      stanza, row kind as state) with its GUI_SCHED_ROW in the same field. The counter
 *      starts at 1 when the view is built and moves by one per change (once per batch).
 *      While no GUI is connected nothing is built or changed; row ids still count.
 *
 *      The status row of an instance is the first row whose context instance has the same
 *      job id, instance number and whole phase word. The refresh cookie is the policy
 *      change count shifted left by 16, OR the low 16 bits of the status counter; with no
 *      status view it is the policy part alone.
 *
 *      The status purge removes only completed (3) and stopped (5) rows older than the cut
 *      off; scheduled, queued, running and held rows stay however old. 1434 is served only
 *      for local processes outside a proxy.
 *
 *      A refresh (actions 1 jobs, 2 history, 3 status) answers PLUGIN_UPDATE_TREE {0, null,
 *      counter} while the view has not changed since the request's cookie, else {3, the rows
 *      the user may see, counter}: only on a channel with a logon, cut down to the clients
 *      the auditor allows unless the user has all clients or the view is a report-job view.
 *      The history view answers {0, null, null}; a cookie check for it is up to date with the
 *      policy part of the refresh cookie alone.
 *
 *      Trace tag SCHEDGUI.
 *
 *      KIND                                 FORMAT        BODY
 *      GUI_SCHED_COLUMN                     i;s;i;i;      GuiSchedColumnO
 *      GUI_SCHED_ROW                        i;i;i;o;i;o;o; GuiSchedRowO
 *      SCHED_GUI_ROW_CONTEXT                o;i;i;        SchedGuiRowContextO
 *      SCHED_GUI_STATUS_DETAILS             o;s;i;        SchedGuiStatusDetailsO
 *      SCHED_GUI_JOB_SCREEN_STATUS_DETAILS  i;i;i;        SchedGuiJobScreenStatusDetailsO
 *      SCHED_FAIL_STOPPED_JOBS              s;s;          SchedFailStoppedJobsO
 */
#ifndef HV_SCHEDULER_SCHEDGUI_H
#define HV_SCHEDULER_SCHEDGUI_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "core/objwrappers.h"
#include "core/tree.h"
#include "jobs/jobrecord.h"
#include "messages/plgaction.h"
#include "scheduler/scheddb.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    SCHED_VIEW_STATUS = 1000006,
    SCHED_VIEW_HISTORY = 1000007,
    SCHED_VIEW_JOBS = 1000008,
    SCHED_VIEW_POLICY = 1000051,
    SCHED_VIEW_REPORT_JOBS = 1000052,
    SCHED_VIEW_REPORT_HISTORY = 1000053,
    SCHED_VIEW_REPORT_STATUS = 1000054
};

/* Row kinds. */
enum {
    SCHED_ROW_JOB = 0,
    SCHED_ROW_SCHEDULED = 1,
    SCHED_ROW_ACTIVE = 2,
    SCHED_ROW_COMPLETED = 3,
    SCHED_ROW_HELD = 4,
    SCHED_ROW_STOPPED = 5
};

typedef struct GuiSchedColumnO {
    int32_t width;     /* i: percent of the list's width */
    char* heading;     /* s */
    int32_t valueType; /* i: 1 text, 2 number, 3 time */
    int32_t sortType;  /* i: 1 text, 2 number, 4 time, 8 by the row's sort value */
} GuiSchedColumnO;

typedef struct GuiSchedRowO {
    int32_t rowId;   /* i */
    int32_t jobId;   /* i */
    int32_t time;    /* i: 0 */
    void* sessionId; /* o: OBJ_UNIQUE, null for jobs rows */
    int32_t rowKind; /* i */
    ListO* columns;  /* o: OBJ_STRING or OBJ_INTEGER per column */
    void* context;   /* o: SCHED_GUI_ROW_CONTEXT of a status row */
} GuiSchedRowO;

typedef struct SchedGuiRowContextO {
    SchedJobInstanceO* instance; /* o: JOB_INSTANCE */
    int32_t runTime;             /* i */
    int32_t scheduleId;          /* i: the scheduled-phase record's Id, -1 for a completed row */
} SchedGuiRowContextO;

typedef struct SchedGuiStatusDetailsO {
    SchedJobInstanceO* instance; /* o */
    char* text;                  /* s */
    int32_t rowKind;             /* i */
} SchedGuiStatusDetailsO;

typedef struct SchedGuiJobScreenStatusDetailsO {
    int32_t jobId;   /* i */
    int32_t rowKind; /* i */
    int32_t runTime; /* i */
} SchedGuiJobScreenStatusDetailsO;

typedef struct SchedFailStoppedJobsO {
    char* plugin; /* s */
    char* client; /* s */
} SchedFailStoppedJobsO;

int32_t SchedGuiInitialize(void);
int32_t SchedGuiTablesCreate(void);
void SchedGuiTablesRelease(void);
int32_t SchedGuiAddJob(JobRecordO* record, void* entry, const char* owner, const char* policy);
int32_t SchedGuiAddScheduledJob(SchedPhaseInfoO* phase, int32_t nodeType);
/* SchedGuiAddScheduledJobs - a LIST of SCHED_PHASE_INFO; node types from the job records */
int32_t SchedGuiAddScheduledJobs(ListO* phases);
int32_t SchedGuiAddCompletedJob(int32_t jobId, int32_t instance, int32_t phase, const char* text,
                                int32_t time, void* sessionId);
int32_t SchedGetJobRecordColumnInfo(char** client, char** selectionSet, char** selectionOptions,
                                    char** scheduleSet, char** targetSet, char** advancedOptions,
                                    JobRecordO* record, int32_t phase);
void SchedGuiUpdateJobNextRun(int32_t jobId, int32_t rowKind, int32_t runTime);
void SchedGuiUpdateJobsNextRun(ListO* details);
void SchedGuiMonitorObjects(int32_t level, void* counts, void* argument);

int32_t SchedGuiSetRowStatus(TreeNodeO* node, SchedJobInstanceO* instance, const char* text, int32_t rowKind);
int32_t SchedGuiStatusChange(SchedJobInstanceO* instance, const char* text, int32_t rowKind);
int32_t SchedGuiStatusChangeList(ListO* items);
int32_t SchedGuiFailStoppedJobs(MsgMessageO* message, void* cookie);
void SchedGuiRemoveJobRows(int32_t jobId);
void SchedGuiRemoveJobRowsList(ListO* ids);
void SchedGuiRemoveHeldJob(SchedPhaseInfoO* phase);
void SchedGuiRemoveRowById(int32_t rowId);
void SchedGuiRemoveScheduledPhase(SchedJobInstanceO* instance);
void SchedGuiRemoveRows(ListO* ids);
int32_t SchedPurgeStatus(int32_t days);
void SchedGuiPurgeHistory(int32_t cutOff);
int32_t SchedGuiCountActiveRows(void);
uint32_t SchedGuiGetRefreshCookie(void);

/* ---- requests of the GUI ---- */

/* PLUGIN_DO_ACTION, the GUI's request: its method is a view id or a policy-tree method,
 * its qualifier the job filter id. */
typedef PluginDoActionO SchedDoActionO;

/* SCHED_REFRESH_COOKIE_CHECK "o;b;i;o;" */
typedef struct SchedRefreshCookieCheckO {
    ObjIntegerO* cookie; /* o */
    int32_t upToDate;    /* b */
    int32_t view;        /* i */
    void* spare;         /* o: not touched */
} SchedRefreshCookieCheckO;

int32_t SchedGuiHandleDoAction(MsgMessageO* message, void* cookie);
int32_t SchedRefreshCookieCheckRequest(MsgMessageO* message, void* cookie);
int32_t SchedGuiSendViewUpdate(MsgMessageO* message, int32_t mode, TreeO* tree, ObjIntegerO* counter);
int32_t SchedGuiGetViewColumns(ListO** columns, char** title, int32_t viewId);
int32_t SchedGetFilteredClientList(ListO** out, ListO* clients, void* authorisation);
/* SchedGuiFilterView - the tree of the view the user may see (allowed: the auditor's
 * AUD_ALLOWED_CLIENTS_RESPONSE); one reference */
int32_t SchedGuiFilterView(TreeO** out, int32_t viewId, void* allowed, MsgMessageO* message, int32_t method);

/* SchedGuiViewTree, SchedGuiViewCounter - the slot of a view id (report variants included),
 * borrowed; null for the history view, an unknown id or while no GUI is connected */
TreeO* SchedGuiViewTree(int32_t viewId);
ObjIntegerO* SchedGuiViewCounter(int32_t viewId);
/* SchedGuiViewColumnList - the column LIST of the view's root, borrowed, or null */
ListO* SchedGuiViewColumnList(int32_t viewId);
/* SchedGuiRowOf - the GUI_SCHED_ROW of a row's GUI_TREE_DATA, or null */
GuiSchedRowO* SchedGuiRowOf(void* treeData);
/* SchedGuiNextRunText - the Next Run Time text (new pool string) and sort value of a kind */
char* SchedGuiNextRunText(int32_t rowKind, int32_t runTime, int32_t* sortValue);

#ifdef __cplusplus
}
#endif

#endif
