/*
 * NAME
 *      list - doubly linked lists of objects
 *
 * SYNOPSIS
 *      ListO*  ListNewFromPool(uint32_t itemKind, MemPoolId pool);
 *      int32_t ListAddLastItem(ListO* list, void* object);
 *      int32_t ListPushLastItemInternal(ListO* list, void** variable);
 *      int32_t ListPopFirstItemInternal(ListO* list, void** out);
 *      int32_t ListWalk(ListO* list, ListWalkFunctionT function, void* cookie);
 *      int32_t ListSetExtensionItem(ListO** variable, void* object);
 *      int32_t ListSort(ListO* list, ObjCompareT compare);
 *
 * DESCRIPTION
 *      A list is an object of the kind LIST whose nodes are objects of the kind LISTNODE.
 *      The list owns its node chain (through first, then each node's next) and every node
 *      owns one reference to its item; last and previous are links that own nothing.
 *      Releasing the list releases every node, every item and the cookie.
 *
 *      A list with item kind 0 takes objects of any kind; otherwise every item carries
 *      that kind's magic. Add and insert take a new reference (the caller keeps its own);
 *      push takes over the caller's reference and clears the caller's variable, on success
 *      only; pop hands the list's reference to the caller; get and find give a new
 *      reference; remove releases the item with its node.
 *
 *      Nodes are made in the pool of the list (of the neighbouring node for inserts);
 *      lists and scratch arrays the module makes for itself come from the default pool.
 *
 *      An extension list is a variable holding null or a list of item kind 0 with at most
 *      one item of each kind: optional objects hung on a record.
 *
 * DIAGNOSTICS
 *      A wrong argument (not a list, not a node, an item of the wrong kind) is traced at
 *      level ALWAYS, usually followed by ProcCrash(0); the call then fails and changes
 *      nothing. A null list fails without a trace.
 */
#ifndef HV_CORE_LIST_H
#define HV_CORE_LIST_H

#include <stdint.h>

#include "core/context.h"
#include "core/memory.h"
#include "core/objbase.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Kind of a null item in the by-kind operations. */
#define LIST_NULL_ITEM_KIND 0xffffffffu

typedef struct ListNodeO ListNodeO;
typedef struct ListO ListO;

/* LISTNODE, format "L;l;L;l;". */
struct ListNodeO {
    ListNodeO* next;     /* L: following node, owned; null at the end */
    ListNodeO* previous; /* l: preceding node; null at the head */
    void* item;          /* L: the object held, one reference */
    ListO* list;         /* l: the list the node belongs to */
};

/* LIST, format "i;i;L;l;o;". */
struct ListO {
    uint32_t itemKind; /* i: magic every item must carry; 0 = any kind */
    int32_t count;     /* i: nodes in the list */
    ListNodeO* first;  /* L: first node; the list owns the chain through it */
    ListNodeO* last;   /* l: last node */
    void* cookie;      /* o: one object held for the owner's use, or null */
};

/* compare(object, item): non-zero when they match. */
typedef int32_t (*ListMatchFunctionT)(void* object, void* item);
/* function(cookie, node): 1 goes on, any other value stops the walk. */
typedef int32_t (*ListWalkFunctionT)(void* cookie, ListNodeO* node);
/* function(cookie, item): non-zero is a match. */
typedef int32_t (*ListSearchFunctionT)(void* cookie, void* item);

/* ---- Module ---- */
int32_t ListInitialize(void);
int32_t ListInitializeThread(HvContextT* context);
void ListReleaseThread(HvContextT* context);
void ListCleanup(void);

/* ---- Creation ---- */
int32_t ListCreateFromPool(ListO** out, uint32_t itemKind, MemPoolId pool);
ListO* ListNewFromPool(uint32_t itemKind, MemPoolId pool);

/* ---- Adding ---- */
int32_t ListAddFirstItem(ListO* list, void* object);
int32_t ListAddLastItem(ListO* list, void* object);
int32_t ListPushFirstItemInternal(ListO* list, void** variable);
int32_t ListPushLastItemInternal(ListO* list, void** variable);
int32_t ListAddUniqueItem(ListO* list, ListMatchFunctionT compare, void* object);
int32_t ListInsertBefore(ListNodeO* node, void* object);
int32_t ListInsertAfter(ListNodeO* node, void* object);
int32_t ListAddObject(ListO* list, void* object);
int32_t ListPushObjectInternal(ListO* list, void** variable);

