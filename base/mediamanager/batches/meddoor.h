/*
 * NAME
 *      meddoor - the operator's door and entry/exit port requests of a library
 *
 * SYNOPSIS
 *      int32_t MedBatchOpenDoor(char** error, TreeNodeO* changer);
 *      int32_t MedBatchCloseDoor(char** error, MedMgrItemO* changer);
 *      int32_t MedBatchOpenEEPort(char** error, MedMgrItemO* changer);
 *      int32_t MedBatchCountBayUse(void* context, TreeNodeO* bay);
 *      int32_t MedBatchHomeBayMedia(char** error, ListO* bays);
 *
 * DESCRIPTION
 *      Opening the door or the port only notes the wish in the changer's door state (2 or
 *      6); the routine changer scan sends the request to the changer manager once no batch
 *      works in the library (MedBatchChangerIsLocked). Closing the door is sent at once.
 *
 *      Each entry point answers 1 when the request was set in motion and 0 otherwise; a
 *      refusal stores a new pool string (the caller frees it with MemFree) in *error when
 *      error is not null. Door states from 12 up are refused without a text.
 *
 *      With the library option "Library"/"Unload Drives to Open Door" an opening first
 *      sends the media of every idle loaded drive home; those batches work in the library,
 *      so the door is asked for only after they have ended. A locked bay, or locked media
 *      in a drive, refuses the opening with "Drive(s) in use".
 *
 * DIAGNOSTICS
 *      When the close request cannot be sent the door is still open: the state goes back
 *      to 4 and 100288 is logged.
 */
#ifndef HV_MEDIAMANAGER_MEDDOOR_H
#define HV_MEDIAMANAGER_MEDDOOR_H

#include <stdint.h>

#include "core/list.h"
#include "core/tree.h"
#include "mediamanager/mediamgr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The walk context of MedBatchCountBayUse. */
typedef struct MedBatchBayUseT {
    int32_t inUse;    /* locked bays and locked media in drives, counted */
    ListO* withMedia; /* the bays (TREENODEs) whose drive holds media, in walk order */
} MedBatchBayUseT;

int32_t MedBatchOpenDoor(char** error, TreeNodeO* changer);
int32_t MedBatchCloseDoor(char** error, MedMgrItemO* changer);
int32_t MedBatchOpenEEPort(char** error, MedMgrItemO* changer);
int32_t MedBatchCountBayUse(void* context, TreeNodeO* bay); /* a bay walk step; always 1 */
int32_t MedBatchHomeBayMedia(char** error, ListO* bays);    /* 1 when every bay's media got a batch */

#ifdef __cplusplus
}
#endif

#endif
