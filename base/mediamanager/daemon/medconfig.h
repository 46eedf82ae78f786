/*
 * NAME
 *      medconfig - adding and changing standalone drives and libraries, and reading their
 *      configuration back, from the GUI's device screens
 *
 * SYNOPSIS
 *      void    MedMgrHandleSimpleDriveConfigMsg(MsgMessageO* message);       6206 -> 6209
 *      void    MedMgrHandleLibraryConfigMsg(MsgMessageO* message);           6207 -> 6208
 *      void    MedMgrHandleGetDeviceConfigMsg(MsgMessageO* message);         6216 -> 6217
 *      int32_t MedMgrAddChanger(int32_t* code, char** text, TreeNodeO* root, TreeO* old);
 *      TreeNodeO* MedMgrAddDevicesFromTree(TreeNodeO* config, TreeNodeO* changer);
 *      int32_t MedMgrCheckForExistingDrive(TreeNodeO* entry);
 *      void    MedMgrRefreshDriveNames(TreeNodeO* bay);
 *      void    MedMgrBuildDriveNameList(void);
 *      const char* MedMgrItemTypeString(void* item);
 *
 * DESCRIPTION
 *      A configuration is a TREE of GUI_TREE_DATA entries: a changer entry (the manual
 *      changer, class 1005010, or a library whose second object is its DEVMGR_DEVFD), bay
 *      entries (class 1005171, second object a MED_DUMMY_DRIVE_BAY holding the bay number,
 *      -1 for a new bay) and drive entries below them (second object the drive's
 *      DEVMGR_DEVFD). Every answer is a MEDMGR_CONFIG_REPLY {code, text}: 0 done, 1 refused
 *      or invalid, 2 device busy, 3 device already exists. A refusal leaves the device tree
 *      as it was; a library change that fails once the old library was taken out puts the
 *      old one back.
 *
 *      The senders need "SIMPLE_DRIVE_ADD" (drives) or "LIBRARY_ADD" (libraries), asked of
 *      the auditor for the channel the message came on. 6207's body is a
 *      MEDMGR_LIBRARY_CONFIG {tree, modify}; 6206's tree may hold a
 *      MEDMGR_MODIFY_SIMPLE_DEVICE {modify} as its cookie.
 *
 *      MedMgrAddDevicesFromTree gives the new bay for the manual changer, the changer for a
 *      library, null when nothing could be made. MedMgrCheckForExistingDrive is 1 when the
 *      entry's device (same machine, without case, and same device path) is configured.
 *
 * DIAGNOSTICS
 *      Refusals are logged (100381, 100382, 100384) and answered with their texts.
 */
#ifndef HV_MEDIAMANAGER_MEDCONFIG_H
#define HV_MEDIAMANAGER_MEDCONFIG_H

#include <stdint.h>

#include "core/msgbase.h"
#include "core/tree.h"
#include "mediamanager/mediamgr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* MEDMGR_MODIFY_SIMPLE_DEVICE "b;" */
typedef struct MedMgrModifySimpleDeviceO {
    int32_t bModify; /* b: the drive exists and is changed */
} MedMgrModifySimpleDeviceO;

/* MEDMGR_LIBRARY_CONFIG "o;b;" */
typedef struct MedMgrLibraryConfigO {
    void* oTree;     /* o: the configuration TREE */
    int32_t bModify; /* b: an existing library is changed */
} MedMgrLibraryConfigO;

/* MEDMGR_CONFIG_REPLY "i;s;" */
typedef struct MedMgrConfigReplyO {
    int32_t lCode; /* i: 0 done, 1 refused or invalid, 2 busy, 3 exists */
    char* pszText; /* s */
} MedMgrConfigReplyO;

/* MED_DUMMY_DRIVE_BAY "i;" */
typedef struct MedDummyDriveBayO {
    int32_t lNumber; /* i: the bay's number, -1 for a new bay */
} MedDummyDriveBayO;

void MedMgrHandleSimpleDriveConfigMsg(MsgMessageO* message);
void MedMgrHandleLibraryConfigMsg(MsgMessageO* message);
void MedMgrHandleGetDeviceConfigMsg(MsgMessageO* message);
int32_t MedMgrAddChanger(int32_t* code, char** text, TreeNodeO* root, TreeO* old);
TreeNodeO* MedMgrAddDevicesFromTree(TreeNodeO* config, TreeNodeO* changer);
int32_t MedMgrCheckForExistingDrive(TreeNodeO* entry);
int32_t MedMgrDriveMatches(void* context, TreeNodeO* drive);     /* context: the entry's DEVMGR_DEVFD */
int32_t MedMgrChangerMatches(void* context, TreeNodeO* changer); /* context: the entry's DEVMGR_DEVFD */
int32_t MedMgrBayNameMatches(void* context, TreeNodeO* bay);     /* context: const char* name */
int32_t MedMgrChangerNameMatches(void* context, TreeNodeO* changer);
int32_t MedMgrDriveClassForChanger(TreeNodeO* changer);
void MedMgrRefreshDriveNames(TreeNodeO* bay);
void MedMgrSetDriveName(TreeNodeO* bay, TreeNodeO* drive);
void MedMgrBuildDriveNameList(void);
void MedMgrSendConfigReply(MsgMessageO* message, int32_t type, int32_t code, const char* text);
const char* MedMgrItemTypeString(void* item);

#ifdef __cplusplus
}
#endif

#endif
