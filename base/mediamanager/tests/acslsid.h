/*
 * acslsid - the library's id of an ACSLS drive as a configured bay carries it (LSM, panel 1,
 * drive n), for the tests of the ACSLS library in-process and through the silo peer.
 */
#ifndef HV_MEDMGR_TESTS_ACSLSID_H
#define HV_MEDMGR_TESTS_ACSLSID_H

#include <stdint.h>

#include "core/memory.h"
#include "core/objbase.h"
#include "mediamanager/mediamgr.h"

namespace acslstest {

/* driveId - the id of drive n on panel 1; the caller owns the object */
inline AcslsDriveIdO* driveId(int32_t n) {
    AcslsLsmIdO* lsm = nullptr;
    ObjCreate(&lsm, AcslsLsmIdO, ACSLS_LSM_ID_MAGIC, ACSLS_LSM_ID_FORMAT, MemGetDefaultPoolId());
    AcslsPanelIdO* panel = nullptr;
    ObjCreate(&panel, AcslsPanelIdO, ACSLS_PANEL_ID_MAGIC, ACSLS_PANEL_ID_FORMAT, MemGetDefaultPoolId());
    panel->lsm = lsm;
    panel->panel = 1;
    AcslsDriveIdO* id = nullptr;
    ObjCreate(&id, AcslsDriveIdO, ACSLS_DRIVE_ID_MAGIC, ACSLS_DRIVE_ID_FORMAT, MemGetDefaultPoolId());
    id->location = panel;
    id->drive = n;
    return id;
}

} // namespace acslstest

#endif
