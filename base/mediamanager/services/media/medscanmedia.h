/*
 * NAME
 *      medscanmedia - the operator's scans: one medium, or every medium of a library that
 *      needs its header read
 *
 * SYNOPSIS
 *      void    MedMethodScanMedia(MsgMessageO* message, MedMgrDoActionO* action);       54
 *      void    MedMethodScanMediaByMid(MsgMessageO* message, MedMgrDoActionO* action);  107
 *      void    MedMgrScanMedia(TreeNodeO* media, MedMgrLibScanContextO* context);
 *      int32_t MedMethodLibraryScanMediaItem(void* context, TreeNodeO* media);
 *      void    MedMethodLibraryScanCompleted(MedMgrLibScanContextO* context);
 *
 * DESCRIPTION
 *      Nothing is read here: a scan queues a media request of kind Scan for the medium and
 *      gives the medium the scan lock (-7), which the queue needs to serve the request. A
 *      library scan marks every free medium with a Media record whose header was not read or
 *      that needs import or recovery; its MEDMGR_LIB_SCAN_CONTEXT on the changer counts them
 *      and the event "Library scan completed" is raised when the last one has been scanned,
 *      at once when none needed it. A user may scan only media of the groups he may act on.
 *
 *      Both actions answer the empty tree update, or the message screen with a refusal.
 */
#ifndef HV_MEDIAMANAGER_MEDSCANMEDIA_H
#define HV_MEDIAMANAGER_MEDSCANMEDIA_H

#include <stdint.h>

#include "core/msgbase.h"
#include "core/tree.h"
#include "medmediatree.h"
#include "medmgr.h"

#ifdef __cplusplus
extern "C" {
#endif

void MedMethodScanMedia(MsgMessageO* message, MedMgrDoActionO* action);
void MedMethodScanMediaByMid(MsgMessageO* message, MedMgrDoActionO* action);
void MedMgrScanMedia(TreeNodeO* media, MedMgrLibScanContextO* context);
int32_t MedMethodLibraryScanMediaItem(void* context, TreeNodeO* media);
void MedMethodLibraryScanCompleted(MedMgrLibScanContextO* context);

#ifdef __cplusplus
}
#endif

#endif
