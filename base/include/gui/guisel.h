/*
 * NAME
 *      guisel - selection trees: the ticks and crosses a user sets on browse trees, kept
 *      apart from the trees shown and merged back into them
 *
 * SYNOPSIS
 *      int32_t    GuiProcessTickAreaSelected(TreeO* selection, TreeNodeO* node);
 *      TreeNodeO* GuiAddToSelectionTree(TreeO* selection, TreeNodeO* node);
 *      int32_t    GuiMergeSelectionAndDisplayTree(TreeO* selection, TreeNodeO* node);
 *      int32_t    GuiMergeSelectionAndDisplayTreeNoTicks(TreeO* selection, TreeNodeO* node);
 *      int32_t    GuiCheckOnPeers(void* selection, TreeNodeO* node);
 *      int32_t    GuiDisableSubmit(TreeNodeO* node);
 *      int32_t    GuiProcessNodeRenameInfo(TreeO* selection, GuiTreeDataO* source, ListO* path);
 *      int32_t    GuiProcessRename(TreeO* selection, TreeNodeO* source, TreeNodeO* node);
 *      int32_t    GuiAddSelectionItemsToDisplayNode(TreeNodeO* node, TreeO* selection);
 *
 * DESCRIPTION
 *      Both trees hold GUI_TREE_DATA (see guitree.h): flag2 ticked, flag3 crossed, flag1 in
 *      selection, selection the tick state, excluded exclusive, flag4 disabled, rename the
 *      relocation. The selection tree holds only the marked nodes and the chain of
 *      ancestors leading to each; a node is found in either tree by its chain of node
 *      types and matching names, top down, the first match at each level winning.
 *
 *      STATE   MEANING                                             TICKED  CROSSED
 *      1       not selected, nothing selected below                0       0
 *      2       ticked, whole branch                                1       0
 *      3       ticked, with exceptions below                       1       0
 *      4       crossed, whole branch                               0       1
 *      5       crossed, with exceptions below                      0       1
 *      6       included through a ticked ancestor                  0       0
 *      7       as 6, with exceptions below                         0       0
 *      8       excluded through a crossed ancestor                 0       0
 *      9       as 8, with exceptions below                         0       0
 *      10      not selected, something below selected              0       0
 *
 *      GuiProcessTickAreaSelected handles a click on a display node's tick area: ticks
 *      an unselected or excluded node, crosses an included one, takes a mark away; then
 *      recomputes the ancestors, the exclusive peers and merges. Stanza keys of the node
 *      or an ancestor ("Disable Ticks", "Disable Crosses", "Prune Ticks", "Prune Crosses")
 *      and of the node alone ("Disable Parents Peers", "Disable Submit") govern it.
 *
 *      Nodes GuiAddToSelectionTree places in the selection hold the display nodes' own
 *      data objects, so a mark set on either side shows on both. After copying the marks
 *      it prunes every child branch of the reached node: unmarked leaves go, other nodes
 *      stay with their marks cleared.
 *
 *      GuiMergeSelectionAndDisplayTree takes marks from the selection into the display
 *      nodes from the given one to the end of its tree, recomputes their states, shows
 *      marked nodes that the display lacks in grey ("format" stanza, "rowcolour" 8355711)
 *      at their sorted place under open parents, and refreshes the exclusive peers; the
 *      NoTicks form only refreshes the peers. Both give 0 for a null argument, else 1.
 *
 *      GuiCheckOnPeers is a TreeWalk callback (cookie: the selection tree): an exclusive
 *      node that is open, ticked or included in the selection disables its peers, else it
 *      enables them. It always continues.
 *
 *      GuiProcessNodeRenameInfo gives the selection node at a path (LIST of PATH_COMPONENT)
 *      a copy of the source's relocation; GuiProcessRename records or withdraws a display
 *      node's relocation in the selection; GuiAddSelectionItemsToDisplayNode replaces a
 *      display node's children by its counterpart's in the selection, in reverse order.
 *
 * DIAGNOSTICS
 *      Trace tag GUITREE. A click on a node of another state traces "non tick cross type";
 *      a removal from a selection that lacks the node traces why and removes nothing.
 */
#ifndef HV_GUI_GUISEL_H
#define HV_GUI_GUISEL_H

#include <stdint.h>

#include "core/list.h"
#include "core/tree.h"
#include "plugin/plgpath.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The row colour of a selected node the display does not hold: 0x7F7F7F. */
#define GUI_SELECTION_GREY_ROWCOLOUR 8355711

int32_t GuiProcessTickAreaSelected(TreeO* selection, TreeNodeO* node);
TreeNodeO* GuiAddToSelectionTree(TreeO* selection, TreeNodeO* node);
int32_t GuiMergeSelectionAndDisplayTree(TreeO* selection, TreeNodeO* node);
int32_t GuiMergeSelectionAndDisplayTreeNoTicks(TreeO* selection, TreeNodeO* node);
int32_t GuiCheckOnPeers(void* selection, TreeNodeO* node);
int32_t GuiDisableSubmit(TreeNodeO* node);
int32_t GuiProcessNodeRenameInfo(TreeO* selection, GuiTreeDataO* source, ListO* path);
int32_t GuiProcessRename(TreeO* selection, TreeNodeO* source, TreeNodeO* node);
int32_t GuiAddSelectionItemsToDisplayNode(TreeNodeO* node, TreeO* selection);

#ifdef __cplusplus
}
#endif

#endif
