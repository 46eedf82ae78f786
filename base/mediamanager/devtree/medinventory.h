/*
 * NAME
 *      medinventory - a library's element report becomes its bays, slots, ports and media
 *
 * SYNOPSIS
 *      int32_t MedMgrProcessElementStatus(TreeNodeO* changer, ListO* elements, DevMgrDevFdO* devFd,
 *                                         int32_t full);
 *      int32_t MedMgrProcessPortElementStatus(TreeNodeO* changer, ListO* elements,
 *                                             int32_t doorState);
 *
 * DESCRIPTION
 *      MedMgrProcessElementStatus works one report of CHG_ELEMENT_STATUS_RESULT records
 *      into the tree below the changer: slots and ports are created for every element not
 *      in exception (a full inventory comes after MedDevTreeCleanChangerNode emptied them);
 *      a drive element updates its bay, or creates it, and gives the media in its drives
 *      their home slot; bays a new description no longer counts are removed unless their
 *      drive element was reported. devFd is the changer's new DEVMGR_DEVFD or null; its
 *      CHG_FD counts replace the stored ones. The changer type follows the ports seen and
 *      a routine scan is asked for at once.
 *
 *      An ACSLS library reports its own records; here only its bays are brought to the
 *      description's drive count (MedMgrInventoryAdjustAcslsBays), and records of another
 *      kind than CHG_ELEMENT_STATUS_RESULT are traced and skipped.
 *
 *      MedMgrProcessPortElementStatus rebuilds the entry/exit ports after the port was
 *      closed (door state 11: closed with cleaning media) and sends new media home.
 *
 *      The walk steps take their context as below and answer 1 to go on, 0 to stop.
 *
 * DIAGNOSTICS
 *      A node that is not a robot changer or ACSLS library, or a list that is not a LIST,
 *      answers 0 and changes nothing. Records of an unknown element type are skipped.
 */
#ifndef HV_MEDIAMANAGER_MEDINVENTORY_H
#define HV_MEDIAMANAGER_MEDINVENTORY_H

#include <stdint.h>

#include "core/list.h"
#include "core/tree.h"
#include "mediamanager/mediamgr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Context of MedMgrInventorySetDriveHome. */
typedef struct MedMgrDriveHomeT {
    TreeNodeO* changer; /* the library */
    void* element;      /* the drive's CHG_ELEMENT_STATUS_RESULT */
    int32_t found;      /* set when a drive of the bay held media */
} MedMgrDriveHomeT;

/* Context of MedMgrInventoryAdjustAcslsBays. */
typedef struct MedMgrAcslsBaysT {
    TreeNodeO* changer; /* the library */
    int32_t lastBay;    /* the number of the bay walked last */
    int32_t adjust;     /* bays to add (positive) or remove (negative), still to do */
    int32_t bayClass;   /* the class of new bays */
    ListO* gone;        /* the bays to remove once the walk has ended */
} MedMgrAcslsBaysT;

int32_t MedMgrProcessElementStatus(TreeNodeO* changer, ListO* elements, DevMgrDevFdO* devFd, int32_t full);
int32_t MedMgrProcessPortElementStatus(TreeNodeO* changer, ListO* elements, int32_t doorState);

int32_t MedMgrInventorySetDriveHome(void* context, TreeNodeO* drive);  /* MedMgrDriveHomeT */
int32_t MedMgrInventoryAdjustAcslsBays(void* context, TreeNodeO* bay); /* MedMgrAcslsBaysT */
int32_t MedMgrInventoryInvalidateBay(void* context, TreeNodeO* bay);   /* int32_t drive count */
int32_t MedMgrInventoryRemoveBay(void* context, TreeNodeO* bay);       /* ListO*: bays to remove */

#ifdef __cplusplus
}
#endif

#endif
