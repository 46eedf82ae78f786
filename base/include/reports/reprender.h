/*
 * NAME
 *      reprender - the body renderers of the output types: plain text (0), HTML (1) and
 *      comma separated values (2)
 *
 * SYNOPSIS
 *      int32_t RepOutputPlainText(RepControlO* report, const char* path, ListO* options,
 *                                 RepProgressCallbackT progress, void* cookie);
 *      int32_t RepOutputHTMLText(...same arguments...);
 *      int32_t RepOutputCSV(...same arguments...);
 *
 * DESCRIPTION
 *      Each appends to the file at path (which already holds the report's header): the
 *      column headers its options ask for, the records through the report's format in
 *      blocks of 500, and for plain text and HTML the total and average rows when
 *      "outputtotalrecord" / "outputaveragerecord" are true. An empty report gets the
 *      option "emptyreporttext" (control escapes replaced) unless "disablerecordoutput"
 *      is true. Plain text is fixed width unless "variablewidthoutput" is true; the total
 *      and average rows are always fixed width in plain text and variable in HTML; HTML
 *      and CSV records are variable width.
 *
 *      HTML escapes value texts and header names, CSV quotes them where needed
 *      (repwrite.h); plain text writes them as they are unless the caller set escaping
 *      (plain text written into HTML). A failed column header line stops the body; a
 *      failed record, total or average part fails the call but the later parts are still
 *      written. The progress callback and cookie go to RepOutputRecords. Results: 1 or 0.
 *      Traces go under "REPOUTTX", "REPOUTHT" and "RPOUTCSV".
 */
#ifndef HV_REPORTS_REPRENDER_H
#define HV_REPORTS_REPRENDER_H

#include <stdint.h>

#include "core/list.h"
#include "reports/repcontrol.h"
#include "reports/reptables.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t RepOutputPlainText(RepControlO* report, const char* path, ListO* options,
                           RepProgressCallbackT progress, void* cookie);
int32_t RepOutputHTMLText(RepControlO* report, const char* path, ListO* options,
                          RepProgressCallbackT progress, void* cookie);
int32_t RepOutputCSV(RepControlO* report, const char* path, ListO* options, RepProgressCallbackT progress,
                     void* cookie);

#ifdef __cplusplus
}
#endif

#endif
