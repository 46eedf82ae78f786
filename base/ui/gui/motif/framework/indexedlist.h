/*
 * NAME
 *      indexedlist - the GUI's handle tables: pointers stored under indexes from 1
 *
 * SYNOPSIS
 *      IndexedListO* GuiIndexedListCreate(void);
 *      void  GuiIndexedListSetCapacity(IndexedListO* list, int32_t capacity);
 *      int32_t GuiIndexedListAddItem(IndexedListO* list, void* pointer);
 *      void* GuiIndexedListGetItem(IndexedListO* list, int32_t index);
 *      int32_t GuiIndexedListRemoveItem(IndexedListO* list, int32_t index);
 *      void* GuiIndexedListTakeItem(IndexedListO* list, int32_t index);
 *      int32_t GuiIndexedListGetCount(IndexedListO* list);
 *      int32_t GuiIndexedListGetFreeCapacity(IndexedListO* list);
 *      void  GuiIndexedListDestroy(IndexedListO** list);
 *
 * DESCRIPTION
 *      A screen is named by its index, never by a pointer, in the requests it sends and the
 *      callbacks it installs, so that a reply for a closed screen finds nothing. Items are
 *      appended in index order and never taken out: freeing one clears its used flag and
 *      pointer and keeps its index for the next add, so the indexes are always 1 to the
 *      number of items. The list does not own the pointers it stores.
 *
 *      The capacity is -1 (unbounded) at creation and is compared unsigned, so only the
 *      largest unsigned value is unbounded; free items are reused before it is looked at,
 *      so at most capacity pointers are stored at once.
 *
 * DIAGNOSTICS
 *      Every failure is traced under "GUIINDEXEDLIST" and answered with -1, 0 or null; the
 *      list is left as it was.
 */
#ifndef HV_GUI_MOTIF_INDEXEDLIST_H
#define HV_GUI_MOTIF_INDEXEDLIST_H

#include <stdint.h>

#include "core/list.h"

#ifdef __cplusplus
extern "C" {
#endif

/* INDEXED_LIST, format "o;i;o;". */
typedef struct IndexedListO {
    ListO* items;     /* o: LIST of INDEXED_LIST_ITEM, in index order */
    int32_t capacity; /* i: -1 unbounded */
    void* last;       /* o: left null */
} IndexedListO;

/* INDEXED_LIST_ITEM, format "b;i;p;o;". */
typedef struct IndexedListItemO {
    int32_t used;  /* b: a pointer is stored */
    int32_t index; /* i: from 1, never changed */
    void* pointer; /* p: the caller's, not owned */
    void* last;    /* o: left null */
} IndexedListItemO;

IndexedListO* GuiIndexedListCreate(void);
void GuiIndexedListSetCapacity(IndexedListO* list, int32_t capacity);
int32_t GuiIndexedListAddItem(IndexedListO* list, void* pointer);
void* GuiIndexedListGetItem(IndexedListO* list, int32_t index);
int32_t GuiIndexedListRemoveItem(IndexedListO* list, int32_t index);
void* GuiIndexedListTakeItem(IndexedListO* list, int32_t index);
int32_t GuiIndexedListGetCount(IndexedListO* list);
int32_t GuiIndexedListGetFreeCapacity(IndexedListO* list);
void GuiIndexedListDestroy(IndexedListO** list);

#ifdef __cplusplus
}
#endif

#endif
