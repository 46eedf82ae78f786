/*
 * NAME
 *      repformat - report formats: the next field marker, the single-line test, the byte
 *      count of one output record and generated formats
 *
 * SYNOPSIS
 *      const char* RepGetNextFormatField(const char* position);
 *      int32_t     RepFormatIsSingleLine(const char* format, ListO* fields);
 *      int32_t     RepCountOutputRecordBytes(const char* format, ListO* fields);
 *      int32_t     RepGenFormatString(char** format, const char* start, const char* end,
 *                                     const char* before, const char* after, ListO* fields);
 *
 * DESCRIPTION
 *      A format is a text with field references (repfields.h). A line break in a format is
 *      a CR or LF, with a second CR or LF directly behind it counting as the same break, or
 *      the sequence %\n. A format is single-line when it has no line break, or only one at
 *      its very end, and no field of the given list must start a line.
 *
 *      The byte count of one output record is the format's length, less the name and "%"
 *      of each referred field, plus its width in use and one byte for each field that must
 *      start a line; width suffixes stay counted, so the figure serves as a buffer size.
 *      The fields are those RepFieldsInString gives for the format, repeats included. A
 *      count that does not fit 32 bits (or falls below 0) is given as 0: no buffer size.
 *
 *      Traces go under "RPTFORMAT".
 */
#ifndef HV_REPORTS_REPFORMAT_H
#define HV_REPORTS_REPFORMAT_H

#include <stdint.h>

#include "core/list.h"

#ifdef __cplusplus
extern "C" {
#endif

const char* RepGetNextFormatField(const char* position);
int32_t RepFormatIsSingleLine(const char* format, ListO* fields);
int32_t RepCountOutputRecordBytes(const char* format, ListO* fields);
int32_t RepGenFormatString(char** format, const char* start, const char* end, const char* before,
                           const char* after, ListO* fields);

#ifdef __cplusplus
}
#endif

#endif
