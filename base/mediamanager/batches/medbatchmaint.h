/*
 * NAME
 *      medbatchmaint - the small batches that keep the picture of the devices right: the
 *      serial-number check of a bay, taking one drive offline, starting the index
 *      compressor and synchronising the media of an ACSLS silo
 *
 * SYNOPSIS
 *      void MedBatchUpdateSerialNumber(TreeNodeO* bay, int32_t checkOnly);
 *      void MedMgrBatchTakeSingleDriveOffline(TreeNodeO* drive);
 *      void MedBatchCompressorStartup(void);
 *      void MedBatchSyncronizeSiloMedia(TreeNodeO* changer);
 *      void MedBatchReplaceDriveIdentification(ListO* identification, TreeNodeO* drive);
 *
 * DESCRIPTION
 *      Each entry point builds its batch and starts it at once.
 *
 *      The serial-number batch opens every drive node of the bay in tree order and compares
 *      the serial numbers they report ("Device" / "Serial Number"); only when none clashes
 *      and a drive reported a changed identification (status 290) are the identification
 *      stanzas of every drive of the bay replaced and the device tree saved. Each drive gets
 *      its own copy of the stanzas, so every drive of the bay is updated, not only the
 *      first. The serial-number and offline batches never abort.
 *
 *      Taking an NDMP drive offline sets it Forced Offline; the master's device manager is
 *      told to end when no NDMP drive under the master is left online.
 *
 *      The compressor flags are process-wide: running and start pending, and the address
 *      the core plug-in's task return gave. They go from (FALSE, TRUE) to (TRUE, FALSE) on
 *      success and to (FALSE, FALSE) on failure.
 *
 *      The silo batch asks the library's manager for the silo's media (2455) and makes the
 *      allocated media records, the library's volume map and its slot nodes equal to the
 *      list: known barcodes take the silo's media type, vanished ones lose their record and
 *      node (media in a drive bay stays), new ones get a record and a slot.
 *
 *      Silo media list (the result of DEVMGR_ACSLS_ENUMERATE_MEDIA_REPLY_MSG): a LIST whose
 *      entries are ACSLS_MEDIA_ENTRY "i;i;o;" (a spare word, a spare word, the volume's
 *      ACSLS_VOLUME_STATUS "o;i;o;o;": ACSLS_VOLUME_ID "s;" with the barcode, the media type,
 *      a spare object, the ACSLS_CELL_ID of its cell or null).
 */
#ifndef HV_MEDIAMANAGER_MEDBATCHMAINT_H
#define HV_MEDIAMANAGER_MEDBATCHMAINT_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "core/tree.h"
#include "medbatch.h"

#ifdef __cplusplus
extern "C" {
#endif

/* MEDBATCH_SERIAL_UPDATE "o;s;b;b;" */
typedef struct MedBatchSerialUpdateO {
    ListO* identification;     /* o: the stanzas of a drive that reported a new serial, or null */
    char* serial;              /* s: the first serial number seen, or null */
    int32_t clash;             /* b: a drive reported another serial number than the first */
    int32_t newIdentification; /* b: an identification was taken */
} MedBatchSerialUpdateO;

/* The compressor's state is the index compression's (MedCompressorState). */

void MedBatchUpdateSerialNumber(TreeNodeO* bay, int32_t checkOnly);
void MedMgrBatchTakeSingleDriveOffline(TreeNodeO* drive);
void MedBatchCompressorStartup(void);
void MedBatchSyncronizeSiloMedia(TreeNodeO* changer);
void MedBatchReplaceDriveIdentification(ListO* identification, TreeNodeO* drive);

int32_t MedBatchDoCheckSerialNumber(MedBatchO* batch, void* argument);
int32_t MedBatchDoCheckSerialNumberReturn(MedBatchO* batch, void* argument, MsgMessageO* reply);
int32_t MedBatchDoUpdateSerialNumber(MedBatchO* batch, void* argument);
int32_t MedBatchDoSingleDriveOffline(MedBatchO* batch, void* argument);
int32_t MedBatchDoStartupCompressor(MedBatchO* batch, void* argument);
int32_t MedBatchDoStartupCompressorReturn(MedBatchO* batch, void* argument, MsgMessageO* reply);
int32_t MedBatchDoStartupCompressorDone(MedBatchO* batch, void* argument);
int32_t MedBatchDoSyncronizeSiloMedia(MedBatchO* batch, void* argument);
int32_t MedBatchDoSyncronizeSiloMediaReturn(MedBatchO* batch, void* argument, MsgMessageO* reply);

#ifdef __cplusplus
}
#endif

#endif
