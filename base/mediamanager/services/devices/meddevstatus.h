/*
 * NAME
 *      meddevstatus - the status of a drive, bay, library, slot or port of the device tree
 *      (actions 3 and 6), with the pages of the media in it
 *
 * SYNOPSIS
 *      void    MedMethodDoActionStatus(MsgMessageO* message, MedMgrDoActionO* action);   3, 6
 *      int32_t MedMethodMediaStatusPages(PlgScreenO* screen, int32_t withOk, TreeNodeO* media,
 *                                        const char** note);
 *      void    MedMethodMediaLabelPage(PlgScreenO* screen, int32_t tabs, MedMgrItemO* media);
 *      void    MedMethodLibraryInfoPage(PlgScreenO* screen, int32_t tabs, TreeNodeO* media);
 *      int32_t MedMethodAddDriveStatus(PlgScreenO* screen, int32_t standalone, TreeNodeO* drive);
 *      int32_t MedMethodAddBayStatus(PlgScreenO* screen, int32_t standalone, TreeNodeO* bay);
 *      int32_t MedMethodAddStorageStatus(PlgScreenO* screen, int32_t standalone, TreeNodeO* node);
 *      int32_t MedMethodAddChangerStatus(PlgScreenO* screen, int32_t standalone, TreeNodeO* changer);
 *
 * DESCRIPTION
 *      Actions 3 and 6 need "ITEM_STATUS" and answer PLUGIN_DISPLAY_DISPOSABLE_SCREEN_MSG
 *      (1717) with a screen titled with the item's name: a caption ("Drive", "Changer",
 *      "Slot", "Port", "Cleaning Slot"), the device's tab pages, and, when media lies in
 *      it, "Media" with the media's pages and one OK button; without media the device's
 *      pages carry their own OK. A drive shows "Details", "Drive Statistics", "Library
 *      Info" ("Media Info" in the manual changer of standalone drives), "Media Request"
 *      while it is standalone and a request holds it, and "Batch Status" while a batch
 *      does; a bay of one drive shows that drive's pages, then the bay's "Cleaning" and
 *      "Statistics". A drive without a device record is "Unknown"; a bay backing off shows
 *      "BACKING OFF"; an ACSLS bay shows where it is "Mapped to". The "Drives" node and
 *      group nodes answer "No Status for this Node".
 */
#ifndef HV_MEDIAMANAGER_MEDDEVSTATUS_H
#define HV_MEDIAMANAGER_MEDDEVSTATUS_H

#include <stdint.h>

#include "core/msgbase.h"
#include "core/tree.h"
#include "mediamanager/mediamgr.h"
#include "medmgr.h"
#include "plugin/plgscreen.h"

#ifdef __cplusplus
extern "C" {
#endif

void MedMethodDoActionStatus(MsgMessageO* message, MedMgrDoActionO* action);
int32_t MedMethodMediaStatusPages(PlgScreenO* screen, int32_t withOk, TreeNodeO* media, const char** note);
void MedMethodMediaLabelPage(PlgScreenO* screen, int32_t tabs, MedMgrItemO* media);
void MedMethodLibraryInfoPage(PlgScreenO* screen, int32_t tabs, TreeNodeO* media);
int32_t MedMethodAddDriveStatus(PlgScreenO* screen, int32_t standalone, TreeNodeO* drive);
int32_t MedMethodAddBayStatus(PlgScreenO* screen, int32_t standalone, TreeNodeO* bay);
int32_t MedMethodAddStorageStatus(PlgScreenO* screen, int32_t standalone, TreeNodeO* node);
int32_t MedMethodAddChangerStatus(PlgScreenO* screen, int32_t standalone, TreeNodeO* changer);

#ifdef __cplusplus
}
#endif

#endif
