/*
 * devmgrstats - the drive's statistics records (see devmgrstats.h).
 *
 * "driveperformance": 1 time, 2 device name, 3 rate (KB/s, 64-bit), 4 job unique, 5 job id,
 * 6 job instance. "driveevents": 1 time, 2 event text, 3 device name, 4 to 6 as above.
 * The field lists are the reports library's definitions of the same table names.
 */
#include <stdio.h>
#include <string.h>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/stnzoption.h"
#include "core/task.h"
#include "core/timeconv.h"
#include "core/timeout.h"
#include "devmgr.h"
#include "devmgrstats.h"
#include "hv/bytes.h"
#include "hv/tracemodule.h"
#include "reports/repfields.h"
#include "stats/statrecords.h"

// Announces the two drive statistics tables, keeps one reusable performance record and builds a
// new record for an event, all around the global gtDevMgrStats. Setup has to succeed before the
// configuration is read, because recording is switched on only while the tables are available. A
// transfer then starts a period, byte counts are added to it, and the sampler turns them into a
// rate and posts it. The clock and the post are called through function pointers, and setValue
// puts the values into the records and takes them over.
HV_TRACE_MODULE("DEVMGR")

DevMgrStatsT gtDevMgrStats = {};

namespace {

int32_t serviceClock(int32_t* out) {
    if (TarnTime(out) == 1)
        return 1;
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "No TarnTime - fall back to time now");
    *out = int32_t(TimeNow());
    // Local time counts as an answer too, so this clock has no failure result.
    return 1;
}

// Goes through the replaceable clock and ignores its result; a clock that leaves its argument
// alone yields 0.
int32_t currentTime() {
    int32_t t = 0;
    DevMgrStatsClock(&t);
    return t;
}

const char* serverName() {
    const char* name = TaskGetServerName();
    return name != nullptr ? name : "";
}

/* setValue - field n (from 1) of the record takes the new value object */
void setValue(RepRecordO* record, int32_t n, void* value) {
    // Field 3 is the first node plus two steps. A missing record or a list shorter than n ends
    // with a null node.
    ListNodeO* node = record != nullptr && record->values != nullptr ? record->values->first : nullptr;
    for (int32_t i = 1; node != nullptr && i < n; ++i)
        node = node->next;
    if (node == nullptr || node->item == nullptr) {
        // The value belongs to this function on both paths: callers pass new objects inline and
        // keep no pointer, so one that finds no field must be released here.
        ObjRelease(&value);
        return;
    }
    auto* field = static_cast<RepRecordFieldO*>(node->item);
    ObjRelease(&field->value);
    field->value = value;
    field->state = 0;
}

/* setJob - fields 4 to 6 from the job unique; an invalid one leaves them empty */
void setJob(RepRecordO* record) {
    // Works on a copy, so the invalidation below leaves the device manager's own unique alone.
    UniqueT job = gtDevMgr.jobUnique;
    int32_t id = 0, instance = 0;
    if (UniqueIsInvalid(&job))
        UniqueInvalidate(&job);
    else {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&job);
        // Id and instance are little-endian 32-bit numbers at bytes 20 and 24 of the unique; for
        // an invalid unique both are sent as 0.
        id = int32_t(hv::GetLe32(bytes + 20));
        instance = int32_t(hv::GetLe32(bytes + 24));
    }
    setValue(record, 4, ObjUniqueNewInternal(&job));
    setValue(record, 5, ObjIntegerNew(id));
    setValue(record, 6, ObjIntegerNew(instance));
}

bool announce(int32_t* id, ListO* fields, const char* table, int32_t parameter) {
    return StatAnnounceRecords(id, fields, table, serverName(), parameter) == 1;
}

// Indexed by the DEVMGR_EVENT_ values, so the order must match that enum: DEVMGR_EVENT_STOP_READ
// is 2 and gives "Stop read".
const char* const kEventTexts[] = {"Start read", "Start write", "Stop read", "Stop write"};

} // namespace

DevMgrStatsClockT DevMgrStatsClock = serviceClock;
DevMgrStatsPostT DevMgrStatsPost = StatPostRecord;

int32_t DevMgrStatsSetup(void) {
    ListO* performance = ListNewFromPool(0, MemGetDefaultPoolId());
    ListO* events = ListNewFromPool(0, MemGetDefaultPoolId());
    bool ok = false;
    if (RepLoadTableFields("driveperformance", performance, 0) != 1)
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Cannot load drive performance fields.");
    else if (!announce(&gtDevMgrStats.performanceId, performance, "driveperformance", 500))
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Error setting up drive perf stats. ");
    else if (RepLoadTableFields("driveevents", events, 0) != 1)
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Cannot load drive events fields");
    else if (!announce(&gtDevMgrStats.eventsId, events, "driveevents", 50))
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Error setting up drive events stats. ");
    else
        ok = true;
    // The old record and field list are replaced only after both announcements worked. A failed
    // repeat leaves them in place but clears available below.
    if (ok) {
        ObjRelease(&gtDevMgrStats.performance);
        gtDevMgrStats.performance = RepMakeBlankRecord(performance, 0);
        ObjRelease(&gtDevMgrStats.eventFields);
        gtDevMgrStats.eventFields = events;
        // The global owns the list from here on; without this the release at the end would drop
        // it.
        events = nullptr;
        // Must follow the making of the performance record, since the name is also written into
        // its field 2.
        DevMgrStatsSetDeviceName("Unknown Device");
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Stats setup OK. Stats collector will accept our records");
    }
    ObjRelease(&performance);
    ObjRelease(&events);
    gtDevMgrStats.available = ok && gtDevMgrStats.performance != nullptr;
    return gtDevMgrStats.available;
}

