/*
 * NAME
 *      meddevmap - the operator tells which drive of a library server sits in a bay (map)
 *      or takes that back (unmap)
 *
 * SYNOPSIS
 *      void MedMethodMapDevice(MsgMessageO* message, MedMgrDoActionO* action);          103
 *      int32_t MedMethodMapDeviceCallback(MedMgrCallbackArgsT* args);
 *      void MedMethodUnmapDevice(MsgMessageO* message, MedMgrDoActionO* action);        104
 *      int32_t MedMethodUnmapDeviceCallback(MedMgrCallbackArgsT* args);
 *      int32_t MedMgrBayNameCheck(TreeNodeO* library, const char* name);
 *
 * DESCRIPTION
 *      Map shows the screen for the library's kind ("Library" / "Is a DAS", "Is a IBM ATL",
 *      "Is a SN6000"; any other library is addressed by ACS, LSM, panel and drive) and
 *      holds the bay under the user lock until the answer. An accepted answer stores the
 *      bay's drive id (ACSLS_DRIVE_ID), marks it mapped, leaves its drives for an immediate
 *      probe and saves the tree; a drive id another bay of the library holds, an empty or
 *      another bay's name, or a library whose ACS name is not "ACS" and a number, is
 *      refused and changes nothing.
 *
 *      Unmap asks first; on OK the bay loses its drive id and its name ("DRIVE n"), its
 *      drives become Unmapped Device and their device managers are told to stop.
 *
 *      A node that is not a bay is answered "Device not found" rather than left without
 *      an answer: the GUI would otherwise wait for a reply that never comes.
 *
 *      KIND                    FORMAT      FIELDS
 *      MEDMGR_MAP_DRIVE_INFO   o;o;o;s;    request message, bay node, not set, title
 *
 *      MedMgrBayNameCheck is true when a bay of the library shows the name (exactly).
 *
 * DIAGNOSTICS
 *      None; refusals are answered to the GUI and logged where the operator should see them.
 */
#ifndef HV_MEDIAMANAGER_MEDDEVMAP_H
#define HV_MEDIAMANAGER_MEDDEVMAP_H

#include <stdint.h>

#include "core/msgbase.h"
#include "core/tree.h"
#include "medmethod.h"
#include "medmgr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* User tags of the mapping screen. */
enum {
    MEDDEVMAP_TAG_LSM = 39,
    MEDDEVMAP_TAG_PANEL = 40,
    MEDDEVMAP_TAG_DRIVE = 41,
    MEDDEVMAP_TAG_USE_NAME = 42,
    MEDDEVMAP_TAG_NAME = 43,
    MEDDEVMAP_TAG_DRIVE_TYPE = 49,
    MEDDEVMAP_TAG_CUID = 67
};

/* MEDMGR_MAP_DRIVE_INFO "o;o;o;s;" */
typedef struct MedMgrMapDriveInfoO {
    MsgMessageO* request; /* o: the PLUGIN_DO_ACTION message */
    TreeNodeO* bay;       /* o: the bay's node */
    void* spare;          /* o: not set */
    char* title;          /* s: the screen's title */
} MedMgrMapDriveInfoO;

void MedMethodMapDevice(MsgMessageO* message, MedMgrDoActionO* action);
int32_t MedMethodMapDeviceCallback(MedMgrCallbackArgsT* args);
void MedMethodUnmapDevice(MsgMessageO* message, MedMgrDoActionO* action);
int32_t MedMethodUnmapDeviceCallback(MedMgrCallbackArgsT* args);
int32_t MedMgrBayNameCheck(TreeNodeO* library, const char* name);

#ifdef __cplusplus
}
#endif

#endif
