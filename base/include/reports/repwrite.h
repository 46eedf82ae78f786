/*
 * NAME
 *      repwrite - the report record writer: records through a format to an open file in
 *      blocks, the text of each typed value, and the two kinds of automatic column headers
 *
 * SYNOPSIS
 *      int32_t RepOutputRecords(ListO* records, ListO* recordFields, ListO* formatFields,
 *                               const char* format, FILE* file, int32_t perWrite,
 *                               int32_t variableWidth, RepProgressCallbackT progress, void* cookie);
 *      const char* RepCopyTextToNextFieldDS(ObjDStringO* text, const char* position, ListO* formatFields);
 *      int32_t RepFieldToTextDS(ObjDStringO* text, ObjDStringO* scratch, RepFieldO* field,
 *                               RepRecordFieldO* value, int32_t variableWidth);
 *      int32_t RepTypedDataToText(const char** text, ObjDStringO* buffer, int32_t type, void* value);
 *      int32_t RepOutputColHeadersFixed(ListO* formatFields, const char* format, FILE* file,
 *                                       const char* rowPre, const char* rowPost);
 *      int32_t RepOutputColHeadersFree(ListO* formatFields, FILE* file, const char* rowPre,
 *                                      const char* rowPost, const char* fieldPre, const char* fieldPost);
 *      int32_t RepFieldListIndicesInOtherList(int32_t** indices, ListO* a, ListO* b);
 *      int32_t RepSetOutputEscaping(int32_t mode);
 *
 * DESCRIPTION
 *      A format is literal text with field references ("%NAME", optionally "::WIDTH"). In
 *      the literal text "%%" is a percent sign, "%\n" a line feed, "%\c" nothing, and "%c"
 *      the character c alone. A field that must start a line gets a line feed before it
 *      when the literal text before it does not end with one. Every record ends with a line
 *      feed (one is added to a format that lacks it).
 *
 *      Value texts by state: Normal the value's text, N/A "N/A", Unknown "Unknown", Never
 *      "Never", Unlimited "Unlimited". In a fixed-width column N/A is a run of dashes (but
 *      "N/A" for selection trees and screens), Unknown becomes "?" and Never and Unlimited
 *      dashes when wider than the column. Fixed-width texts are cut to the width in use and
 *      padded with blanks (counted in UTF-8 characters); selection trees and screens are
 *      neither cut nor padded. Data counts read 0B, 1023B, 1KB, 1.5MB, ... (tenths cut).
 *
 *      Escaping is a mode of the process (RepSetOutputEscaping returns the mode before):
 *          REP_ESCAPE_NONE  texts as they are
 *          REP_ESCAPE_HTML  & < > " ' of value texts and header names become entities
 *          REP_ESCAPE_CSV   a value text or header name holding , " CR or LF is quoted,
 *                           inner quotes doubled; header field post-texts go only between
 *                           fields, so the header has as many cells as a record
 *      It applies after cutting and padding; format literals and configured texts are
 *      written as they stand.
 *
 *      RepFieldListIndicesInOtherList gives a new pool array (MemFree) of one index per
 *      field of a. Results: 1 success, 0 failure; RepTypedDataToText gives 3 for an unknown
 *      type. Traces go under "RPTOUTPUT".
 */
#ifndef HV_REPORTS_REPWRITE_H
#define HV_REPORTS_REPWRITE_H

#include <stdint.h>
#include <stdio.h>

#include "core/dstring.h"
#include "core/list.h"
#include "reports/repfields.h"
#include "reports/reptables.h"
#include "reports/repvalues.h"

#ifdef __cplusplus
extern "C" {
#endif

/* REP_ESCAPE_CSV_IN_HTML: CSV quoting, then HTML escaping, for CSV written into an HTML page. */
enum { REP_ESCAPE_NONE = 0, REP_ESCAPE_HTML = 1, REP_ESCAPE_CSV = 2, REP_ESCAPE_CSV_IN_HTML = 3 };

/* REP_FORMAT_PORTION, format "s;i;": literal text of a format after escape processing. */
typedef struct RepFormatPortionO {
    char* text;     /* s */
    int32_t length; /* i: bytes of text */
} RepFormatPortionO;

int32_t RepOutputRecords(ListO* records, ListO* recordFields, ListO* formatFields, const char* format,
                         FILE* file, int32_t perWrite, int32_t variableWidth, RepProgressCallbackT progress,
                         void* cookie);
const char* RepCopyTextToNextFieldDS(ObjDStringO* text, const char* position, ListO* formatFields);
int32_t RepFieldToTextDS(ObjDStringO* text, ObjDStringO* scratch, RepFieldO* field, RepRecordFieldO* value,
                         int32_t variableWidth);
int32_t RepTypedDataToText(const char** text, ObjDStringO* buffer, int32_t type, void* value);
int32_t RepOutputColHeadersFixed(ListO* formatFields, const char* format, FILE* file, const char* rowPre,
                                 const char* rowPost);
int32_t RepOutputColHeadersFree(ListO* formatFields, FILE* file, const char* rowPre, const char* rowPost,
                                const char* fieldPre, const char* fieldPost);
int32_t RepFieldListIndicesInOtherList(int32_t** indices, ListO* a, ListO* b);
int32_t RepSetOutputEscaping(int32_t mode);

#ifdef __cplusplus
}
#endif

#endif
