/*
 * NAME
 *      treewalk - stepping, walks, searches and finds over trees
 *
 * SYNOPSIS
 *      int32_t TreeNextNode(TreeNodeO** out, TreeNodeO* node, int32_t onlyOpen);
 *      int32_t TreeWalk(TreeO* tree, TreeWalkFunctionT function, void* cookie, int32_t onlyOpen);
 *      int32_t TreeSearch(TreeNodeO** out, TreeO* tree, TreeSearchFunctionT function, void* cookie,
 *                         int32_t onlyOpen);
 *      int32_t TreeFindNode(TreeNodeO** out, TreeO* tree, void* object);
 *
 * DESCRIPTION
 *      Pre-order is a node, then its children's branches in child order, then its
 *      following siblings' branches. With onlyOpen set the children of a node are entered
 *      only when the node is open. No call gives a reference to the nodes it hands out.
 *
 *      A walk callback returns TREE_WALK_ABORT (stop, the walk returns 0),
 *      TREE_WALK_CONTINUE (enter the node's children next), TREE_WALK_PRUNE (skip the
 *      children) or TREE_WALK_PRUNE_BRANCH (skip the children and remove the node with its
 *      branch once the next node is known). A search callback gets the node's object and
 *      reports a match by returning exactly 1. Finds look for the very object, whatever
 *      the nodes' open flags.
 *
 *      Walks and searches along a level or to the end of a tree loop; only the branch
 *      forms (TreeWalkBranch, the post-order walks, TreeSearchBranch) nest one call per
 *      level of depth.
 */
#ifndef HV_CORE_TREEWALK_H
#define HV_CORE_TREEWALK_H

#include <stdint.h>

#include "core/tree.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { TREE_WALK_ABORT = 0, TREE_WALK_CONTINUE = 1, TREE_WALK_PRUNE = 2, TREE_WALK_PRUNE_BRANCH = 3 };

typedef int32_t (*TreeWalkFunctionT)(void* cookie, TreeNodeO* node);
typedef int32_t (*TreeWalkDepthFunctionT)(void* cookie, TreeNodeO* node, int32_t depth);
typedef int32_t (*TreeSearchFunctionT)(void* cookie, void* object);

/* ---- Stepping ---- */
int32_t TreeNextNode(TreeNodeO** out, TreeNodeO* node, int32_t onlyOpen);
int32_t TreeNextNodeWithDepth(TreeNodeO** out, TreeNodeO* node, int32_t onlyOpen, int32_t* depth);
int32_t TreePrevNode(TreeNodeO** out, TreeNodeO* node, int32_t onlyOpen);
int32_t TreeNextNodeAndBin(TreeNodeO** out, TreeNodeO* node, int32_t onlyOpen);

/* ---- Walks ---- */
int32_t TreeWalkFromNode(TreeNodeO* node, TreeWalkFunctionT function, void* cookie, int32_t onlyOpen);
int32_t TreeWalkFromNodeWithDepth(TreeNodeO* node, int32_t depth, TreeWalkDepthFunctionT function,
                                  void* cookie, int32_t onlyOpen);
int32_t TreeWalk(TreeO* tree, TreeWalkFunctionT function, void* cookie, int32_t onlyOpen);
int32_t TreeWalkWithDepth(TreeO* tree, TreeWalkDepthFunctionT function, void* cookie, int32_t onlyOpen);
int32_t TreeWalkBranch(TreeNodeO* node, TreeWalkFunctionT function, void* cookie, int32_t onlyOpen);
int32_t TreeWalkBranchPostOrder(TreeNodeO* node, TreeWalkFunctionT function, void* cookie);
int32_t TreeWalkPostOrder(TreeO* tree, TreeWalkFunctionT function, void* cookie);
int32_t TreeWalkUpFromNode(TreeNodeO* node, TreeWalkFunctionT function, void* cookie);

/* ---- Searches (on the objects) ---- */
int32_t TreeSearchFromNode(TreeNodeO** out, TreeNodeO* node, TreeSearchFunctionT function, void* cookie,
                           int32_t onlyOpen);
int32_t TreeSearch(TreeNodeO** out, TreeO* tree, TreeSearchFunctionT function, void* cookie,
                   int32_t onlyOpen);
int32_t TreeSearchBranch(TreeNodeO** out, TreeNodeO* node, TreeSearchFunctionT function, void* cookie,
                         int32_t onlyOpen);

/* ---- Finds (by object identity) ---- */
int32_t TreeFindNodeFromNode(TreeNodeO** out, TreeNodeO* node, void* object);
int32_t TreeFindNode(TreeNodeO** out, TreeO* tree, void* object);
int32_t TreeFindNodeInBranch(TreeNodeO** out, TreeNodeO* node, void* object);

#ifdef __cplusplus
}
#endif

#endif
