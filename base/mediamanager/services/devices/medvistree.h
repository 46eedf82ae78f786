/*
 * NAME
 *      medvistree - the device tree as the GUI's device views show it (actions 1, 7, 10, 11)
 *
 * SYNOPSIS
 *      void    MedMethodVisibleTreeOpenNode(MedMgrDoActionO* action, MsgMessageO* message,
 *                                           int32_t selectMode, int32_t devicesOnly,
 *                                           int32_t selectValue);
 *      int32_t MedMethodVisibleTreeBuild(TreeO* tree, int32_t selectMode, int32_t devicesOnly,
 *                                        int32_t selectValue);
 *      int32_t MedMethodVisibleTreeNodeData(GuiTreeDataO** out, MedMgrItemO* changerItem,
 *                                           TreeNodeO* node, int32_t storageChild,
 *                                           int32_t selectMode, int32_t selectValue,
 *                                           int32_t devicesOnly);
 *      const char* MedMethodChangerStatusText(int32_t status, int32_t doorState);
 *      void    MedMethodGroupCountSuffix(GuiTreeDataO* groupNode, long count);
 *
 * DESCRIPTION
 *      The tree is rebuilt whole on every request the change count does not answer: one
 *      node per library (expanded), its bays (a bay of one drive is one node, a shared bay
 *      lists its drives), slots and entry/exit ports in device-tree order, standalone drives
 *      at the top level after the libraries walked before them. A library whose view is 1
 *      shows a "Drives" node with its bays and then its media by group (named groups, NO
 *      GROUP, BLANK, CLEANING, ASF, OTHER, UNKNOWN, BAD, OFFLINE, LOST), empty storage left
 *      out. Every node's GUI_TREE_DATA carries the class code, the text, an "Info" stanza
 *      with the "Identifier", the local machine name, an icon state and, as its attached
 *      object, the OBJ_UNIQUE item id of the device-tree item it stands for (none on group
 *      and "Drives" nodes).
 *
 *      A request that names a path, or whose user lacks "MANAGE_DEVICES", is answered with
 *      action 0 and an empty tree; every answer carries the device tree change count.
 */
#ifndef HV_MEDIAMANAGER_MEDVISTREE_H
#define HV_MEDIAMANAGER_MEDVISTREE_H

#include <stdint.h>

#include "core/msgbase.h"
#include "core/tree.h"
#include "medmgr.h"
#include "plugin/plgpath.h"

#ifdef __cplusplus
extern "C" {
#endif

/* GUI node types of the view by group. */
enum {
    MEDVIS_TYPE_GROUP = 1005401,
    MEDVIS_TYPE_DRIVES = 1005403,
    MEDVIS_TYPE_LOST = 1005141,
};

void MedMethodVisibleTreeOpenNode(MedMgrDoActionO* action, MsgMessageO* message, int32_t selectMode,
                                  int32_t devicesOnly, int32_t selectValue);
/* The whole tree into the empty tree given; 1 when it was walked. */
int32_t MedMethodVisibleTreeBuild(TreeO* tree, int32_t selectMode, int32_t devicesOnly, int32_t selectValue);
int32_t MedMethodVisibleTreeNodeData(GuiTreeDataO** out, MedMgrItemO* changerItem, TreeNodeO* node,
                                     int32_t storageChild, int32_t selectMode, int32_t selectValue,
                                     int32_t devicesOnly);
const char* MedMethodChangerStatusText(int32_t status, int32_t doorState);
void MedMethodGroupCountSuffix(GuiTreeDataO* groupNode, long count);

#ifdef __cplusplus
}
#endif

#endif
