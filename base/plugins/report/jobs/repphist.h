/*
 * NAME
 *      repphist - the job history of the reports plug-in and its purge
 *
 * SYNOPSIS
 *      void    RepPAddJobHistoryEntry(const char* title, ListO* components, const char* header,
 *                                     const char* footer, int32_t jobId, int32_t instance,
 *                                     int32_t phase, int32_t conditionCheck);
 *      int32_t RepPScanJobHistory(const char* title, int32_t start, int32_t end,
 *                                 RepPHistoryCallbackT callback, void* context);
 *      int32_t RepPProcessJobHistoryBuffer(int32_t* processed, const char* buffer, int32_t count,
 *                                          const char* title, int32_t start, int32_t end,
 *                                          RepPHistoryCallbackT callback, void* context);
 *      int32_t PurgeOldProdJobs(void);
 *
 * DESCRIPTION
 *      jobhistory.bin, in the reports directory, is a plain sequence of records appended as
 *      report and condition-check jobs finish:
 *
 *      OFFSET  SIZE   DESCRIPTION
 *      0       4      record length L, little-endian, counting these four bytes
 *      4       4      time of the record, little-endian signed seconds (field 3 below)
 *      8       L - 8  one serialised REPP_HISTORIC_REPORT_JOB_INFO
 *
 *      RepPAddJobHistoryEntry appends one record in one write; a failure only loses the
 *      entry. RepPScanJobHistory reads the size the file had when it was opened, in refills
 *      of one 1,000,000-byte buffer, and hands each record that passes the filters to the
 *      callback (1 goes on; anything else stops the scan, which then gives 0). A start time
 *      of 0 switches the time filter off; records outside it are skipped undecoded.
 *
 *      PurgeOldProdJobs removes the records older than reports.cfg [Reports]
 *      ReportsKeepDuration days (999 by default) together with their produced reports. It
 *      holds the exclusive lock of jobhistory.bin.lck from its scan to the rename of
 *      jobhistory.tmp over jobhistory.bin, so an append made meanwhile waits and lands in the
 *      new file; every purge starts from an empty jobhistory.tmp, and every record not older
 *      than the cut-off is kept wherever it stands in the file.
 *
 * DIAGNOSTICS
 *      A record whose length word is below its 8 header bytes, a file that ends inside a
 *      record and a record longer than the buffer fail the scan. A failed purge leaves
 *      jobhistory.bin as it was and logs 100425 when the file exists.
 */
#ifndef HV_PLUGINS_REPORT_REPPHIST_H
#define HV_PLUGINS_REPORT_REPPHIST_H

#include <stdint.h>

#include "core/list.h"

#ifdef __cplusplus
extern "C" {
#endif

/* REPP_HISTORIC_REPORT_JOB_INFO, format "s;s;s;i;i;i;i;o;b;o;": one job history record. */
typedef struct ReppHistoricReportJobInfoO {
    char* title;            /* s: job title */
    char* header;           /* s: job header name, or null */
    char* footer;           /* s: job footer name, or null */
    int32_t time;           /* i: server time the record was written, seconds */
    int32_t jobId;          /* i */
    int32_t instance;       /* i */
    int32_t phase;          /* i: low 24 bits of the job instance's phase */
    ListO* components;      /* o: LIST of REPP_HISTORIC_COMPONENT_INFO */
    int32_t conditionCheck; /* b: a condition-check job */
    void* reserved;         /* o: null */
} ReppHistoricReportJobInfoO;

/* REPP_HISTORIC_COMPONENT_INFO, format "s;o;": one stored produced report of a job. */
typedef struct ReppHistoricComponentInfoO {
    char* name;     /* s: base%YYYYMMDDhhmmss%ttt%class */
    void* reserved; /* o: null */
} ReppHistoricComponentInfoO;

typedef int32_t (*RepPHistoryCallbackT)(ReppHistoricReportJobInfoO* record, void* context);

/* The size of the scan's one buffer. */
#define REPP_HISTORY_BUFFER_SIZE 1000000

void RepPAddJobHistoryEntry(const char* title, ListO* components, const char* header, const char* footer,
                            int32_t jobId, int32_t instance, int32_t phase, int32_t conditionCheck);
int32_t RepPScanJobHistory(const char* title, int32_t start, int32_t end, RepPHistoryCallbackT callback,
                           void* context);
int32_t RepPProcessJobHistoryBuffer(int32_t* processed, const char* buffer, int32_t count, const char* title,
                                    int32_t start, int32_t end, RepPHistoryCallbackT callback, void* context);
int32_t PurgeOldProdJobs(void);

/* A new REPP_HISTORIC_COMPONENT_INFO naming a produced report, or null. */
ReppHistoricComponentInfoO* RepPNewHistoricComponent(const char* name);

#ifdef __cplusplus
}
#endif

#endif
