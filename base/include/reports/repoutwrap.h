/*
 * NAME
 *      repoutwrap - several stored reports written as one output, with an overall header
 *      and footer, and delivered to a machine
 *
 * SYNOPSIS
 *      int32_t RepReportsToOutputNeedHTML(ListO* reports);
 *      int32_t RepOutputReportsToMachine(char** outputName, ListO* reports, const char* machine,
 *                                        const char* headerDir, const char* footerDir,
 *                                        int32_t applyCondition, RepTextReplaceCallbackT callback,
 *                                        ListO* extraFields, void* cookie,
 *                                        RepTextReplaceCallbackT reportCallback,
 *                                        ListO* reportExtraFields, ListO* reportCookies);
 *
 * DESCRIPTION
 *      reports is a LIST of REP_REPORT_TO_OUTPUT: a stored report's control, read back with
 *      its parameter set (the parameters it is to be output with), and the report's stored
 *      name. RepReportsToOutputNeedHTML is 1 when one of them has an HTML output type.
 *
 *      RepOutputReportsToMachine makes one new output directory "multireports<hex time>"
 *      below the reports directory's "output", HTML throughout when any report is HTML. It
 *      holds the header directory's "content" text and images, then each report in turn,
 *      its records read back from the store and filtered and sorted again for its control's
 *      parameters, then the footer directory's text and images. Header and footer texts
 *      are written with callback, extraFields and cookie; each report with reportCallback,
 *      reportExtraFields and its own entry of reportCookies, which must then hold exactly one
 *      entry per report. A null or empty header or footer directory gives no header or
 *      footer. The reports' controls receive their stored records.
 *
 *      For the local machine (by name, without regard to case) the directory stays; for
 *      any other machine it is copied to that machine's reports plug-in and the local copy
 *      is removed whether the copy succeeded or not. On success *outputName is a new pool
 *      string, the directory's last component. A failure while the directory is written
 *      leaves it in place for inspection.
 *
 *      Results: 1 success, 0 failure. Traces go under "REPOUTWRAP".
 */
#ifndef HV_REPORTS_REPOUTWRAP_H
#define HV_REPORTS_REPOUTWRAP_H

#include <stdint.h>

#include "core/list.h"
#include "reports/repcontrol.h"
#include "reports/repoutput.h"

#ifdef __cplusplus
extern "C" {
#endif

/* REP_REPORT_TO_OUTPUT, format "o;s;o;": one stored report to output. */
typedef struct RepReportToOutputO {
    RepControlO* control; /* o: REP_CONTROL, with the parameter set to output with */
    char* name;           /* s: the stored report's name */
    void* reserved;       /* o: null */
} RepReportToOutputO;

int32_t RepReportsToOutputNeedHTML(ListO* reports);
int32_t RepOutputReportsToMachine(char** outputName, ListO* reports, const char* machine,
                                  const char* headerDir, const char* footerDir, int32_t applyCondition,
                                  RepTextReplaceCallbackT callback, ListO* extraFields, void* cookie,
                                  RepTextReplaceCallbackT reportCallback, ListO* reportExtraFields,
                                  ListO* reportCookies);

#ifdef __cplusplus
}
#endif

#endif
