/*
 * rotation - the retirement check of the main loop: runs the date pass when the next retire
 * time has come (or when forced) and arms one timeout, "Check Rotation", for the next one.
 * The next retire time is server time; the timeout runs on the local clock, so the wait is
 * the difference between the two added to local now.
 */
#include "rotation.h"

#include "core/objwrappers.h"
#include "core/timeconv.h"
#include "database.h"
#include "hv/tracemodule.h"
#include "medmgr.h"
#include "medutil.h"
#include "retire.h"

HV_TRACE_MODULE("MEDMGR")

namespace {
TimeTimeoutO* gRotation = nullptr;
}

extern "C" {

void MediaMgrCheckRotation(int32_t force) {
    int32_t next = MedDbGetNextRetireTime();
    if (next == -1 && !force)
        return;
    int32_t now = MedUtilTimeNow();
    if (next <= now || force) {
        ModuleTrace(20, 0, TRACE_LIBNORMAL, "Checking for backups to retire");
        MediaMgrRetireOldBackups(&next);
        MedDbSetNextRetireTime(next);
    }
    if (next == -1) {
        ModuleTrace(21, 0, TRACE_LIBVERBOSE, "%ld == %ld", long(next), long(-1));
        return;
    }
    int64_t local = int64_t(next) - now + int64_t(TimeNow());
    char text[64] = "";
    TimeToNiceDateString(text, int32_t(sizeof text), TimeT(local));
    ModuleTrace(22, 0, TRACE_LIBNORMAL, "Check rotation next at %s", text);
    if (gRotation == nullptr && !TimeCreateTimeout(&gRotation))
        return;
    TimeSetTimeout(gRotation, int32_t(local < 0 ? 0 : (local > INT32_MAX ? INT32_MAX : local)));
    MedMgrSetNextEvent(gRotation, "Check Rotation");
}

TimeTimeoutO* MediaMgrRotationTimeout(void) {
    return gRotation;
}

void MediaMgrRotationRelease(void) {
    if (gRotation != nullptr)
        ObjRelease(&gRotation);
}

} // extern "C"
