/*
 * NAME
 *      plglistswitch - two list boxes with "-->" and "<--" between them, moving the selected
 *      entries from one to the other
 *
 * SYNOPSIS
 *      int32_t PlgCreateListSwitch(PlgScreenO* screen, int32_t* groupId, int32_t ownerValue,
 *                                  int32_t multiple, int32_t first, int32_t second,
 *                                  const char* label, PlgListSwitchContextO** context,
 *                                  const PlgListSwitchContextO* earlier);
 *      int32_t PlgListSwitchHandleCallback(MsgMessageO* message, PlgListSwitchContextO* context);
 *      int32_t PlgListSwitchAddListItems(PlgScreenO* screen, PlgListSwitchContextO* context,
 *                                        ListO* entries, int32_t which);
 *      int32_t PlgListSwitchGetAllListItems(ListO** out, TreeO* tree, PlgListSwitchContextO* context,
 *                                           int32_t which);
 *      int32_t PlgListSwitchGetSelectedItems(ListO** out, TreeO* tree,
 *                                            PlgListSwitchContextO* context, int32_t which);
 *
 * DESCRIPTION
 *      The control is a group box at root level holding the first (left) extended list, the
 *      two buttons (each with a callback action on itself) and the second list. The owner
 *      passes the GUI's callbacks to PlgListSwitchHandleCallback, which answers a press of
 *      either button with an update screen (1708) that holds the control rebuilt with the
 *      selected entries moved (unselected, keeping their ids, after the destination's own),
 *      or with PLUGIN_ERROR_KEEP_CONNECTION_MSG (1726) and the reason. "which" is 1 for the
 *      first list and anything else for the second. With earlier ids, every item of the
 *      control takes the id it had there. The owner owns the context.
 *
 *      Entries to add: OBJ_STRING (unselected, new id), PLG_LIST_SWITCH_ITEM_SELECTED (text
 *      and flag, new id) or a list-entry SCREEN_ITEM (text, flag and id).
 *
 *      KIND                            FORMAT
 *      PLG_LIST_SWITCH_CONTEXT         i;i;i;i;i;i;i;s;o;
 *      PLG_LIST_SWITCH_ITEM_SELECTED   o;b;
 *
 * DIAGNOSTICS
 *      Trace lines (LISTSWITCH); only the callback handler answers the GUI.
 */
#ifndef HV_PLUGIN_PLGLISTSWITCH_H
#define HV_PLUGIN_PLGLISTSWITCH_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "core/objwrappers.h"
#include "plugin/plgscreen.h"

#ifdef __cplusplus
extern "C" {
#endif

/* PLG_LIST_SWITCH_CONTEXT "i;i;i;i;i;i;i;s;o;" */
typedef struct PlgListSwitchContextO {
    int32_t groupId;    /* i */
    int32_t firstList;  /* i: left */
    int32_t secondList; /* i: right */
    int32_t unused;     /* i: 0 */
    int32_t toSecond;   /* i: the "-->" button */
    int32_t toFirst;    /* i: the "<--" button */
    int32_t ownerValue; /* i */
    char* label;        /* s: the group box label */
    void* further;      /* o: null */
} PlgListSwitchContextO;

/* PLG_LIST_SWITCH_ITEM_SELECTED "o;b;" */
typedef struct PlgListSwitchItemSelectedO {
    ObjStringO* text; /* o */
    int32_t selected; /* b */
} PlgListSwitchItemSelectedO;

int32_t PlgCreateListSwitch(PlgScreenO* screen, int32_t* groupId, int32_t ownerValue, int32_t multiple,
                            int32_t first, int32_t second, const char* label, PlgListSwitchContextO** context,
                            const PlgListSwitchContextO* earlier);
int32_t PlgListSwitchHandleCallback(MsgMessageO* message, PlgListSwitchContextO* context);
int32_t PlgListSwitchAddListItems(PlgScreenO* screen, PlgListSwitchContextO* context, ListO* entries,
                                  int32_t which);
int32_t PlgListSwitchGetAllListItems(ListO** out, TreeO* tree, PlgListSwitchContextO* context, int32_t which);
int32_t PlgListSwitchGetSelectedItems(ListO** out, TreeO* tree, PlgListSwitchContextO* context,
                                      int32_t which);

#ifdef __cplusplus
}
#endif

#endif
