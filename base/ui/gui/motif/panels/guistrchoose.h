/*
 * NAME
 *      guistrchoose - the string chooser: a dialog over a busied window that shows a list
 *                     of strings and hands the chosen item to a callback
 *
 * SYNOPSIS
 *      GuiStringChooser* GuiDisplayStringChooser(Widget parent, int32_t* busyParam, void* clientData,
 *                                                const char* title, ListO* list,
 *                                                GuiStringExtractorT extractor,
 *                                                GuiStringChosenT okCallback, int32_t selectedPosition);
 *
 * DESCRIPTION
 *      One row a node of the list, its text the extractor's OBJ_STRING for the node or else
 *      the node's item, which must be an OBJ_STRING (a node that gives none shows no row).
 *      Row selectedPosition (from 1) is selected at the start; 0 or less selects none. OK
 *      with a selected row calls okCallback(clientData, the item, the list) with a reference
 *      the chooser releases after the call; OK with none calls nothing. OK, Cancel and the
 *      window manager's close all close the chooser, unbusy the parent and end the handle.
 *
 *      Widgets: "stringChooseShell" (XmDialogShell), "stringChooseDialog" (XmMessageBox,
 *      template), the buttons "OK" and "Cancel" and the list "input".
 *
 * DIAGNOSTICS
 *      Traced under "STRCHOOSE".
 */
#ifndef HV_GUI_MOTIF_GUISTRCHOOSE_H
#define HV_GUI_MOTIF_GUISTRCHOOSE_H

#include <stdint.h>

#include <X11/Intrinsic.h>

#include "core/list.h"
#include "core/objwrappers.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A new reference to the string to show for a node, or null. */
typedef ObjStringO* (*GuiStringExtractorT)(ListNodeO* node);
typedef void (*GuiStringChosenT)(void* clientData, void* item, ListO* list);

typedef struct GuiStringChooserWidgets {
    Widget shell, box, ok, cancel, list;
} GuiStringChooserWidgets;

typedef struct GuiStringChooser {
    Widget parent;
    int32_t* busyParam;
    void* clientData;
    GuiStringChooserWidgets* widgets;
    GuiStringChosenT okCallback;
    ListO* list;
    GuiStringExtractorT extractor;
    int32_t selectedPosition;
} GuiStringChooser;

GuiStringChooser* GuiDisplayStringChooser(Widget parent, int32_t* busyParam, void* clientData,
                                          const char* title, ListO* list, GuiStringExtractorT extractor,
                                          GuiStringChosenT okCallback, int32_t selectedPosition);

#ifdef __cplusplus
}
#endif

#endif
