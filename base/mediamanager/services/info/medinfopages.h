/*
 * NAME
 *      medinfopages - the information pages of media, segments, backup indexes and backups,
 *      and the texts of media request kinds, request states and batch states
 *
 * SYNOPSIS
 *      int32_t     MedMethodStatusPageFrame(PlgScreenO* screen, int32_t* tabs, int32_t parent,
 *                                           const char* title, int32_t withOk);
 *      int32_t     MedMethodMediaRecordPages(MedMgrMediaO* record, PlgScreenO* screen);
 *      void        MedMethodMediaDetailsPage(PlgScreenO* screen, int32_t tabs, MedMgrMediaO* record);
 *      void        MedMethodMediaStatisticsPage(PlgScreenO* screen, int32_t tabs, MedMgrMediaO* record);
 *      void        MedMethodMediaHistoryPage(PlgScreenO* screen, int32_t tabs, MedMgrMediaO* record);
 *      void        MedMethodSegmentPage(PlgScreenO* screen, int32_t tabs, MedMgrBackupRecordO* backup,
 *                                       MedMgrSegmentInfoO* segment, int32_t number);
 *      void        MedMethodIndexPage(PlgScreenO* screen, int32_t tabs, MedMgrBackupRecordO* backup,
 *                                     MedMgrBackupIndexO* index);
 *      void        MedMethodBackupPage(PlgScreenO* screen, int32_t tabs, MedMgrBackupRecordO* backup);
 *      void        MedMethodFormatDate(char* buffer, int32_t size, int32_t time);
 *      int32_t     MedMethodRetireScan(void* context, ListNodeO* node);
 *      int32_t     MedMethodRetireEntry(void* context, ListNodeO* node);
 *      const char* MedMethodRequestKindText(int32_t kind);
 *      const char* MedMethodRequestStatusText(int32_t status);
 *      const char* MedMethodBatchStateText(int32_t state);
 *
 * DESCRIPTION
 *      Every page is a tab page of the frame's tab manager holding a row/column manager of
 *      caption and value labels in pairs; a flag that is set shows its caption beside an
 *      empty label, so the pairs stay aligned. A page whose condition is not met is left
 *      out, and a value that is missing shows "<NONE>" or "<unknown>".
 *
 *      "Space Used" is "Unknown" while SpaceUsed is -1 or the media's size is 0. The
 *      "Details" of media in use by an active backup end with "Inuse by an active backup";
 *      other media holding segments end with "Retire Media": "Never" when any of its
 *      segments is kept without end, else "Contains backups reliant on generations" when
 *      one is kept by generations, else the latest retire time still to come, else "All
 *      segments have expired". A Media record without its statistics object gets no
 *      "Statistics" page, as it gets no "History" page.
 *
 *      Dates below 1 and 2147483647 read "NEVER".
 */
#ifndef HV_MEDIAMANAGER_MEDINFOPAGES_H
#define HV_MEDIAMANAGER_MEDINFOPAGES_H

#include <stdint.h>

#include "core/list.h"
#include "devices/medmgrdatabase.h"
#include "plugin/backindxmap.h"
#include "plugin/plgscreen.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The state of one walk over a media's segments for its "Retire Media" value. */
typedef struct MedMethodRetireContext {
    const UniqueT* sessionId; /* the segment's session while its retire entries are read */
    int32_t never;            /* a segment is kept without end */
    int32_t generations;      /* a segment is kept by generations */
    int32_t latest;           /* the latest retire time met */
} MedMethodRetireContext;

int32_t MedMethodStatusPageFrame(PlgScreenO* screen, int32_t* tabs, int32_t parent, const char* title,
                                 int32_t withOk);
int32_t MedMethodMediaRecordPages(MedMgrMediaO* record, PlgScreenO* screen);
void MedMethodMediaDetailsPage(PlgScreenO* screen, int32_t tabs, MedMgrMediaO* record);
void MedMethodMediaStatisticsPage(PlgScreenO* screen, int32_t tabs, MedMgrMediaO* record);
void MedMethodMediaHistoryPage(PlgScreenO* screen, int32_t tabs, MedMgrMediaO* record);
void MedMethodSegmentPage(PlgScreenO* screen, int32_t tabs, MedMgrBackupRecordO* backup,
                          MedMgrSegmentInfoO* segment, int32_t number);
void MedMethodIndexPage(PlgScreenO* screen, int32_t tabs, MedMgrBackupRecordO* backup,
                        MedMgrBackupIndexO* index);
void MedMethodBackupPage(PlgScreenO* screen, int32_t tabs, MedMgrBackupRecordO* backup);
void MedMethodFormatDate(char* buffer, int32_t size, int32_t time);
int32_t MedMethodRetireScan(void* context, ListNodeO* node);
int32_t MedMethodRetireEntry(void* context, ListNodeO* node);
const char* MedMethodRequestKindText(int32_t kind);
const char* MedMethodRequestStatusText(int32_t status);
const char* MedMethodBatchStateText(int32_t state);

#ifdef __cplusplus
}
#endif

#endif
