/*
 * NAME
 *      guistanza - settings screens made from option stanzas, their button row, and the
 *      entries read back into the stanzas
 *
 * SYNOPSIS
 *      int32_t GuiCreateScreenFromStnzList(PlgScreenO** out, ListO* stanzas, int32_t access,
 *                                          int32_t* lastId);
 *      int32_t GuiAddButtonsToStanzaScreen(PlgScreenO* screen, int32_t anchor, int32_t count,
 *                                          ListO* labels);
 *      int32_t GuiUpdateStnzListFromScreen(PlgScreenO* screen, char** error);
 *      int32_t GuiUpdateStnzListFromTree(char** error, int32_t* counter, ListO* stanzas, TreeO* tree);
 *      int32_t GuiUpdateStnzListFromUserData(char** error, int32_t* counter, TreeO* items,
 *                                            GuiUserTagLookupT lookup, ListO* stanzas);
 *
 * DESCRIPTION
 *      One option stanza ("Type", "Value", "Multiplier", "Label Id", access levels, ...)
 *      becomes one input item, tagged with its number in list order (from 1, or after the
 *      caller's counter). The screen keeps the stanza list as its user data.
 *
 *      With n buttons, button i (from 0) has id 39999 - i and reports it through an action
 *      of type 5; the row/column manager holding them has id 39999 - n and the anchor item
 *      is attached above it. Without labels, or past the end of the label list (OBJ_STRING
 *      items), the labels are "  OK  ", "Cancel", "Defaults" and then "-".
 *
 *      The update runs two passes over the stanzas. The first checks the entries that need
 *      a confirmation ("NewPassword", "EncString") and stops at the first mismatch: 0, no
 *      stanza changed, and a new string with the reason in *error (MemFree). The second
 *      writes each item's value into its stanza's "Value":
 *
 *      TYPE            VALUE
 *      Combo, String   the text
 *      Range           the number times "Multiplier" when that is above 1
 *      CheckBox        the boolean
 *      NewPassword     the password in stored form; an empty entry keeps the old value
 *      GetPassword     the entry; an empty entry keeps the old value
 *      EncString       the entry encrypted for this machine
 *      others          unchanged
 *
 *      The counter, when given, is handed back after the second pass; *error is left as it
 *      was when the entries pass.
 *
 * DIAGNOSTICS
 *      Trace tag GUI. Entries of the password types are never traced.
 */
#ifndef HV_GUI_GUISTANZA_H
#define HV_GUI_GUISTANZA_H

#include <stdint.h>

#include "core/list.h"
#include "core/tree.h"
#include "plugin/plgscreen.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The id of the first button of a button row; the others count down from it. */
#define GUI_STANZA_FIRST_BUTTON_ID 39999

/* lookup(item tree, user tag): the item's tree node, or null. */
typedef TreeNodeO* (*GuiUserTagLookupT)(TreeO* tree, int32_t tag);

int32_t GuiCreateScreenFromStnzList(PlgScreenO** out, ListO* stanzas, int32_t access, int32_t* lastId);
int32_t GuiAddButtonsToStanzaScreen(PlgScreenO* screen, int32_t anchor, int32_t count, ListO* labels);
int32_t GuiUpdateStnzListFromScreen(PlgScreenO* screen, char** error);
int32_t GuiUpdateStnzListFromTree(char** error, int32_t* counter, ListO* stanzas, TreeO* tree);
int32_t GuiUpdateStnzListFromUserData(char** error, int32_t* counter, TreeO* items, GuiUserTagLookupT lookup,
                                      ListO* stanzas);

#ifdef __cplusplus
}
#endif

#endif
