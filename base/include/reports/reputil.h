/*
 * NAME
 *      reputil - the reports directory and paths below it, time and date values from a
 *      time, the control-character escapes of output option texts, and configuration
 *      defaults named as "file,stanza,key"
 *
 * SYNOPSIS
 *      int32_t RepGetReportsDir(char** path);
 *      int32_t RepPathBuild(char** path, const char* component, ...);   ended by a null
 *      int32_t RepTimeFromTimeT(RepTimeO* value, TimeT time);
 *      int32_t RepDateFromTimeT(RepDateO* value, TimeT time);
 *      int32_t RepReplaceControlChars(char** out, const char* text);
 *      int32_t RepExtractQuotedCfgValue(char** value, const char* specification);
 *      int32_t RepMakeNewJobRecord(JobRecordO** record, const char* machine, int32_t conditionCheck);
 *      int32_t RepComponentListFromStrings(ListO** components, ListO* names);
 *      int32_t RepStartPluginOnMachine(MsgAddressO** agent, const char* machine,
 *                                      int32_t interfaceType, void* taskData);
 *      void RepHaltAgent(MsgAddressO* agent);
 *
 * DESCRIPTION
 *      The reports directory is configure.cfg [Directories] "Reports". RepPathBuild puts
 *      the given components below it, joined by "/".
 *
 *      RepTimeFromTimeT and RepDateFromTimeT fill the body of a REP_TIME or REP_DATE
 *      (repvalues.h) from a time broken down in the process's local time zone.
 *
 *      Escapes of an option text (marker "%"):
 *          %%  %      %"  "      %'  '      %\n  a line feed
 *          %\c (c any other character)      nothing: the three characters are dropped
 *          %c  (c any other character)      "%c" unchanged
 *          %   at the end of the text       nothing
 *
 *      A default specification "file,stanza,key" is split at its first two commas; a
 *      missing file, stanza or key reads as an empty string.
 *
 *      A new report job record (flag 0) has job type 3, description kind 1007005 and one
 *      phase of kind 8; a condition-check record (flag 1) has 4, 1007006 and 9. Its one
 *      plug-in is "Reports Producer" (node type 1050000), its phase runs at once, and its
 *      REPORT_JOB_EXTENSION holds an empty component list and immediate schedule arguments
 *      stamped with the creation moment (domain time, else the local clock).
 *
 *      RepComponentListFromStrings makes one component per template name; a template that
 *      cannot be loaded leaves only the name. Names become file names below the templates
 *      directory, so a name holding "/", "\" or that is "." or ".." (or empty) fails the call.
 *
 *      Out-strings are new pool strings owned by the caller (MemFree). Every function
 *      returns 1 on success and 0 on failure, with the failure traced under "REPUTIL";
 *      none of them changes a file.
 */
#ifndef HV_REPORTS_REPUTIL_H
#define HV_REPORTS_REPUTIL_H

#include <stdint.h>

#include "core/list.h"
#include "core/timeconv.h"
#include "jobs/jobrecord.h"
#include "reports/repvalues.h"

#ifdef __cplusplus
extern "C" {
#endif

/* REPORT_JOB_EXTENSION, format "o;o;o;s;s;b;o;": the extension that makes a job a report
 * or condition-check job. */
typedef struct ReportJobExtensionO {
    void* components;    /* o: LIST of REPP_JOB_COMPONENT */
    void* optionScreens; /* o: option screens, or null */
    void* scheduleArgs;  /* o: SCHEDULE_ARGS of the job */
    char* headerName;    /* s: header name, or null */
    char* footerName;    /* s: footer name, or null */
    int32_t canned;      /* b: canned job */
    void* reserved;      /* o: null */
} ReportJobExtensionO;

/* REPP_TEMPLATE_INFO, format "s;s;s;i;o;": the template of a report-job component. */
typedef struct ReppTemplateInfoO {
    char* name;      /* s: template name */
    char* niceName;  /* s: the template's nice name, or null */
    char* className; /* s: the template's class, or null */
    int32_t unused;  /* i: 0 */
    void* reserved;  /* o: null */
} ReppTemplateInfoO;

/* REPP_JOB_COMPONENT, format "o;o;": one template of a report job. */
typedef struct ReppJobComponentO {
    ReppTemplateInfoO* info; /* o: REPP_TEMPLATE_INFO */
    void* reserved;          /* o: null */
} ReppJobComponentO;

int32_t RepGetReportsDir(char** path);
int32_t RepPathBuild(char** path, const char* component, ...) __attribute__((sentinel));
int32_t RepTimeFromTimeT(RepTimeO* value, TimeT time);
int32_t RepDateFromTimeT(RepDateO* value, TimeT time);
int32_t RepReplaceControlChars(char** out, const char* text);
int32_t RepExtractQuotedCfgValue(char** value, const char* specification);
int32_t RepMakeNewJobRecord(JobRecordO** record, const char* machine, int32_t conditionCheck);
int32_t RepComponentListFromStrings(ListO** components, ListO* names);
/* The reports plug-in started on a machine for an interface: the task's return (matched by
 * task id) and the ready message (2921, only from the process that took the task) within 30
 * seconds. 1 and a new reference to the started process's address, or 0. */
int32_t RepStartPluginOnMachine(struct MsgAddressO** agent, const char* machine, int32_t interfaceType,
                                void* taskData);
/* Tells an agent-mode reports plug-in to end (2920). */
void RepHaltAgent(struct MsgAddressO* agent);

#ifdef __cplusplus
}
#endif

#endif
