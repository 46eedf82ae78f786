/*
 * NAME
 *      guitreeupd - tree updates from plug-ins applied to a shown tree, keeping the user's
 *                   ticks and the open state of its nodes
 *
 * SYNOPSIS
 *      void    GuiHandleTreeUpdate(GuiAsyncReturnO* reply, GuiTreeHolderT* holder, TreeO** selection,
 *                                  TreeNodeO* select);
 *      void    GuiHandleTreeUpdateNoTicks(GuiAsyncReturnO* reply, GuiTreeHolderT* holder,
 *                                         TreeO** selection, TreeNodeO* select);
 *      void    GuiUpdateTreeWithOpenClose(GuiAsyncReturnO* reply, GuiTreeHolderT* holder,
 *                                         TreeO** selection, TreeNodeO* select, int32_t ticks);
 *      int32_t GuiAddTreeToHolder(GuiTreeHolderT* holder, TreeO* tree);
 *      int32_t GuiApplyTreeUpdate(GuiAsyncReturnO* reply, const GuiTreeControlT* control,
 *                                 TreeO** selection, TreeNodeO* select, int32_t ticks, int32_t keepOpen);
 *      int32_t GuiInitNodeDisplayData(void* cookie, TreeNodeO* node);
 *
 * DESCRIPTION
 *      The reply is the GUI_ASYNC_RETURN of a PLUGIN_UPDATE_TREE_MSG (1706) or
 *      PLUGIN_UPDATE_TREE_KEEP_CONNECTION_MSG (1719): its body a PLUGIN_UPDATE_TREE {action,
 *      new tree, node}, its request's body the PLUGIN_DO_ACTION that was sent and its
 *      request's second object the tree node the action was made on. An action whose
 *      PLUGIN_DO_ACTION has no node path works on the top of the tree.
 *
 *      ACTION  EFFECT
 *      1       update the node (top: show the new tree when its first node has data)
 *      2       replace the node's branch (top: show the new tree)
 *      11      prune the node's counterpart from the selection, then as 2
 *      4       add the new first node's children, with the selection's items below it
 *      6       as 4 without the selection's items
 *      5       open the node and add the selection's items below it
 *      7       insert the new first node above the node
 *      8, 9    promote the node's first (8) or second (9) child into its place
 *      10      update the nodes along the new tree's path
 *      other   nothing, and no refresh for 0
 *
 *      A reply whose new tree carries a GUI_SELECTION_TREE_EXTENSION in its extension list
 *      replaces the caller's selection tree first. The selection is merged back with ticks
 *      (GuiMergeSelectionAndDisplayTree) or without (the NoTicks form). With keepOpen, an
 *      action 2 first copies the open flags of the shown nodes onto the new nodes of the same
 *      path of names.
 *
 *      Every node of a received tree gets a zeroed GUI_PRIVATE_INFO in its GUI_TREE_DATA's
 *      first object field when that field is free, the top node of the branch taken over
 *      having its boolean set; a field that already carries a plug-in's object keeps it, and
 *      the last object field stays the node's relocation.
 *
 *      The shown tree stays its owner's: GuiAddTreeToHolder copies the new tree's nodes into
 *      the holder's own tree (same objects, new nodes) and draws it; a holder without a tree
 *      takes nothing. GuiApplyTreeUpdate is the same update against any tree control given by
 *      its routines; the Gui* forms use the holder's.
 *
 * DIAGNOSTICS
 *      Traced under "GUIUTIL"; a reply of the wrong shape changes nothing.
 */
#ifndef HV_GUI_MOTIF_GUITREEUPD_H
#define HV_GUI_MOTIF_GUITREEUPD_H

#include <stdint.h>

#include "core/tree.h"
#include "guicoms.h"
#include "xcontrols/xcontrols.h"

#ifdef __cplusplus
extern "C" {
#endif

/* GUI_PRIVATE_INFO "i;i;i;i;b;": the tree control's own words for a node. */
typedef struct GuiPrivateInfoO {
    int32_t word1; /* i */
    int32_t word2; /* i */
    int32_t word3; /* i */
    int32_t word4; /* i */
    int32_t top;   /* b: the top node of a branch taken over from a reply */
} GuiPrivateInfoO;

/* GUI_SELECTION_TREE_EXTENSION "o;o;": the selection sent with an action. */
typedef struct GuiSelectionTreeExtensionO {
    TreeO* selection; /* o */
    void* reserved;   /* o: null */
} GuiSelectionTreeExtensionO;

/* A tree control as the update sees it. */
typedef struct GuiTreeControlT {
    void* control;
    TreeO* (*tree)(void* control);                     /* the shown tree, or null */
    int32_t (*show)(void* control, TreeO* tree);       /* takes a new tree to show */
    int32_t (*select)(void* control, TreeNodeO* node); /* selects a shown node */
    void (*refresh)(void* control);                    /* draws again */
} GuiTreeControlT;

void GuiHandleTreeUpdate(GuiAsyncReturnO* reply, GuiTreeHolderT* holder, TreeO** selection,
                         TreeNodeO* select);
void GuiHandleTreeUpdateNoTicks(GuiAsyncReturnO* reply, GuiTreeHolderT* holder, TreeO** selection,
                                TreeNodeO* select);
void GuiUpdateTreeWithOpenClose(GuiAsyncReturnO* reply, GuiTreeHolderT* holder, TreeO** selection,
                                TreeNodeO* select, int32_t ticks);
int32_t GuiAddTreeToHolder(GuiTreeHolderT* holder, TreeO* tree);
int32_t GuiApplyTreeUpdate(GuiAsyncReturnO* reply, const GuiTreeControlT* control, TreeO** selection,
                           TreeNodeO* select, int32_t ticks, int32_t keepOpen);
/* A tree walk routine (TreeWalk): the node's zeroed GUI_PRIVATE_INFO, as a received tree's nodes
   get theirs; always 1, so the walk goes on. */
int32_t GuiInitNodeDisplayData(void* cookie, TreeNodeO* node);

#ifdef __cplusplus
}
#endif

#endif