void DevMgrStatsReadConfig(void) {
    ListO* options = gtDevMgr.device != nullptr ? gtDevMgr.device->oOptions : nullptr;
    int32_t device = 0;
    StnzOptionGetBoolean(&device, options, "Statistics", "Device", 0);
    gtDevMgrStats.getStatistics = device != 0;
    // Cleared first, so each early return below leaves recording off.
    gtDevMgrStats.recordPerformance = 0;
    if (!gtDevMgrStats.available)
        return;
    if (gtDevMgr.device != nullptr && gtDevMgr.device->pszName != nullptr)
        DevMgrStatsSetDeviceName(gtDevMgr.device->pszName);
    int32_t record = 0;
    StnzOptionGetBoolean(&record, options, "Statistics", "RecordDrivePerformance", 0);
    if (!record)
        return;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "DO record performance for drive.");
    gtDevMgrStats.recordPerformance = 1;
    int32_t frequency = 60;
    StnzOptionGetInteger(&frequency, options, "Statistics", "TransferRateSendFrequency", 60);
    // Zero or a negative setting falls back to 60, which keeps the next sample later than the last
    // one.
    gtDevMgrStats.frequency = frequency > 0 ? frequency : 60;
}

void DevMgrStatsSetDeviceName(const char* name) {
    // Names longer than 255 characters are cut to fit the array with its terminator.
    snprintf(gtDevMgrStats.deviceName, sizeof gtDevMgrStats.deviceName, "%s", name != nullptr ? name : "");
    if (gtDevMgrStats.performance != nullptr)
        setValue(gtDevMgrStats.performance, 2, ObjStringNew(gtDevMgrStats.deviceName));
}

int32_t DevMgrStatsMakeEvent(RepRecordO** out, int32_t event) {
    // On failure *out is not written, so callers start with a null pointer. The range test also
    // guards the index into kEventTexts.
    if (out == nullptr || event < 0 || event > 3 || gtDevMgrStats.eventFields == nullptr)
        return 0;
    RepRecordO* record = RepMakeBlankRecord(gtDevMgrStats.eventFields, 0);
    if (record == nullptr)
        return 0;
    // The time is that of making the record, not of posting it; a start event held until the end
    // of a transfer keeps its start time.
    setValue(record, 1, ObjIntegerNew(currentTime()));
    setValue(record, 2, ObjStringNew(kEventTexts[event]));
    setValue(record, 3, ObjStringNew(gtDevMgrStats.deviceName));
    setJob(record);
    *out = record;
    return 1;
}

int32_t DevMgrStatsPostEvent(RepRecordO* record) {
    if (!gtDevMgrStats.available || record == nullptr)
        return 0;
    return DevMgrStatsPost(gtDevMgrStats.eventsId, record, "driveevents", serverName()) == 1;
}

int32_t DevMgrStatsPostPerformance(int32_t time, uint64_t rate) {
    if (gtDevMgrStats.performance == nullptr)
        return 0;
    // Fields 1, 3 and 4 to 6 are refreshed for each post; field 2 keeps the device name set
    // earlier.
    setValue(gtDevMgrStats.performance, 1, ObjIntegerNew(time));
    setValue(gtDevMgrStats.performance, 3, ObjInt64New(int64_t(rate)));
    setJob(gtDevMgrStats.performance);
    return DevMgrStatsPost(gtDevMgrStats.performanceId, gtDevMgrStats.performance, "driveperformance",
                           serverName()) == 1;
}

void DevMgrStatsStartTransfer(void) {
    if (!gtDevMgrStats.recordPerformance)
        return;
    // The period is copied, so a frequency read from the configuration during a transfer takes
    // effect with the next one.
    gtDevMgrStats.period = gtDevMgrStats.frequency;
    gtDevMgrStats.bytes = 0;
    gtDevMgrStats.lastSample = currentTime();
    gtDevMgrStats.nextSample = gtDevMgrStats.lastSample + gtDevMgrStats.period;
}

void DevMgrStatsCountBytes(int64_t bytes) {
    if (gtDevMgrStats.recordPerformance && bytes > 0)
        gtDevMgrStats.bytes += uint64_t(bytes);
}

void DevMgrSampleDrivePerformance(int32_t force) {
    if (!gtDevMgrStats.recordPerformance)
        return;
    int32_t t = currentTime();
    // A forced sample still needs a clock that has moved on by at least one second; otherwise the
    // sample waits until nextSample.
    if (!((force && t > gtDevMgrStats.lastSample) || t >= gtDevMgrStats.nextSample))
        return;
    uint64_t rate = 0;
    // Whole division: 10485760 bytes in 60 s give 10485760 / 61440 = 170. With 40000 bytes the
    // result is 0 and the count is carried into the next sample.
    if (t > gtDevMgrStats.lastSample)
        rate = gtDevMgrStats.bytes / (uint64_t(t - gtDevMgrStats.lastSample) * 1024u);
    if (rate > 0)
        gtDevMgrStats.bytes = 0;
    DevMgrStatsPostPerformance(t, rate);
    gtDevMgrStats.lastSample = t;
    gtDevMgrStats.nextSample = t + gtDevMgrStats.period;
}
