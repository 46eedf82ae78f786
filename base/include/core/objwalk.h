/*
 * NAME
 *      objwalk - visit every object reachable from a root, once each
 *
 * SYNOPSIS
 *      int32_t      ObjWalk(void** root, ObjWalkVisitorT visitor, void* argument, int32_t reserved);
 *      ObjWalkMapT* ObjWalkMapNew(void);
 *      int32_t      ObjWalkMapAddObject(ObjWalkMapT* map, const void* object);
 *      int32_t      ObjWalkMapRemoveObject(ObjWalkMapT* map, const void* object);
 *      void         ObjWalkMapRelease(ObjWalkMapT** map);
 *
 * DESCRIPTION
 *      The walker follows o and L fields, list items and tree node objects (and the cookie
 *      of every list and tree). For each reference it calls the visitor with the address of
 *      the variable that holds it; the visitor's answer decides what happens next:
 *
 *      RESULT  OBJECT REFERENCE                         LIST OR TREE NODE
 *      0       stop the walk                            stop the walk
 *      1       walk into the object (the visitor may    walk into the node's item or object
 *              first have put another one in place)     (the node variable must not change)
 *      2       go on, not into the object               go on, skip the node
 *      3       release the reference, go on             remove the list node / prune the
 *                                                       tree node with its subtree
 *      4       the visitor dealt with it; go on         not allowed (ends the process)
 *      5+      stop the walk                            stop the walk
 *
 *      An object whose reference count is 2 or more is entered in the visited map and is
 *      offered to the visitor only once. ObjWalk returns 1 when the walk completed or was
 *      stopped by a result of 5 or more, 0 when it was stopped by 0 or failed; the
 *      reserved argument must be 0.
 *
 *      The walk recurses in the depth of nesting and iterates along lists and sibling chains.
 *
 * DIAGNOSTICS
 *      A field of type 0 or an l field met inside an object is traced at level ALWAYS and
 *      stops the walk after ProcCrash(0). A visitor that changes or replaces a node
 *      variable ends the process (ProcCrash(1)).
 */
#ifndef HV_CORE_OBJWALK_H
#define HV_CORE_OBJWALK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Visitor results. */
enum { OBJ_WALK_STOP = 0, OBJ_WALK_ENTER = 1, OBJ_WALK_SKIP = 2, OBJ_WALK_RELEASE = 3, OBJ_WALK_HANDLED = 4 };

typedef int32_t (*ObjWalkVisitorT)(void* argument, void** variable);

/* The set of shared objects already visited. */
typedef struct ObjWalkMapT ObjWalkMapT;

int32_t ObjWalk(void** root, ObjWalkVisitorT visitor, void* argument, int32_t reserved);

ObjWalkMapT* ObjWalkMapNew(void);
int32_t ObjWalkMapAddObject(ObjWalkMapT* map, const void* object);
int32_t ObjWalkMapRemoveObject(ObjWalkMapT* map, const void* object);
void ObjWalkMapRelease(ObjWalkMapT** map);

#ifdef __cplusplus
}
#endif

#endif
