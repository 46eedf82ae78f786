/*
 * NAME
 *      medacsls - mounts and dismounts in a library whose server chooses the cells: the
 *      request of the move step and the handling of its answer
 *
 * SYNOPSIS
 *      int32_t MedBatchAcslsMoveMedia(MedBatchO* batch, TreeNodeO* source, TreeNodeO* destination,
 *                                     int32_t unknownMedia);
 *      int32_t MedBatchAcslsMoveMediaResult(MedBatchO* batch, TreeNodeO* source,
 *                                           TreeNodeO* destination, void* result, int32_t status);
 *      int32_t MedBatchSameVolume(void* a, void* b);
 *      int32_t MedMgrInventoryAcslsElement(TreeNodeO* changer, void* record, int32_t* saveTree);
 *      int32_t MedMgrAcslsLoadVolumeMaps(void);
 *
 * DESCRIPTION
 *      MedBatchAcslsMoveMedia is the move step's Do for such a library: a source in a bay is
 *      dismounted (direction 2), else a destination in a bay is mounted (direction 1); the
 *      DEVMGR_ACSLS_MOVE_MEDIA goes to the library's manager in DEVMGR_MOVE_MEDIA_MSG (2563).
 *      Step result 1 when sent, 3 otherwise.
 *
 *      MedBatchAcslsMoveMediaResult applies the DEVMGR_ACSLS_MOVE_MEDIA_RESULT of the reply
 *      (2564) with its status: 0 success; 287 the volume is not in the library; 288 no
 *      resources for the drive (the bay is not probed again before "Unavailable Drive
 *      Backoff" seconds, 300 by default or when 0 or less); 289 the volume is not available;
 *      other values fail and take the drive offline. The library's tree shows slots only for
 *      cells holding known media: a dismount makes a slot (number 0, element address 0), a
 *      mount removes the slot the volume left. A volume the answer reports in place of the
 *      expected one is believed. Result 2 on success, 3 on failure.
 *
 *      MedBatchSameVolume compares two MEDMGR_ALLOCATED_MEDIA records by barcode, so that
 *      the pending-volume list holds each barcode once.
 *
 *      MedMgrInventoryAcslsElement applies one CHG_ACSLS_ELEMENT_STATUS_RESULT of an
 *      inventory or query reply to the library's tree: a volume in a cell (2) that is
 *      allocated to the library keeps its media type (the AllocatedMedia record rewritten
 *      when it changed) and its slot (reserved), or gets a full slot when the tree lost it; a
 *      drive (4) found by its drive id sets the bay's drive type when it had none (*saveTree
 *      set) and, reported full (29) while the tree shows the bay empty and unlocked, unloads
 *      it (an IBM ATL marks the bay instead); a move (32769) is traced; drive-type (32771)
 *      and media-type (32772) entries join the library's lists. Returns 0 when the record is
 *      not of that kind, else 1.
 *
 *      MedMgrAcslsLoadVolumeMaps is the start-up's reading of the AllocatedMedia table: each
 *      record joins the volume map of the ACSLS library whose item id is its ChangerId (a map
 *      is made where a library has none; a barcode already in the map is not added twice); a
 *      record of no such library is traced "ACS no longer exists" and left. Returns 1, 0 when
 *      the table could not be read.
 *
 *      DEVMGR_ACSLS_MOVE_MEDIA "u;i;o;o;o;": changer instance, direction, ACSLS_DRIVE_ID of
 *      the bay, ACSLS_VOLUME_ID (empty for unknown media), the unknown-media flag or null.
 *      DEVMGR_ACSLS_MOVE_MEDIA_RESULT "i;o;o;": direction, a spare object, the volume's
 *      ACSLS_VOLUME_STATUS (volume id, media type, spare, ACSLS_CELL_ID or null).
 */
#ifndef HV_MEDIAMANAGER_MEDACSLS_H
#define HV_MEDIAMANAGER_MEDACSLS_H

#include <stdint.h>

#include "core/tree.h"
#include "core/unique.h"
#include "medbatch.h"
#include "messages/msgdevmgr.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { MEDMGR_ACSLS_MOUNT = 1, MEDMGR_ACSLS_DISMOUNT = 2 };
enum { MEDMGR_ACSLS_NOT_IN_LIBRARY = 287, MEDMGR_ACSLS_NO_RESOURCES = 288, MEDMGR_ACSLS_NOT_AVAILABLE = 289 };

int32_t MedBatchAcslsMoveMedia(MedBatchO* batch, TreeNodeO* source, TreeNodeO* destination,
                               int32_t unknownMedia);
int32_t MedBatchAcslsMoveMediaResult(MedBatchO* batch, TreeNodeO* source, TreeNodeO* destination,
                                     void* result, int32_t status);
int32_t MedBatchSameVolume(void* a, void* b);
int32_t MedMgrInventoryAcslsElement(TreeNodeO* changer, void* record, int32_t* saveTree);
int32_t MedMgrAcslsLoadVolumeMaps(void);

#ifdef __cplusplus
}
#endif

#endif
