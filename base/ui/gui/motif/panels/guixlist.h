/*
 * NAME
 *      guixlist - extended lists: the rows of a Motif list, each with a data attachment, and
 *                 rows moved with their attachments between two lists
 *
 * SYNOPSIS
 *      int32_t GuiXListCreate(GuiXList** out, Widget* listWidget);
 *      void    GuiXListDestroy(GuiXList* list);
 *      int32_t GuiXListAddItemAtPosition(GuiXList* list, XmString item, int32_t position);
 *      int32_t GuiXListSetData(GuiXList* list, const void* data, int32_t size, int32_t position);
 *      int32_t GuiXListGetData(ObjDataFieldO** out, GuiXList* list, int32_t position);
 *      int32_t GuiXListMoveSelected(GuiXList* source, GuiXList* destination, XmString* items,
 *                                   int* positions, int32_t count, int32_t deleteFromSource);
 *      ... and the further operations below.
 *
 * DESCRIPTION
 *      Row n (from 1, as in XmList) carries attachment n, an OBJ_DATA_FIELD; a new row's is
 *      empty. The widget is read through the screen's variable at every use. An insert is
 *      taken at 0 (append) to count + 1, a data store at 0 (the last row) to count; other
 *      positions are refused with 0 and change nothing. A move appends each valid selected
 *      row with a copy of its attachment to the destination and, with deleteFromSource 1,
 *      removes exactly the rows it moved from the source, highest first. A null record
 *      makes every operation give 0.
 *
 * DIAGNOSTICS
 *      Traced under "GUIXLIST".
 */
#ifndef HV_GUI_MOTIF_GUIXLIST_H
#define HV_GUI_MOTIF_GUIXLIST_H

#include <stdint.h>

#include <Xm/Xm.h>

#include "core/list.h"
#include "core/objwrappers.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GuiXList {
    Widget* listWidget; /* the screen's variable holding the XmList */
    ListO* attachments; /* OBJ_DATA_FIELD, one a row, in row order */
} GuiXList;

int32_t GuiXListCreate(GuiXList** out, Widget* listWidget);
void GuiXListDestroy(GuiXList* list);
int32_t GuiXListDeleteAll(GuiXList* list);
int32_t GuiXListCount(GuiXList* list);
int32_t GuiXListIsValidPosition(GuiXList* list, int32_t position);
int32_t GuiXListAddItem(GuiXList* list, XmString item);
int32_t GuiXListAddString(GuiXList* list, const char* text);
int32_t GuiXListAddItemAtPosition(GuiXList* list, XmString item, int32_t position);
int32_t GuiXListAddStringAtPosition(GuiXList* list, const char* text, int32_t position);
int32_t GuiXListSetData(GuiXList* list, const void* data, int32_t size, int32_t position);
int32_t GuiXListAddItemWithData(GuiXList* list, XmString item, const void* data, int32_t size);
int32_t GuiXListAddStringWithData(GuiXList* list, const char* text, const void* data, int32_t size);
int32_t GuiXListDeletePosition(GuiXList* list, int32_t position);
int32_t GuiXListDeleteItem(GuiXList* list, XmString item);
int32_t GuiXListGetData(ObjDataFieldO** out, GuiXList* list, int32_t position);
int32_t GuiXListGetSelections(GuiXList* list, int** positions, XmString** items, int32_t* count);
int32_t GuiXListMoveSelected(GuiXList* source, GuiXList* destination, XmString* items, int* positions,
                             int32_t count, int32_t deleteFromSource);

#ifdef __cplusplus
}
#endif

#endif
