/*
 * NAME
 *      devtree - the device tree: items, relations, walks, building, pruning, load and save
 *
 * SYNOPSIS
 *      MedMgrItemO* MedMgrItemNew(int32_t kindBit);
 *      int32_t MedDevTreeWalkBays(TreeNodeO* start, MedDevTreeCallbackT callback, void* context);
 *      int32_t MedDevTreeFindDrive(TreeNodeO** out, TreeNodeO* start, MedDevTreeCallbackT callback,
 *                                  void* context, int32_t mask);
 *      int32_t MedDevTreeBayNew(TreeNodeO** out, TreeNodeO* changer, int32_t number, const char* name,
 *                               int32_t itemClass);
 *      int32_t MedDevTreeLoadSystemState(void);
 *      int32_t MedDevTreeSaveSystemState(void);
 *      ...
 *
 * DESCRIPTION
 *      One device tree per process (MedDevTreeGetTree). Walks take a start node or null for
 *      the whole tree, a callback (context, node) and, where the family takes one, a kind
 *      mask. A walk stops at the first callback that answers 0 and returns 1 when it ran to
 *      the end; a find stops at the first callback that answers 1, stores that node and
 *      returns 1. A start node that holds no item makes either return 0 without a call.
 *
 *      devtree.cpp holds the item, the relations and the walk engine; devtreenodes.cpp
 *      creates and removes nodes; devtreestate.cpp converts, loads and saves the stored
 *      tree (the DeviceTree record of the media database).
 *
 * DIAGNOSTICS
 *      Every operation checks that its nodes hold MEDMGR_ITEMs of the kinds it takes and
 *      answers 0 otherwise, changing nothing.
 */
#ifndef HV_MEDIAMANAGER_DEVTREE_H
#define HV_MEDIAMANAGER_DEVTREE_H

#include <stdint.h>

#include "core/list.h"
#include "core/tree.h"
#include "mediamanager/mediamgr.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t (*MedDevTreeCallbackT)(void* context, TreeNodeO* node);

/* ---- The tree and its items ---- */
TreeO* MedDevTreeGetTree(void);
void MedDevTreeSetTree(TreeO** tree); /* takes the caller's reference; releases the old tree */
void MedDevTreeRelease(void);
MedMgrItemO* MedMgrItemNew(int32_t kindBit);
MedMgrItemO* MedDevTreeItem(TreeNodeO* node); /* the node's item, or null */
void MedDevTreeDisplay(void);
void* MedDevTreeGetCookie(void);
void MedDevTreeSetCookie(void* value); /* takes a new reference */

/* ---- Relations ---- */
int32_t MedDevTreeParentNode(TreeNodeO** out, TreeNodeO* node, int32_t mask);
int32_t MedDevTreeMediaNode(TreeNodeO** out, TreeNodeO* node, int32_t mediaMask);
int32_t MedDevTreeStorageNode(TreeNodeO** out, TreeNodeO* node);
TreeNodeO* MedDevTreeBayDriveNode(TreeNodeO* bay);
int32_t MedDevTreeBayDriveLoaded(TreeNodeO* bay);
int32_t MedDevTreeCountBayDrives(TreeNodeO* bay);
int32_t MedDevTreeCountChangerBays(TreeNodeO* changer);
int32_t MedDevTreeCountDrives(TreeNodeO* node, int32_t mask);
int32_t MedDevTreeListMediaIds(ListO* list);
int32_t MedDevTreeMoveNode(TreeNodeO* newParent, TreeNodeO* node);
int32_t MedDevTreeFindItemById(TreeNodeO** out, TreeNodeO* start, const UniqueT* itemId);
TreeNodeO* MedDevTreeGroupNode(TreeNodeO* changer, int32_t groupMask); /* "Bays", "Slots", "Ports" */
/* Appends a node for the object at the end of the tree's top level; takes the caller's reference. */
TreeNodeO* MedDevTreePushTopNode(TreeO* tree, void** object);

/* ---- Walks and finds ---- */
int32_t MedDevTreeWalkBays(TreeNodeO* start, MedDevTreeCallbackT callback, void* context);
int32_t MedDevTreeWalkSlots(TreeNodeO* start, MedDevTreeCallbackT callback, void* context, int32_t mask);
int32_t MedDevTreeWalkPorts(TreeNodeO* start, MedDevTreeCallbackT callback, void* context, int32_t mask);
int32_t MedDevTreeWalkStorage(TreeNodeO* start, MedDevTreeCallbackT callback, void* context);
int32_t MedDevTreeWalkDrives(TreeNodeO* start, MedDevTreeCallbackT callback, void* context, int32_t mask);
int32_t MedDevTreeWalkMedia(TreeNodeO* start, MedDevTreeCallbackT callback, void* context, int32_t mask);
int32_t MedDevTreeWalkDevices(TreeNodeO* start, MedDevTreeCallbackT callback, void* context, int32_t mask);
int32_t MedDevTreeWalkChangers(MedDevTreeCallbackT callback, void* context, int32_t mask);
int32_t MedDevTreeFindBay(TreeNodeO** out, TreeNodeO* start, MedDevTreeCallbackT callback, void* context);
int32_t MedDevTreeFindSlot(TreeNodeO** out, TreeNodeO* start, MedDevTreeCallbackT callback, void* context,
                           int32_t mask);
