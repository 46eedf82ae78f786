/*
 * NAME
 *      plgseltree - the user's selection tree as a flat list of selection sets
 *
 * SYNOPSIS
 *      int32_t PlgSelTreeGetSelections(ListO** out, TreeO* tree, void* cookie, PlgSelTreeResetT reset,
 *                                      PlgSelTreeSetPathT setPath, PlgSelTreeAppendT append,
 *                                      PlgSelTreeCurrentPathT currentPath, PlgSelTreeCompareT compare);
 *      PathComponentO* PlgSelTreeGetComponent(void* set);   ... and the other accessors
 *      void    PlgSelTreeShowSelectionSets(ListO* list);
 *
 * DESCRIPTION
 *      The GUI's selection tree holds GUI_TREE_DATA nodes ticked for inclusion (selection
 *      state 1), marked excluded, or given a GUI_RELOCATE_NODE {new name, new location} for a
 *      restore. Every included node becomes one selection set: its component, the path of
 *      parents from the root-level node down, a tree of the items excluded below it, its
 *      depth, and where a restore writes it. A node below an included one that was given a
 *      new name or location is excluded from the outer set and ticked, so that it becomes a
 *      set of its own with its own restore target.
 *
 *      How a path is spelled is the caller's: the five routines get the caller's cookie
 *      first. reset starts a new path; setPath(cookie, 0, location) replaces it by a
 *      location; append(cookie, node type, name) adds one component; currentPath(cookie)
 *      gives the path so far (the caller keeps it; the set takes a copy); compare(cookie,
 *      object of an exclusions-tree node, PATH_COMPONENT) is 1 when both name the same item.
 *
 *      The list is a LIST of PLG_SEL_TREE_SELECTION_SET holding the selection tree as its
 *      cookie; the caller owns it. Accessors give the field without a reference, or 0 when
 *      the argument is not a selection set.
 *
 *      KIND                          FORMAT            BODY
 *      PLG_SEL_TREE_SELECTION_SET    o;o;o;i;p;s;s;    PlgSelTreeSelectionSetO
 *      GUI_RELOCATE_NODE             s;s;              GuiRelocateNodeO
 *
 * DIAGNOSTICS
 *      0 for a missing place for the list, a selection tree that is not a TREE, a missing
 *      routine, or a set-path routine that fails while restore paths are worked out (no list
 *      is handed out then).
 */
#ifndef HV_PLUGIN_PLGSELTREE_H
#define HV_PLUGIN_PLGSELTREE_H

#include <stdint.h>

#include "core/list.h"
#include "core/tree.h"
#include "plugin/plgpath.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PlgSelTreeSelectionSetO {
    PathComponentO* component; /* o: {node name, node type} */
    ListO* parents;            /* o: LIST of PATH_COMPONENT, root-level node first */
    TreeO* exclusions;         /* o: root OBJ_STRING (the node's name), PATH_COMPONENTs below; or null */
    int32_t depth;             /* i: parents plus one */
    TreeNodeO* node;           /* p: the selection-tree node, no reference */
    char* restorePath;         /* s: owned */
    char* restoreName;         /* s: owned */
} PlgSelTreeSelectionSetO;

/* The rename record of a GUI tree node. */
typedef struct GuiRelocateNodeO {
    char* newName;     /* s: or null */
    char* newLocation; /* s: or null */
} GuiRelocateNodeO;

typedef int32_t (*PlgSelTreeResetT)(void* cookie);
typedef int32_t (*PlgSelTreeSetPathT)(void* cookie, int32_t reserved, const char* location);
typedef int32_t (*PlgSelTreeAppendT)(void* cookie, int32_t type, const char* name);
typedef const char* (*PlgSelTreeCurrentPathT)(void* cookie);
typedef int32_t (*PlgSelTreeCompareT)(void* cookie, void* item, PathComponentO* component);

int32_t PlgSelTreeGetSelections(ListO** out, TreeO* tree, void* cookie, PlgSelTreeResetT reset,
                                PlgSelTreeSetPathT setPath, PlgSelTreeAppendT append,
                                PlgSelTreeCurrentPathT currentPath, PlgSelTreeCompareT compare);
PathComponentO* PlgSelTreeGetComponent(void* set);
ListO* PlgSelTreeGetParents(void* set);
TreeO* PlgSelTreeGetExclusions(void* set);
int32_t PlgSelTreeGetDepth(void* set);
TreeNodeO* PlgSelTreeGetTreeNode(void* set);
char* PlgSelTreeGetRestorePath(void* set);
char* PlgSelTreeGetRestoreName(void* set);
void PlgSelTreeShowSelectionSets(ListO* list);

#ifdef __cplusplus
}
#endif

#endif
