/*
 * NAME
 *      plgstnzscreen - option stanzas shown as screen rows, on tab pages by tab name, and
 *      the edited values written back into the stanzas
 *
 * SYNOPSIS
 *      int32_t PlgAddStnzListToContainer(int32_t* containerId, int32_t* tags, PlgScreenO* screen,
 *                                        ListO* options, int32_t viewLevel, int32_t parent,
 *                                        int32_t useTabMgr);
 *      int32_t PlgScreenAddStanzaListToContainer(int32_t* containerId, int32_t* tags,
 *                                                PlgScreenO* screen, ListO* options,
 *                                                int32_t viewLevel, int32_t parent);
 *      int32_t PlgScreenUpdateStanzaListFromDisplayTree(int32_t* tags, TreeO* tree, ListO* options,
 *                                                       int32_t returned);
 *
 * DESCRIPTION
 *      The options are the stanzas of the list that have a category, in list order. Keys:
 *      "Type" (Combo, Range, String, CheckBox, NewPassword, GetPassword, and EncString for
 *      the first builder), "View Level", "Edit Level", "Label"/"Label Id", "Tab Name"/
 *      "Tab Name Id", "Value", "Default", "Width", "Height", "Range", "Multiplier".
 *
 *      Every option, shown or not, takes the next number of the tag counter (from 0 when
 *      none is given); a shown option's entry carries it as its user tag, so the write-back
 *      finds each entry again by walking the same list from the same counter. An option the
 *      caller may see but not edit shows its value as a plain label; for the password types
 *      that label is a fixed mask, never the stored value.
 *
 *      The builders return 1 when the screen and list are valid. The write-back returns 1
 *      when the tree and list are valid and 0 otherwise (callers ignore it).
 *
 *      KIND     FORMAT   FIELDS
 *      TABNAME  s;i;     tab name, locale id
 *
 * DIAGNOSTICS
 *      Trace lines only (STNZSCRN); values of the password types are traced as "(hidden)".
 */
#ifndef HV_PLUGIN_PLGSTNZSCREEN_H
#define HV_PLUGIN_PLGSTNZSCREEN_H

#include <stdint.h>

#include "core/list.h"
#include "core/tree.h"
#include "plugin/plgscreen.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What a read-only row of a password option shows in place of its value. */
#define PLG_STNZ_SECRET_MASK "********"

/* TABNAME "s;i;" */
typedef struct TabNameO {
    char* name;     /* s */
    int32_t number; /* i: locale id */
} TabNameO;

int32_t PlgAddStnzListToContainer(int32_t* containerId, int32_t* tags, PlgScreenO* screen, ListO* options,
                                  int32_t viewLevel, int32_t parent, int32_t useTabMgr);
int32_t PlgScreenAddStanzaListToContainer(int32_t* containerId, int32_t* tags, PlgScreenO* screen,
                                          ListO* options, int32_t viewLevel, int32_t parent);
int32_t PlgScreenUpdateStanzaListFromDisplayTree(int32_t* tags, TreeO* tree, ListO* options,
                                                 int32_t returned);

#ifdef __cplusplus
}
#endif

#endif
