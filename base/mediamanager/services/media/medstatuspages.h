/*
 * NAME
 *      medstatuspages - the status of a media, a backup segment or a backup index of the
 *      media tree, shown in the GUI's window (action 51)
 *
 * SYNOPSIS
 *      void    MedMethodDoActionStatusByMid(MsgMessageO* message, MedMgrDoActionO* action);   51
 *      int32_t MedMethodAddBackupPagesForSegment(MedMgrSegmentInfoO* segment, PlgScreenO* screen);
 *      int32_t MedMethodAddBackupPagesForIndex(MedMgrBackupIndexO* index, PlgScreenO* screen);
 *
 * DESCRIPTION
 *      Action 51 needs "ITEM_STATUS" and always answers PLUGIN_INWINDOW_SCREEN_MSG (1718)
 *      with a screen titled with the node's text: a media node (its OBJ_UNIQUE media id)
 *      gives the pages of its Media record, a backup node (type 1005400) holding a segment
 *      id gives the "Backup" page, a "Segment N" page for each segment of that backup from
 *      the selected one on, and the "Index" page of the backup's first index on the media;
 *      a backup node holding a MEDMGR_BACKUP_INDEX gives the "Backup" and "Index" pages.
 *      When nothing could be shown the screen holds one label: "Permission denied",
 *      "Unknown Media", "Unknown Segment", "Invalid Backup Id" or "Invalid Request".
 */
#ifndef HV_MEDIAMANAGER_MEDSTATUSPAGES_H
#define HV_MEDIAMANAGER_MEDSTATUSPAGES_H

#include <stdint.h>

#include "core/msgbase.h"
#include "devices/medmgrdatabase.h"
#include "medmgr.h"
#include "plugin/plgscreen.h"

#ifdef __cplusplus
extern "C" {
#endif

void MedMethodDoActionStatusByMid(MsgMessageO* message, MedMgrDoActionO* action);
int32_t MedMethodAddBackupPagesForSegment(MedMgrSegmentInfoO* segment, PlgScreenO* screen);
int32_t MedMethodAddBackupPagesForIndex(MedMgrBackupIndexO* index, PlgScreenO* screen);

#ifdef __cplusplus
}
#endif

#endif
