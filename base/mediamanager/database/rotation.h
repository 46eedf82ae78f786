/*
 * NAME
 *      rotation - the "Check Rotation" timer that starts the retirement of old backups
 *
 * SYNOPSIS
 *      void MediaMgrCheckRotation(int32_t force);
 *
 * DESCRIPTION
 *      The next retire time (server time, -1 for none) starts at 0 when the database opens,
 *      so the first check runs the date pass, which sets it. An unforced check runs the
 *      pass once that time is reached and does nothing while it is -1; a forced one always
 *      runs it. Afterwards the timer is armed for the next retire time on the local clock
 *      and the main loop is woken then with the reason "Check Rotation".
 */
#ifndef HV_MEDIAMANAGER_ROTATION_H
#define HV_MEDIAMANAGER_ROTATION_H

#include <stdint.h>

#include "core/timeout.h"

#ifdef __cplusplus
extern "C" {
#endif

void MediaMgrCheckRotation(int32_t force);
TimeTimeoutO* MediaMgrRotationTimeout(void); /* borrowed; null before the first check */
void MediaMgrRotationRelease(void);          /* the timer goes (the end of the process, a test) */

#ifdef __cplusplus
}
#endif

#endif
