/*
 * NAME
 *      repproduced - the store of produced reports: a report's control and records kept in
 *      two files below the reports directory, read back, decoded by name and deleted
 *
 * SYNOPSIS
 *      int32_t RepSerialiseProducedReport(char** name, const char* baseName, RepControlO* control,
 *                                         ListO* classList, int32_t conditionApplied);
 *      int32_t RepReConstructProducedReport(RepProducedReportO** report, const char* name,
 *                                           int32_t withRecords);
 *      int32_t RepReConstructProducedRecords(RepStoredRecordsO** records, const char* name);
 *      int32_t RepDecodeProducedFileName(RepProducedReportInfoO** info, const char* name,
 *                                        const char* reportsDir);
 *      int32_t RepDecodeProducedFileNameWithClassList(RepProducedReportInfoO** info,
 *                                                     const char* name, ListO* classList);
 *      int32_t RepDeleteProducedReport(const char* name);
 *
 * DESCRIPTION
 *      Layout below the reports directory:
 *
 *          produced/YYYYMMDD/control/<name>   REP_PRODUCED_REPORT {control, condition flag}
 *          produced/YYYYMMDD/records/<name>   REP_STORED_RECORDS {records, filtered-out}
 *          produced/YYYYMMDD.lck              the day directory's lock
 *
 *      A name is base%YYYYMMDDhhmmss%ttt%class: the base (no "%" or "/"), the local time
 *      of storing in fourteen digits, the output type in three digits and the class's
 *      file name (a leaf name, which may hold "%"). Every call decodes the whole name
 *      before it touches a file and refuses a name that does not decode.
 *
 *      Storing writes each file under a temporary name in its directory, flushes it and
 *      renames it into place only while the name is free; the records file is placed
 *      before the control file, so that every control file has its records. When a report
 *      of the name exists already, the next free second is taken for the stamp. Writers
 *      hold the day's lock exclusive, readers and deleters shared.
 *
 *      All return 1 for success and 0 for failure; out-arguments get new objects or pool
 *      strings. Traces go under "REPPROD".
 */
#ifndef HV_REPORTS_REPPRODUCED_H
#define HV_REPORTS_REPPRODUCED_H

#include <stdint.h>

#include "core/list.h"
#include "reports/repcontrol.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The separator of the parts of a produced report name. */
extern const char gpstrSeperator[];

/* REP_PRODUCED_REPORT, format "o;b;o;": the control file's object. */
typedef struct RepProducedReportO {
    RepControlO* control;     /* o: without records in the file, with them once read back */
    int32_t conditionApplied; /* b: produced with its condition filter applied */
    void* reserved;           /* o: null */
} RepProducedReportO;

/* REP_STORED_RECORDS, format "o;o;o;": the records file's object. */
typedef struct RepStoredRecordsO {
    ListO* records;     /* o: LIST of REP_RECORD, the class table's records */
    ListO* filteredOut; /* o: LIST of REP_RECORD, or null */
    void* reserved;     /* o: null */
} RepStoredRecordsO;

/* REP_PRODUCED_REPORT_INFO, format "s;i;i;s;s;": a decoded name. */
typedef struct RepProducedReportInfoO {
    char* baseName;     /* s */
    int32_t storedTime; /* i: seconds, from the local date and time of the name */
    int32_t outputType; /* i */
    char* className;    /* s: the class's file name */
    char* niceName;     /* s */
} RepProducedReportInfoO;

int32_t RepSerialiseProducedReport(char** name, const char* baseName, RepControlO* control, ListO* classList,
                                   int32_t conditionApplied);
int32_t RepReConstructProducedReport(RepProducedReportO** report, const char* name, int32_t withRecords);
int32_t RepReConstructProducedRecords(RepStoredRecordsO** records, const char* name);
int32_t RepDecodeProducedFileName(RepProducedReportInfoO** info, const char* name, const char* reportsDir);
int32_t RepDecodeProducedFileNameWithClassList(RepProducedReportInfoO** info, const char* name,
                                               ListO* classList);
int32_t RepDeleteProducedReport(const char* name);

#ifdef __cplusplus
}

/* RepClassNiceNames - while one lives, RepDecodeProducedFileName reads each class file once and
 * gives every later name of that class the nice name (or the failure) of that read: a listing
 * of many produced reports of few classes reads each class file once, not once a report. */
class RepClassNiceNames {
public:
    RepClassNiceNames();
    ~RepClassNiceNames();
    RepClassNiceNames(const RepClassNiceNames&) = delete;
    RepClassNiceNames& operator=(const RepClassNiceNames&) = delete;

private:
    RepClassNiceNames* outer_;
};
#endif

#endif
