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
 *      Out-strings are new pool strings owned by the caller (MemFree). Every function
 *      returns 1 on success and 0 on failure, with the failure traced under "REPUTIL";
 *      none of them changes a file.
 */
#ifndef HV_REPORTS_REPUTIL_H
#define HV_REPORTS_REPUTIL_H

#include <stdint.h>

#include "core/timeconv.h"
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

int32_t RepGetReportsDir(char** path);
int32_t RepPathBuild(char** path, const char* component, ...) __attribute__((sentinel));
int32_t RepTimeFromTimeT(RepTimeO* value, TimeT time);
int32_t RepDateFromTimeT(RepDateO* value, TimeT time);
int32_t RepReplaceControlChars(char** out, const char* text);
int32_t RepExtractQuotedCfgValue(char** value, const char* specification);

#ifdef __cplusplus
}
#endif

#endif
