/*
 * NAME
 *      devmgrstats - drive statistics records: "driveperformance" and "driveevents"
 *
 * SYNOPSIS
 *      int32_t DevMgrStatsSetup(void);
 *      void    DevMgrStatsReadConfig(void);
 *      void    DevMgrStatsSetDeviceName(const char* name);
 *      int32_t DevMgrStatsMakeEvent(RepRecordO** out, int32_t event);
 *      int32_t DevMgrStatsPostEvent(RepRecordO* record);
 *      void    DevMgrSampleDrivePerformance(int32_t force);
 *      int32_t DevMgrStatsPostPerformance(int32_t time, uint64_t rate);
 *
 * DESCRIPTION
 *      Setup announces both tables to the statistics manager (parameters 500 and 50) and
 *      makes the one performance record that every sample reuses. Recording is on only
 *      when both were announced and the drive's [Statistics:RecordDrivePerformance] is
 *      true; the period is [Statistics:TransferRateSendFrequency] (60 s). The data paths
 *      start a sampling period with DevMgrStatsStartTransfer and add every block's bytes
 *      with DevMgrStatsCountBytes.
 *
 *      A sample posts bytes / (seconds x 1024) as the rate; a rate of 0 keeps the bytes
 *      for the next sample. The time is the time service's, or the local time when that
 *      fails. DevMgrStatsClock and DevMgrStatsPost are the two seams a test replaces.
 *
 *      Record fields 4 to 6 (job unique, job id, job instance) come from the device
 *      manager's job unique, empty when it is invalid.
 */
#ifndef HV_DEVICEMANAGER_DEVMGRSTATS_H
#define HV_DEVICEMANAGER_DEVMGRSTATS_H

#include <stdint.h>

#include "core/objbase.h"
#include "reports/repvalues.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    DEVMGR_EVENT_START_READ = 0,
    DEVMGR_EVENT_START_WRITE = 1,
    DEVMGR_EVENT_STOP_READ = 2,
    DEVMGR_EVENT_STOP_WRITE = 3
};

typedef struct DevMgrStatsT {
    int32_t available;         /* both tables announced */
    int32_t recordPerformance; /* the drive's setting, when available */
    int32_t frequency;         /* configured sampling period, seconds */
    int32_t getStatistics;     /* [Statistics:Device] */
    int32_t performanceId;     /* announce ids */
    int32_t eventsId;
    RepRecordO* performance; /* the reused performance record */
    ListO* eventFields;
    char deviceName[256];
    uint64_t bytes; /* since the last sample */
    int32_t lastSample;
    int32_t nextSample;
    int32_t period; /* in use */
} DevMgrStatsT;

extern DevMgrStatsT gtDevMgrStats;

/* The clock (out: seconds; 1 when it answered) and the post (as StatPostRecord). */
typedef int32_t (*DevMgrStatsClockT)(int32_t* out);
typedef int32_t (*DevMgrStatsPostT)(int32_t id, void* record, const char* table, const char* server);
extern DevMgrStatsClockT DevMgrStatsClock;
extern DevMgrStatsPostT DevMgrStatsPost;

int32_t DevMgrStatsSetup(void);
void DevMgrStatsReadConfig(void);
void DevMgrStatsSetDeviceName(const char* name);
int32_t DevMgrStatsMakeEvent(RepRecordO** out, int32_t event);
int32_t DevMgrStatsPostEvent(RepRecordO* record);
void DevMgrSampleDrivePerformance(int32_t force);
int32_t DevMgrStatsPostPerformance(int32_t time, uint64_t rate);
void DevMgrStatsStartTransfer(void);
void DevMgrStatsCountBytes(int64_t bytes);

#ifdef __cplusplus
}

/* DevMgrStatsTransferEvents - the start event of a transfer made at once and held; when the
 * transfer is over, its stop event is made and both are posted, start first. Nothing while
 * drive performance recording is off; the sampling period starts with it. */
class DevMgrStatsTransferEvents {
public:
    DevMgrStatsTransferEvents(int32_t start, int32_t stop) : stop_(stop) {
        if (!gtDevMgrStats.recordPerformance)
            return;
        DevMgrStatsMakeEvent(&start_, start);
        DevMgrStatsStartTransfer();
    }
    ~DevMgrStatsTransferEvents() {
        if (start_ == nullptr)
            return;
        RepRecordO* stopped = nullptr;
        DevMgrStatsMakeEvent(&stopped, stop_);
        DevMgrStatsPostEvent(start_);
        DevMgrStatsPostEvent(stopped);
        ObjRelease(&start_);
        ObjRelease(&stopped);
    }
    DevMgrStatsTransferEvents(const DevMgrStatsTransferEvents&) = delete;
    DevMgrStatsTransferEvents& operator=(const DevMgrStatsTransferEvents&) = delete;

private:
    RepRecordO* start_ = nullptr;
    int32_t stop_;
};
#endif

#endif