int32_t MedDevTreeFindPort(TreeNodeO** out, TreeNodeO* start, MedDevTreeCallbackT callback, void* context,
                           int32_t mask);
int32_t MedDevTreeFindStorage(TreeNodeO** out, TreeNodeO* start, MedDevTreeCallbackT callback, void* context);
int32_t MedDevTreeFindDrive(TreeNodeO** out, TreeNodeO* start, MedDevTreeCallbackT callback, void* context,
                            int32_t mask);
int32_t MedDevTreeSearchMedia(TreeNodeO** out, TreeNodeO* start, MedDevTreeCallbackT callback, void* context,
                              int32_t mask);
int32_t MedDevTreeFindDevice(TreeNodeO** out, TreeNodeO* start, MedDevTreeCallbackT callback, void* context,
                             int32_t mask);
int32_t MedDevTreeFindChanger(TreeNodeO** out, MedDevTreeCallbackT callback, void* context, int32_t mask);

/* ---- Building nodes ---- */
TreeNodeO* MedDevTreeBaysGroupNew(TreeNodeO* changer);
TreeNodeO* MedDevTreePortsGroupNew(TreeNodeO* changer);
TreeNodeO* MedDevTreeSlotsGroupNew(TreeNodeO* changer);
MedMgrItemO* MedDevTreeBayItemNew(int32_t number, const char* name, int32_t itemClass);
int32_t MedDevTreeBayNew(TreeNodeO** out, TreeNodeO* changer, int32_t number, const char* name,
                         int32_t itemClass);
int32_t MedDevTreeNdmpMasterNew(TreeNodeO** out, TreeNodeO* bay, DevMgrDevFdO* devFd);
int32_t MedDevTreeAddDrive(TreeNodeO* bay, DevMgrDevFdO* devFd, int32_t shared);
int32_t MedDevTreeDriveDeviceType(MedMgrItemO* changer, int32_t deviceType);
TreeNodeO* MedDevTreeAddSimpleDrive(void);
int32_t MedDevTreeChangerNew(TreeNodeO** out, DevMgrDevFdO* devFd, const char* defaultName,
                             int32_t mediaClass);
int32_t MedDevTreeeChangerTreeInsert(TreeO** tree);
int32_t MedDevTreeAddBayBranch(TreeNodeO* changer, TreeO* tree);
int32_t MedDevTreeSlotNodeCreate(TreeNodeO** out, TreeNodeO* changer, int32_t slotNumber,
                                 int32_t elementAddress, int32_t mediaClass, int32_t full, int32_t mediaType,
                                 int32_t numberWidth, int32_t barcodeState, const char* barcode,
                                 int32_t markUnknownBlank, int32_t cleaning);
int32_t MedDevTreePortNodeCreate(TreeNodeO** out, TreeNodeO* changer, int32_t elementType, int32_t portNumber,
                                 int32_t elementAddress, int32_t full, int32_t mediaClass, int32_t mediaType,
                                 int32_t barcodeState, const char* barcode, int32_t markUnknownBlank,
                                 int32_t cleaning);
int32_t MedDevTreeMediaNodeCreate(TreeNodeO** out, TreeNodeO* holder, int32_t mediaClass, int32_t mediaType,
                                  int32_t home, int32_t barcodeState, const char* barcode,
                                  int32_t markUnknownBlank);
int32_t MedDevTreeMediaCleanNodeCreate(TreeNodeO** out, TreeNodeO* holder, int32_t mediaClass,
                                       int32_t mediaType, int32_t home, int32_t barcodeState,
                                       const char* barcode);
int32_t MedDevTreeGroupStandaloneDrives(TreeO* guiTree);

/* ---- Removing nodes ---- */
int32_t MedDevTreeRemoveDevice(TreeNodeO** node);
int32_t MedDevTreeRemoveStorageNode(TreeNodeO** node);
int32_t MedDevTreeRemoveMediaNode(TreeNodeO** node);
int32_t MedDevTreeClearPorts(TreeNodeO* changer);
int32_t MedDevTreeClearSlots(TreeNodeO* changer);
int32_t MedDevTreeCleanChangerNode(TreeNodeO* changer);

/* ---- Stored form ---- */
int32_t MedDevTreeConvertItem(MedMgrItemO** out, void* stored);
int32_t MedDevTreeLoadSystemState(void);
int32_t MedDevTreeSaveSystemState(void);

#ifdef __cplusplus
}
#endif

#endif
