/*
 * NAME
 *      reppmake - the report job
 *
 * SYNOPSIS
 *      void    RepPMakeReportJob(MsgAddressO* jobManager, JobInstanceO* task, int32_t* status,
 *                                ReppMakeReportArgsO* instructions, int32_t runAsCondition);
 *      int32_t RepPProduceJobReports(int32_t* html, ReppMakeReportContextT* context);
 *      int32_t RepPPreComponentLoopOutput(char** directory, char** name, int32_t html,
 *                                         const char* title, const char* header, const char* reportsDir,
 *                                         ListO* fields, void* headFoot, int32_t* status,
 *                                         const UniqueT* session);
 *      int32_t RepPRunComponents(ListO** produced, int32_t* status, ListO* components,
 *                                const char* directory, const UniqueT* session, int32_t html,
 *                                ReppMakeReportArgsO* instructions, ListO* fields,
 *                                int32_t runAsCondition, int32_t outputNeeded);
 *      int32_t RepPRaiseCompletionEvent(int32_t* status, ReppMakeReportArgsO* instructions,
 *                                       const UniqueT* session, const char* directory, int32_t html,
 *                                       const char* name, const char* eventClass);
 *      int32_t RepPMakeReportAbortHandler(MsgMessageO* message, void* context);
 *      void    RepPPoll(void* cookie, int32_t value);
 *
 * DESCRIPTION
 *      A report job produces every component's report through the reports library and
 *      stores it as a produced report. With a completion event (option tag 36, or the
 *      run-now arguments) it also writes one output directory (job header, each report, job
 *      footer), raises the event with the output file attached and waits until the auditor
 *      has processed it (4067); the directory goes afterwards unless a successful run-now
 *      job asked to keep it. A failed component deletes the reports made so far. A failed
 *      job raises its failure event (tag 37) unless the run-now arguments suppress it.
 *      Jobs that complete their components leave a record in the job history.
 *
 *      JMGR_ABORT_JOB_MSG (status 3) and PMGR_KILL_YOURSELF_MSG (status 2) end the process
 *      from any wait or from the library's poll: the output directory goes, the status is
 *      reported and no history is written.
 */
#ifndef HV_PLUGINS_REPORT_REPPMAKE_H
#define HV_PLUGINS_REPORT_REPPMAKE_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "core/unique.h"
#include "messages/msgjobmgr.h"
#include "plugin/plgjobmgr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* REPP_RUN_JOB_ARGS, format "s;s;b;b;b;o;o;": the extra instructions of a run-now request. */
typedef struct ReppRunJobArgsO {
    char* eventName;              /* s: completion event to raise instead of the job's own */
    char* eventClass;             /* s: its class */
    int32_t keepOutput;           /* b: keep the output directory after success */
    int32_t runConditionAsReport; /* b: run a condition-check job as a report job */
    int32_t noFailureEvent;       /* b: raise no failure event */
    ListO* filters;               /* o: LIST of REPP_ALTERNATIVE_FILTERS, one per component, or null */
    void* reserved;               /* o */
} ReppRunJobArgsO;

/* REPP_ALTERNATIVE_FILTERS, format "s;s;s;s;": filter texts replacing a template's. */
typedef struct ReppAlternativeFiltersO {
    char* name;      /* s */
    char* include;   /* s */
    char* exclude;   /* s */
    char* condition; /* s */
} ReppAlternativeFiltersO;

/* REP_PRODUCED_REPORT_EVENT, format "s;b;o;": attached to a completion event. */
typedef struct RepProducedReportEventO {
    char* leaf;     /* s: the output directory's leaf name */
    int32_t html;   /* b */
    void* reserved; /* o: null */
} RepProducedReportEventO;

/* REPP_MAKE_REPORT_CONTEXT: one per job, the cookie of its abort handlers; private. */
typedef struct ReppMakeReportContextT {
    MsgAddressO* jobManager;
    JobInstanceO* task;
    int32_t* status;
    ReppMakeReportArgsO* instructions;
    int32_t runAsCondition;
    int32_t outputNeeded;
    int32_t noFailureEvents;
    char* outputDir; /* pool string, null until the output directory exists */
    const UniqueT* session;
} ReppMakeReportContextT;

void RepPMakeReportJob(MsgAddressO* jobManager, JobInstanceO* task, int32_t* status,
                       ReppMakeReportArgsO* instructions, int32_t runAsCondition);
int32_t RepPProduceJobReports(int32_t* html, ReppMakeReportContextT* context);
int32_t RepPPreComponentLoopOutput(char** directory, char** name, int32_t html, const char* title,
                                   const char* header, const char* reportsDir, ListO* fields, void* headFoot,
                                   int32_t* status, const UniqueT* session);
int32_t RepPRunComponents(ListO** produced, int32_t* status, ListO* components, const char* directory,
                          const UniqueT* session, int32_t html, ReppMakeReportArgsO* instructions,
                          ListO* fields, int32_t runAsCondition, int32_t outputNeeded);
int32_t RepPRaiseCompletionEvent(int32_t* status, ReppMakeReportArgsO* instructions, const UniqueT* session,
                                 const char* directory, int32_t html, const char* name,
                                 const char* eventClass);
int32_t RepPMakeReportAbortHandler(MsgMessageO* message, void* context);
void RepPPoll(void* cookie, int32_t value);

/* Shared with the condition check. */
const UniqueT* RepPJobSession(JobInstanceO* task);
/* The string value of an option screen tag, or null (new; MemFree). */
char* RepPOptionString(ReppMakeReportArgsO* instructions, int32_t tag, int32_t* found);
/* Tag 39 (keep filtered-out records) set on the parameters, as a report job reads it. */
void RepPApplyComponentOptions(void* params, int32_t* status, ReppMakeReportArgsO* instructions,
                               void* alternative, const UniqueT* session);
/* The failure event of a job that did not succeed (tag 37). */
void RepPRaiseFailureEvent(ReppMakeReportContextT* context);
/* The session of log messages that the job's handlers and helpers write. */
void RepPSetJobSession(const UniqueT* session);

#ifdef __cplusplus
}
#endif

#endif
