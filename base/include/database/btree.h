/*
 * NAME
 *      btree - the B-tree index of an indexed field, kept in the table's block file
 *
 * SYNOPSIS
 *      int32_t IndxGetKeyInfoFromRecord(IndxKeyInfoO** keyInfo, IndxCursorO* cursor,
 *                                       const ObjDataT* blob);
 *      int32_t IndxInsertKey(IndxCursorO* cursor, int32_t recordOffset, const ObjDataT* blob);
 *      int32_t IndxDeleteKey(IndxCursorO* cursor, const ObjDataT* blob);
 *      int32_t IndxFind(IndxCursorO* cursor, IndxKeyInfoO* keyInfo);
 *
 *      int32_t IndxSearchNode(const IndxFieldO* field, const unsigned char* node,
 *                             const IndxNodeKeyT* key, int32_t* position);
 *      int32_t IndxInsertKeyIntoNode(IndxFieldO* field, int32_t block, int32_t position,
 *                                    const IndxNodeKeyT* key);
 *      int32_t IndxAddKeyIntoExistingNode(IndxFieldO* field, int32_t block, int32_t position,
 *                                         const IndxNodeKeyT* key);
 *      int32_t IndxSplitLeft(IndxFieldO* field, int32_t block, const IndxNodeKeyT* key);
 *      int32_t IndxSplitRight(IndxFieldO* field, int32_t block, int32_t position,
 *                             const IndxNodeKeyT* key);
 *      int32_t IndxFixupParent(IndxFieldO* field, int32_t block);
 *      int32_t IndxDeleteKeyFromNode(IndxFieldO* field, int32_t block, int32_t position);
 *      int32_t IndxMoveEntries(IndxFieldO* field, int32_t fromBlock, int32_t fromPosition,
 *                              int32_t count, int32_t toBlock, int32_t toPosition,
 *                              int32_t heapStart);
 *      int32_t IndxPutKeyIntoNode(unsigned char* node, int32_t position, const IndxNodeKeyT* key);
 *
 * DESCRIPTION
 *      A key is a field's value from a record BLOB plus the record id; the tree maps it to
 *      the record's offset in the records file. Insert and delete work on the tree of the
 *      cursor's field and leave the operation open: the caller ends it with
 *      IndxUpdateTable or backs it out with BlckBackoutAll. A failure sets the cursor's
 *      result: 1 null string, 2 key too long, 3 negative count, 6 key exists, 7 key
 *      missing. The node layout is in btree.cpp.
 *
 *      The node operations are the steps insert and delete are made of. A node is named by
 *      its block number, or, for the two that only touch its bytes, by the address
 *      IndxGetNode gave; they run inside an open operation on the field's block file and
 *      return 1 on success, 0 on failure (bad arguments, a damaged node, a key that does
 *      not fit).
 *      IndxSearchNode      binary search of a node: 1 when the key is there (position is
 *                          its place), 0 when not (position is that of the first greater
 *                          entry), -1 on bad arguments.
 *      IndxInsertKeyIntoNode  the key at position: in place when it fits
 *                          (IndxAddKeyIntoExistingNode), else split left at position 0,
 *                          else split right.
 *      IndxAddKeyIntoExistingNode  shift the entries from position up, put the key there;
 *                          a new smallest key is carried to the parent.
 *      IndxSplitLeft       the key, below every key of the full node, alone in a new node
 *                          to its left.
 *      IndxSplitRight      entries position..N-1 to a new node to the right; the key to the
 *                          side that then keeps more free space.
 *      IndxFixupParent     the node's entry in its parent replaced by its smallest key.
 *      IndxDeleteKeyFromNode  remove entry position; an emptied node leaves the tree.
 *      IndxMoveEntries     count entries from fromPosition to toPosition of the same or
 *                          another node, their heap bytes placed right below heapStart
 *                          bytes of heap (ignored for fixed keys), their cumulative sizes
 *                          corrected; the children of entries that reach another interior
 *                          node get it as parent. Counts are the caller's, and so is the
 *                          choice of a place that holds nothing still needed.
 *      IndxPutKeyIntoNode  write the key as entry position, its heap bytes right below
 *                          those of the entry before it; the count is the caller's.
 */
#ifndef HV_DATABASE_BTREE_H
#define HV_DATABASE_BTREE_H

#include <stdint.h>

#include "core/objbase.h"
#include "database/indx.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct IndxCursorO IndxCursorO;

/* INDX_KEY_INFO, format "i;i;o;i;i;". */
typedef struct IndxKeyInfoO {
    int32_t keyKind;      /* i: INDX_KEY_* of the field */
    int32_t recordId;     /* i: record id */
    void* value;          /* o: OBJ_INTEGER, OBJ_INT64 or OBJ_DATA_FIELD; null for INDX_KEY_ID */
    int32_t recordOffset; /* i: offset of the record in the records file */
    int32_t childBlock;   /* i: child block number (interior entries) */
} IndxKeyInfoO;

/* A node entry as the node operations take it: the four words of the entry and, for keys
 * kept in the heap, the key bytes (which stay the caller's). */
typedef struct IndxNodeKeyT {
    int32_t recordId;           /* record id */
    uint32_t word1;             /* value word 1 (fixed keys; heap keys: written from length) */
    uint32_t word2;             /* value word 2 (fixed keys; heap keys: written when stored) */
    int32_t target;             /* record offset in a leaf, child block in an interior node */
    const unsigned char* bytes; /* heap keys: the key bytes, with a string's zero */
    int32_t length;             /* heap keys: their count */
} IndxNodeKeyT;

int32_t IndxGetKeyInfoFromRecord(IndxKeyInfoO** keyInfo, IndxCursorO* cursor, const ObjDataT* blob);
int32_t IndxInsertKey(IndxCursorO* cursor, int32_t recordOffset, const ObjDataT* blob);
int32_t IndxDeleteKey(IndxCursorO* cursor, const ObjDataT* blob);
int32_t IndxFind(IndxCursorO* cursor, IndxKeyInfoO* keyInfo);

/* Node operations (see above). */
int32_t IndxSearchNode(const IndxFieldO* field, const unsigned char* node, const IndxNodeKeyT* key,
                       int32_t* position);
int32_t IndxInsertKeyIntoNode(IndxFieldO* field, int32_t block, int32_t position, const IndxNodeKeyT* key);
int32_t IndxAddKeyIntoExistingNode(IndxFieldO* field, int32_t block, int32_t position,
                                   const IndxNodeKeyT* key);
int32_t IndxSplitLeft(IndxFieldO* field, int32_t block, const IndxNodeKeyT* key);
int32_t IndxSplitRight(IndxFieldO* field, int32_t block, int32_t position, const IndxNodeKeyT* key);
int32_t IndxFixupParent(IndxFieldO* field, int32_t block);
int32_t IndxDeleteKeyFromNode(IndxFieldO* field, int32_t block, int32_t position);
int32_t IndxMoveEntries(IndxFieldO* field, int32_t fromBlock, int32_t fromPosition, int32_t count,
                        int32_t toBlock, int32_t toPosition, int32_t heapStart);
int32_t IndxPutKeyIntoNode(unsigned char* node, int32_t position, const IndxNodeKeyT* key);

#ifdef __cplusplus
}
#endif

#endif
