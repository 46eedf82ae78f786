/*
 * NAME
 *      devscan - the device scan tool: asks every device program of the machine for the
 *      drives and libraries it can see and keeps the lists in etc/drives.dat and
 *      etc/libraries.dat
 *
 * SYNOPSIS
 *      int     DevScanMain(int argc, char** argv);
 *      int32_t DevScanListDevices(MsgAddressO* requester, int32_t type);
 *      int32_t DevScanAskProgram(DevScanContextO* context, const char* program, int32_t libraries);
 *      int32_t DevScanCheckComplete(DevScanContextO* context);
 *
 * DESCRIPTION
 *      A start-of-day task (type 4) deletes both lists under their write locks and, as
 *      hvdevscan.cfg [Start Of Day] "Auto Scan" says ("Drives", "Libraries", "Both", any
 *      case), scans again and ends. Any other task connects to the GUI and answers
 *      DEVSCAN_DEVICE_LIST_REQUEST_MSG (3201) with DEVSCAN_DEVICE_LIST_REPLY_MSG (3202), from
 *      the list file when the request is not forced, else by a fresh scan; the program
 *      lives until the GUI's channel goes down.
 *
 *      A scan gives every programs.cfg stanza whose "Device" key is TRUE a device search
 *      task (interface type 45, the rounds of plugin/devscanround.h that the core plug-in's
 *      device lists share) and collects the result trees as they come back; a scan of
 *      both kinds asks everybody for libraries first, then for drives. Every search carries
 *      a DEVMGR_AUTO_SCAN item set TRUE. The scanned kinds' files are written under their
 *      write locks when the scan completes, each through a flushed ".new" file renamed over
 *      the old one; DEVSCAN_DONE_MSG (3203) to the process itself ends each scan or cached
 *      answer. Tasks are taken only from the process manager. A started program is watched
 *      for its death, so that one that dies before it answers does not hold the scan open;
 *      the task id of each task is the index of its entry.
 *
 *      Lock files (etc/drives.dat.lck, etc/libraries.dat.lck) are created 0640 and locked
 *      whole with record locks that wait until granted.
 *
 *      KIND                         FORMAT              BODY
 *      DEVSCAN_CONTEXT              i;o;i;d;i;i;o;o;    DevScanContextO (the d field: DevScanEntryT[])
 *      DEVSCAN_DEVICE_LIST_REQUEST  i;b;o;              DevScanDeviceListRequestO
 *      DEVSCAN_DEVICE_LIST_REPLY    o;o;                DevScanDeviceListReplyO
 */
#ifndef HV_DEVICEMANAGER_DEVSCAN_H
#define HV_DEVICEMANAGER_DEVSCAN_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "core/objbase.h"
#include "messages/msgdevmgr.h"
#include "plugin/devscanround.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Scan types. */
#define DEVSCAN_LIBRARIES 1
#define DEVSCAN_DRIVES 2
#define DEVSCAN_BOTH 3

/* DEVSCAN_CONTEXT "i;o;i;d;i;i;o;o;": one scan. */
typedef struct DevScanContextO {
    int32_t lScanType;                     /* i: DEVSCAN_* */
    MsgAddressO* oRequester;               /* o: where the result goes; none at start of day */
    int32_t lEntries;                      /* i: entries used */
    ObjDataT tEntries;                     /* d: DevScanEntryT table */
    int32_t lDrivesLock;                   /* i: etc/drives.dat.lck, -1 when not held */
    int32_t lLibrariesLock;                /* i: etc/libraries.dat.lck, -1 when not held */
    DevMgrDeviceSearchO* oDrivesSearch;    /* o: search type 2, when drives are scanned */
    DevMgrDeviceSearchO* oLibrariesSearch; /* o: search type 1, when libraries are scanned */
} DevScanContextO;

/* DEVSCAN_DEVICE_LIST_REQUEST "i;b;o;": a device list request of the GUI. */
typedef struct DevScanDeviceListRequestO {
    int32_t lScanType;  /* i: 1 libraries, 2 drives */
    int32_t bForceScan; /* b: TRUE always scans */
    void* oExtensions;  /* o */
} DevScanDeviceListRequestO;

/* DEVSCAN_DEVICE_LIST_REPLY "o;o;": the result trees of the programs that answered. */
typedef struct DevScanDeviceListReplyO {
    ListO* oTrees; /* o: LIST of TREE */
    void* oSpare;  /* o: not set */
} DevScanDeviceListReplyO;

int DevScanMain(int argc, char** argv);
void DevScanRegisterKinds(void);
int32_t DevScanListDevices(MsgAddressO* requester, int32_t type);
int32_t DevScanAskProgram(DevScanContextO* context, const char* program, int32_t libraries);
int32_t DevScanCheckComplete(DevScanContextO* context);

#ifdef __cplusplus
}
#endif

#endif