/* ---- Removing ---- */
int32_t ListRemoveFirstItem(ListO* list);
int32_t ListRemoveLastItem(ListO* list);
int32_t ListRemoveItem(ListNodeO* node);
int32_t ListPopFirstItemInternal(ListO* list, void** out);
int32_t ListPopLastItemInternal(ListO* list, void** out);
int32_t ListReleaseAll(ListO* list);
int32_t ListRemoveObjectInternal(ListO* list, uint32_t kind);
int32_t ListPopObjectInternal(void** out, ListO* list, uint32_t kind);

/* ---- Copies and merges ---- */
int32_t ListAppend(ListO* to, ListO* from);
void ListJoin(ListO* to, ListO* from);
int32_t ListClone(ListO** out, ListO* list); /* its result carries no status */
int32_t ListDuplicate(ListO** out, ListO* list);
int32_t ListDuplicateRange(ListO** out, ListO* list, int32_t n);

/* ---- Walking and searching ---- */
int32_t ListWalk(ListO* list, ListWalkFunctionT function, void* cookie);
int32_t ListWalkBackwards(ListO* list, ListWalkFunctionT function, void* cookie);
int32_t ListSearch(ListO* list, ListSearchFunctionT function, void* cookie, ListNodeO** out);
int32_t ListSearchBackwards(ListO* list, ListSearchFunctionT function, void* cookie, ListNodeO** out);
int32_t ListFindNode(ListNodeO** out, ListO* list, void* object);
int32_t ListFindObjectInternal(void** out, ListO* list, uint32_t kind);

/* ---- Positions (1-based) ---- */
int32_t ListGetNthItem(void** out, ListO* list, int32_t n);
int32_t ListGetNthNode(ListNodeO** out, ListO* list, int32_t n);
int32_t ListSetNthItem(void* object, ListO* list, int32_t n);
int32_t ListGetItemIndex(ListNodeO* node); /* 0-based; -1 for a non-node */
int32_t ListNodeReplaceObject(ListNodeO* node, void* object);
void ListGetItemCount(ListO* list, int32_t* out);

/* ---- Other operations ---- */
int32_t ListRotate(void** out, ListO* list);
int32_t ListSetCookie(ListO* list, void* cookie);
int32_t ListVerify(ListO* list);

/* ---- Extension lists ---- */
int32_t ListSetExtensionItem(ListO** variable, void* object);
int32_t ListGetExtensionItem(void** out, ListO* list, uint32_t kind);
int32_t ListRemoveExtensionItem(ListO* list, uint32_t kind);

/* ---- Sorting: compare(a, b) is -1 when a goes first, 0 when equal, 1 after ---- */
int32_t ListSort(ListO* list, ObjCompareT compare);
int32_t ListSortWithCookie(ListO* list, ObjCompareWithCookieT compare, void* cookie);
int32_t ListHeapSort(ListO* list, ObjCompareWithCookieT compare, void* cookie, int32_t* changed);

#ifdef __cplusplus
}
#endif

/* The names callers know, over the entry points that take untyped variables. */
#define ListPushFirstItem(list, variable) ListPushFirstItemInternal((list), (void**)(variable))
#define ListPushLastItem(list, variable) ListPushLastItemInternal((list), (void**)(variable))
#define ListPushObject(list, variable) ListPushObjectInternal((list), (void**)(variable))
#define ListPopFirstItem(list, out) ListPopFirstItemInternal((list), (void**)(out))
#define ListPopLastItem(list, out) ListPopLastItemInternal((list), (void**)(out))
#define ListPopObject(out, list, kind) ListPopObjectInternal((void**)(out), (list), (kind))
#define ListFindObject(out, list, kind) ListFindObjectInternal((void**)(out), (list), (kind))
#define ListRemoveObject(list, kind) ListRemoveObjectInternal((list), (kind))

#endif
