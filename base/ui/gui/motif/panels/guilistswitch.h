/*
 * NAME
 *      guilistswitch - the list switch: two lists of objects side by side and two arrow
 *                      buttons that move the selected items between them
 *
 * SYNOPSIS
 *      GuiListSwitch* GuiListSwitchCreate(Widget parent, int32_t reserved1, int32_t reserved2,
 *                                         const char* leftTitle, const char* rightTitle);
 *      int32_t GuiListSwitchSetLists(GuiListSwitch* panel, ListO** left, ListO** right);
 *      void    GuiListSwitchSetStringExtractor(GuiListSwitch* panel, GuiListSwitchExtractorT extractor);
 *      void    GuiListSwitchSaveLists(GuiListSwitch* panel);
 *      void    GuiListSwitchDisplay(GuiListSwitch* panel);
 *      void    GuiListSwitchHide(GuiListSwitch* panel);
 *      void    GuiListSwitchDestroy(GuiListSwitch** panel);
 *
 * DESCRIPTION
 *      The panel edits clones of the owner's two lists (the same items, new references);
 *      "->" moves the left list's selected items to the end of the right one, "<-" the
 *      reverse. Each widget shows one row per item of its working list, the extractor's
 *      OBJ_STRING or else the item itself, which must be an OBJ_STRING; a list whose rows
 *      and items disagree in number moves nothing. Saving hands the working lists to the
 *      owner's variables, which then share them with the panel.
 *
 *      Widgets: "listswitchform", "leftlabel", "rightlabel", the two lists
 *      "BK_serverSelectionInput", and the buttons "<-" and "->".
 *
 * DIAGNOSTICS
 *      Traced under "LISTSWITCH"; null handles are traced and ignored.
 */
#ifndef HV_GUI_MOTIF_GUILISTSWITCH_H
#define HV_GUI_MOTIF_GUILISTSWITCH_H

#include <stdint.h>

#include <X11/Intrinsic.h>

#include "core/list.h"
#include "core/objwrappers.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A new reference to the string to show for a node, or null. */
typedef ObjStringO* (*GuiListSwitchExtractorT)(ListNodeO* node);

typedef struct GuiListSwitchWidgets {
    Widget form, left, right, leftLabel, rightLabel, toLeft, toRight;
} GuiListSwitchWidgets;

typedef struct GuiListSwitch {
    GuiListSwitchWidgets* widgets;
    ListO** leftVar;
    ListO** rightVar;
    ListO* leftItems;
    ListO* rightItems;
    GuiListSwitchExtractorT extractor;
} GuiListSwitch;

GuiListSwitch* GuiListSwitchCreate(Widget parent, int32_t reserved1, int32_t reserved2, const char* leftTitle,
                                   const char* rightTitle);
int32_t GuiListSwitchSetLists(GuiListSwitch* panel, ListO** left, ListO** right);
void GuiListSwitchSetStringExtractor(GuiListSwitch* panel, GuiListSwitchExtractorT extractor);
void GuiListSwitchSaveLists(GuiListSwitch* panel);
void GuiListSwitchDisplay(GuiListSwitch* panel);
void GuiListSwitchHide(GuiListSwitch* panel);
void GuiListSwitchDestroy(GuiListSwitch** panel);

#ifdef __cplusplus
}
#endif

#endif
